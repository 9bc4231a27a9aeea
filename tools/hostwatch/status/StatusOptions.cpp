#include "status/StatusOptions.h"

#include <sys/un.h>

#include <charconv>
#include <cmath>
#include <set>

#include "Options.h"
#include "ToolError.h"

namespace HostwatchTool {

char const publishSummary[] = "serve the status of a simulated switch on a Unix socket";
char const publishUsage[] =
    "usage: hostwatch publish --socket PATH [--interfaces N] [--fids N]\n"
    "                         [--rate EVENTS_PER_S] [--seed S] [--changes K] [--print]\n"
    "\n"
    "Owns the status of a simulated switch and serves it on the Unix socket PATH to every\n"
    "`hostwatch show` and `hostwatch mirror` that connects, until stopped (Ctrl-C or SIGTERM).\n"
    "The switch learns, ages and moves MAC addresses and changes their entry types at the\n"
    "given rate; now and then an interface goes away and comes back, or a fid is removed or\n"
    "created. The same --interfaces, --fids, --rate and --seed give the same events.\n"
    "\n"
    "  --socket PATH         the Unix socket to serve on (required)\n"
    "  --interfaces N        interfaces Ethernet1 to EthernetN; 1 to 1024, default 8\n"
    "  --fids N              forwarding databases 1 to N; 1 to 4094, default 4\n"
    "  --rate EVENTS_PER_S   events per second, above 0 and at most 1000000; default 10\n"
    "  --seed S              seed of the simulation, 0 to 2^64-1; default 1\n"
    "  --changes K           apply K events before serving; 0 to 1000000000, default 0\n"
    "  --print               once the K events are applied, print the tree as JSON (the form\n"
    "                        of `hostwatch show --json`) before serving\n"
    "  --help                print this help\n"
    "\n"
    "Exit status: 0 when stopped; 1 when the socket cannot be served; 2 for a bad command\n"
    "line.\n";

char const showSummary[] = "print the status served on a socket once";
char const showUsage[] =
    "usage: hostwatch show --socket PATH [--json]\n"
    "\n"
    "Connects to the `hostwatch publish` serving on the Unix socket PATH, takes one full copy\n"
    "of its status and prints it: the switch-wide counters, a line per interface and per fid\n"
    "with their address and event counters, and the switch's event log. With --json, the\n"
    "whole tree with every counter of every child, in the form README.md describes.\n"
    "\n"
    "  --socket PATH   the Unix socket of the publisher (required)\n"
    "  --json          print one JSON document instead of text\n"
    "  --help          print this help\n"
    "\n"
    "Exit status: 0 when the status was printed; 1 when nothing serves on PATH, the\n"
    "publisher is not a hostwatch publisher or the connection ends before a full copy;\n"
    "2 for a bad command line.\n";

char const mirrorSummary[] = "keep a live copy of the status served on a socket on the screen";
char const mirrorUsage[] =
    "usage: hostwatch mirror --socket PATH\n"
    "\n"
    "Connects to the `hostwatch publish` serving on the Unix socket PATH, keeps a live copy of\n"
    "its status and redraws it as it changes: the switch-wide counters, the busiest\n"
    "interfaces and fids, and the newest events. When the publisher goes away, it says so and\n"
    "connects again by itself.\n"
    "\n"
    "  --socket PATH   the Unix socket of the publisher (required)\n"
    "  --help          print this help\n"
    "\n"
    "Exit status: 0 when stopped (Ctrl-C); 1 when the publisher is not a hostwatch publisher;\n"
    "2 for a bad command line.\n";

namespace {

// Each option that takes one value at most once, and the socket path checked as the kernel
// would.
class Parsed {
public:
   Parsed(std::vector<std::string> const& args, std::vector<OptionSpec> known)
       : options_(parseOptions(args, known)) {
      std::set<std::string> seen;
      for (Option const& o : options_) {
         if (o.name == "help") help_ = true;
         if (!seen.insert(o.name).second) {
            throw UsageError("option '--" + o.name + "' may be given once");
         }
      }
   }

   bool help() const { return help_; }
   std::vector<Option> const& options() const { return options_; }

   std::string socket(char const* what) const {
      for (Option const& o : options_) {
         if (o.name != "socket") continue;
         if (o.argument.size() >= sizeof(sockaddr_un{}.sun_path)) {
            throw UsageError("option '--socket' takes a path of at most " +
                             std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes, not " +
                             std::to_string(o.argument.size()));
         }
         return o.argument;
      }
      throw UsageError(std::string("missing option '--socket PATH', ") + what);
   }

private:
   std::vector<Option> options_;
   bool help_ = false;
};

std::uint64_t wholeNumber(Option const& o, std::uint64_t low, std::uint64_t high,
                          char const* range) {
   std::uint64_t v = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, v);
   if (ec != std::errc() || p != end || v < low || v > high) {
      throw UsageError("option '--" + o.name + "' takes a whole number from " + range + ", not '" +
                       o.argument + "'");
   }
   return v;
}

double rateOf(Option const& o) {
   double v = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, v);
   if (ec != std::errc() || p != end || !std::isfinite(v) || !(v > 0) || v > maxRate) {
      throw UsageError("option '--rate' takes a number of events per second above 0 and at most " +
                       std::to_string(static_cast<long>(maxRate)) + ", not '" + o.argument + "'");
   }
   return v;
}

}  // namespace

PublishOptions parsePublishOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, {{"socket", true},
                              {"interfaces", true},
                              {"fids", true},
                              {"rate", true},
                              {"seed", true},
                              {"changes", true},
                              {"print", false},
                              {"help", false}});
   PublishOptions o;
   o.help = parsed.help();
   for (Option const& opt : parsed.options()) {
      if (opt.name == "interfaces") {
         o.simulation.interfaces = static_cast<unsigned>(
             wholeNumber(opt, 1, SimulatorConfig::maxInterfaces, "1 to 1024"));
      } else if (opt.name == "fids") {
         o.simulation.fids =
             static_cast<unsigned>(wholeNumber(opt, 1, SimulatorConfig::maxFids, "1 to 4094"));
      } else if (opt.name == "rate") {
         o.simulation.rate = rateOf(opt);
      } else if (opt.name == "seed") {
         o.simulation.seed = wholeNumber(opt, 0, UINT64_MAX, "0 to 2^64-1");
      } else if (opt.name == "changes") {
         o.changes = wholeNumber(opt, 0, maxChanges, "0 to 1000000000");
      } else if (opt.name == "print") {
         o.print = true;
      }
   }
   if (!o.help) o.socket = parsed.socket("the Unix socket to serve on");
   return o;
}

ShowOptions parseShowOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, {{"socket", true}, {"json", false}, {"help", false}});
   ShowOptions o;
   o.help = parsed.help();
   for (Option const& opt : parsed.options()) {
      if (opt.name == "json") o.json = true;
   }
   if (!o.help) o.socket = parsed.socket("the Unix socket of the publisher");
   return o;
}

MirrorOptions parseMirrorOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, {{"socket", true}, {"help", false}});
   MirrorOptions o;
   o.help = parsed.help();
   if (!o.help) o.socket = parsed.socket("the Unix socket of the publisher");
   return o;
}

}  // namespace HostwatchTool
