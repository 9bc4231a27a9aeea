/*
 * Holds the help texts of publish, show, mirror and demo and turns their arguments into option
 * structs. Each parse function builds a Parsed from the options its command knows, which refuses
 * unwanted repeats, then walks the options once, offering each to a shared reader
 * (simulationOption() or selectionOption()) before or instead of handling it itself. Bad numbers
 * and times throw a UsageError as they are met. Steps that need the whole command line, such as
 * settling the socket, come after the loop and are skipped for --help.
 */
#include "status/StatusOptions.h"

#include <Linkos/IntfNameTable.h>
#include <grp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "Endpoint.h"
#include "Options.h"
#include "SocketPath.h"
#include "ToolError.h"

namespace HostwatchTool {

// The options that choose what show and mirror print of the tree.
#define HOSTWATCH_SELECTION_OPTIONS                                                          \
   "  --root NAME           the status named NAME, of a publisher that serves several (an\n" \
   "                        agent of several bridges); by default the first by name\n"       \
   "  --intf NAME           only the interface NAME, and no fid unless --fid names it;\n"    \
   "                        repeatable\n"                                                    \
   "  --fid N               only the fid N, and no interface unless --intf names it;\n"      \
   "                        repeatable\n"                                                    \
   "  --children-only       leave out the switch's own counters and events\n"                \
   "  --utc                 times in UTC rather than local time\n"

// The limits and defaults in this text are written out by hand, as are the ranges in the error
// messages below, so a changed constant has to be changed in each of these places. The usage
// macros are string literals joined to their neighbours when compiled; each piece must end its own
// last line with a newline, or the next option runs on behind it.
char const publishUsage[] =
    "usage: hostwatch publish [--socket PATH] [--interfaces N] [--fids N]\n"
    "                         [--rate EVENTS_PER_S] [--seed S] [--changes K]\n"
    "                         [--start-time TIME] [--print] [--mode OCTAL] [--group NAME]\n"
    "                         [--max-connections N] [--writers USER|GROUP]...\n"
    "                         [--listen HOST:PORT]...\n"
    "                         [--tls-cert FILE --tls-key FILE --tls-ca FILE]\n"
    "                         [--tls-writer SUBJECT]... [--insecure [--insecure-anywhere]]\n"
    "\n"
    "Owns the status of a simulated switch and serves it on the Unix socket PATH to every\n"
    "`hostwatch show` and `hostwatch mirror` that connects, until stopped (Ctrl-C or SIGTERM),\n"
    "then removes the socket. The socket is owner-only unless --mode and --group widen it.\n"
    "With --listen it serves other hosts too, over TLS: a subscriber must show a certificate\n"
    "signed by the CA.\n"
    "The switch learns, ages and moves MAC addresses and changes their entry types at the\n"
    "given rate; now and then an interface goes away and comes back, or a fid is removed or\n"
    "created. The same --interfaces, --fids, --rate and --seed give the same events, and with\n"
    "the same --start-time at the same times.\n"
    "\n" HOSTWATCH_SERVING_SOCKET_USAGE
    "  --interfaces N        interfaces Ethernet1 to EthernetN; 1 to 1024, default 8\n"
    "  --fids N              forwarding databases 1 to N; 1 to 4094, default 4\n"
    "  --rate EVENTS_PER_S   events per second while serving, 0 to 1000000; default 10. With 0\n"
    "                        the switch stands still once the K events are applied, and their\n"
    "                        simulated times come 10 a second.\n"
    "  --seed S              seed of the simulation, 0 to 2^64-1; default 1\n"
    "  --changes K           apply K events before serving; 0 to 1000000000, default 0.\n"
    "                        On a terminal, a run of them that takes long shows its progress.\n"
    "  --start-time TIME     the time of the first event: seconds since 1970, or ISO 8601\n"
    "                        (2024-03-05T14:03:07Z, or without a zone in local time). By\n"
    "                        default the K events end about now. With --seed and a fixed\n"
    "                        start, runs repeat byte for byte.\n"
    "  --print               once the K events are applied and the socket is ready, print the\n"
    "                        tree as JSON (the form of `hostwatch show --json`), then "
    "serve\n" HOSTWATCH_SERVING_ACCESS_USAGE
    "  --writers USER|GROUP  let the processes of USER, or of the members of GROUP, change the\n"
    "                        status (`hostwatch set`, `hostwatch delete`); repeatable. Nobody\n"
    "                        may unless named: a subscriber's writes are refused\n"
    "  --listen HOST:PORT    serve on TCP at HOST:PORT too (0.0.0.0 for every address);\n"
    "                        repeatable. Given without --socket, it serves on TCP alone\n"
    HOSTWATCH_TLS_OPTIONS
    "  --tls-writer SUBJECT  the subject of a certificate whose peers may write, as\n"
    "                        `openssl x509 -noout -subject -nameopt RFC2253` prints it\n"
    "                        (CN=controller,O=Example); repeatable\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when stopped; 1 when the socket or a TCP address cannot be served, or a\n"
    "TLS file cannot be used; 2 for a bad command line.\n";

// The selection lines come from the macro that mirror uses too, so an edit there changes both
// helps. The options named here must match the list in parseShowOptions(), including what
// withSelection() and withConnectOptions() add to it.
char const showUsage[] =
    "usage: hostwatch show [--socket PATH | --connect HOST:PORT TLS...] [--json [--compact]]\n"
    "                      [--timeout SECONDS] [--root NAME] [--intf NAME]... [--fid N]...\n"
    "                      [--children-only] [--utc]\n"
    "\n"
    "Connects to the `hostwatch publish` serving on the Unix socket PATH, takes one full copy\n"
    "of its status and prints it: the switch-wide counters, a line per interface and per fid\n"
    "with their address and event counters, and the switch's event log (with --intf or --fid,\n"
    "the event logs of the children chosen too). With --json, the whole tree with every\n"
    "counter of every child, in the form README.md describes; with --children-only, one JSON\n"
    "document per child.\n"
    "\n"
    "  -s, --socket PATH     the Unix socket of the publisher;\n" HOSTWATCH_SOCKET_DEFAULT
    HOSTWATCH_CONNECT_OPTIONS
    "  -j, --json            print JSON instead of text\n"
    "  --compact             with --json: each document on one line\n"
    "  --timeout SECONDS     how long to wait for the full copy, above 0 and at most 3600;\n"
    "                        default 10\n" HOSTWATCH_SELECTION_OPTIONS
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when the status was printed; 1 when nothing serves on PATH (or HOST:PORT),\n"
    "a TLS file cannot be used or the handshake fails, the peer is not a hostwatch\n"
    "publisher, or no full copy came (the connection ended or the time ran out); 2 for a bad\n"
    "command line.\n";

// There is no --timeout here, unlike show: mirror keeps trying to connect until it is stopped.
char const mirrorUsage[] =
    "usage: hostwatch mirror [--socket PATH | --connect HOST:PORT TLS...] [--root NAME]\n"
    "                        [--intf NAME]... [--fid N]... [--children-only] [--utc]\n"
    "\n"
    "Connects to the `hostwatch publish` serving on the Unix socket PATH, keeps a live copy of\n"
    "its status and redraws it as it changes, at most four times a second: the switch-wide\n"
    "counters, the busiest interfaces and fids, and the newest events. Until a publisher is\n"
    "there, and whenever it goes away, the first line says so and how old the copy shown is,\n"
    "and it connects again by itself (after 0.1 s, doubling up to 2 s). On a terminal the\n"
    "screen is redrawn in place and fits the window, shortening the lists; otherwise each new\n"
    "screen is written after the last one, uncut (COLUMNS and LINES cut it if exported).\n"
    "\n"
    "  -s, --socket PATH     the Unix socket of the publisher;\n" HOSTWATCH_SOCKET_DEFAULT
        HOSTWATCH_CONNECT_OPTIONS HOSTWATCH_SELECTION_OPTIONS
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when stopped (Ctrl-C or SIGTERM); 1 when the peer is not a hostwatch\n"
    "publisher, or a TLS file cannot be used; 2 for a bad command line.\n";

// Demo shares the simulation options of publish but has none for a socket or a rate, since it
// picks both itself. Its --changes default differs from that of publish, 1000 against 0, so the
// two texts cannot share that line.
char const demoUsage[] =
    "usage: hostwatch demo [--interfaces N] [--fids N] [--seed S] [--changes K]\n"
    "                      [--start-time TIME] [--timeout SECONDS] [--utc]\n"
    "\n"
    "Shows the status commands at work. Starts `hostwatch publish --rate 0 --print` on a\n"
    "socket in a temporary directory, mirrors it here as `hostwatch mirror` does, and once the\n"
    "mirror's copy is exactly the tree the publisher printed, prints that copy as\n"
    "`hostwatch show` does, stops the publisher and removes the directory. However it ends,\n"
    "even killed, it leaves neither the publisher nor the directory behind.\n"
    "\n"
    "  --interfaces N        interfaces of the simulated switch; 1 to 1024, default 8\n"
    "  --fids N              fids of the simulated switch; 1 to 4094, default 4\n"
    "  --seed S              seed of the simulation, 0 to 2^64-1; default 1\n"
    "  --changes K           events the publisher applies; 0 to 1000000000, default 1000\n"
    "  --start-time TIME     the time of the first event, as `hostwatch publish` takes it\n"
    "  --timeout SECONDS     how long the mirror may take to match, above 0 and at most 3600;\n"
    "                        default 30\n"
    "  --utc                 times in UTC rather than local time\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when the mirror matched the publisher; 1 when it did not within the time,\n"
    "or the publisher could not run; 2 for a bad command line.\n";

namespace {

// The options that may be given more than once.
bool repeatable(std::string const& name) {
   // Parsed refuses the second use of a name that is not listed here, so a new option that
   // collects several values must be added, or only one could ever be given. The names are those
   // of all the commands together; which of them a command accepts is decided by its own list of
   // known options.
   return name == "intf" || name == "fid" || name == "writers" || name == "listen" ||
          name == "tls-writer";
}

// Each option that takes one value at most once, and the socket path checked as the kernel
// would.
class Parsed {
public:
   // Runs parseOptions() and then the duplicate check, so an object that exists has at most one of
   // each option that is not repeatable. The readers below rely on that and need not ask which of
   // two values wins.
   Parsed(std::vector<std::string> const& args, std::vector<OptionSpec> known)
       : options_(parseOptions(args, known)) {
      std::set<std::string> seen;
      for (Option const& o : options_) {
         if (o.name == "help") help_ = true;
         // The insert comes first in the condition so that each name is recorded, repeatable or
         // not. A second --help is refused like any other repeat, and a duplicate is an error even
         // on a command line that also asks for help.
         if (!seen.insert(o.name).second && !repeatable(o.name)) {
            throw UsageError("option '--" + o.name + "' may be given once");
         }
      }
   }

   // The parse functions ask this before any step that could fail for want of a socket or
   // publisher, so that help can be printed on a system without a default socket.
   bool help() const { return help_; }
   std::vector<Option> const& options() const { return options_; }

   // `what` describes the socket's role and is handed on to socketOption().
   std::string socket(char const* what) const {
      std::optional<std::string> given;
      for (Option const& o : options_) {
         // The first match is the only one, as the constructor has refused a second --socket.
         if (o.name == "socket") return socketOption(o.argument, what);
      }
      // Passing no value, rather than an empty string, lets socketOption() tell an absent option
      // from an empty argument and choose the default.
      return socketOption(std::nullopt, what);
   }

   bool has(std::string const& name) const {
      return std::any_of(options_.begin(), options_.end(),
                         [&](Option const& o) { return o.name == name; });
   }

   // Where a subscriber finds its publisher: --connect, else the socket.
   PublisherAddress publisher() const {
      // The socket is settled only when there is no --connect, so a subscriber that goes over TCP
      // does not fail because no default socket can be found.
      PublisherAddress a = publisherAddress(options_);
      if (!a.connect) a.socket = socket("the Unix socket of the publisher");
      return a;
   }

private:
   std::vector<Option> options_;
   // Set while the constructor scans the options and not changed afterwards.
   bool help_ = false;
};

// A plain decimal number in [low, high], or above low when low is excluded.
double numberIn(Option const& o, double low, bool lowIncluded, double high, char const* range) {
   // std::from_chars ignores the locale, so the decimal point is a dot everywhere. It takes no
   // leading blank or plus sign, but does take an exponent: "1e3" is 1000.
   double v = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, v);
   bool const aboveLow = lowIncluded ? v >= low : v > low;
   // An empty argument shows up in `ec`, and trailing text such as "5s" in `p`. The isfinite test
   // is needed because from_chars also reads "inf" and "nan". A value too large for a double, such
   // as "1e999", is reported in `ec` as out of range.
   if (ec != std::errc() || p != end || !std::isfinite(v) || !aboveLow || !(v <= high)) {
      throw UsageError("option '--" + o.name + "' takes " + range + ", not '" + o.argument + "'");
   }
   return v;
}

// Zero is included because it has a meaning of its own: the switch stands still while it is
// served. Fractions are fine, so 0.5 is one event every two seconds.
double rateOf(Option const& o) {
   return numberIn(o, 0, true, maxRate, "a number of events per second from 0 to 1000000");
}

// Zero is excluded, since it would leave no time for a copy to arrive; 0.5 is accepted, and so is
// exactly 3600.
double timeoutOf(Option const& o) {
   return numberIn(o, 0, false, maxTimeout, "a number of seconds above 0 and at most 3600");
}

// The options of the switch and its first events, which publish and demo share; whether `o` was
// one of them.
bool simulationOption(Option const& o, SimulatorConfig& simulation, std::uint64_t& changes) {
   // Each branch writes one field, and an option that is not recognised leaves both outputs
   // untouched, so the caller can go on to test its own names. The casts to unsigned lose nothing,
   // because wholeNumber() has already bounded the values to 1024 and 4094.
   if (o.name == "interfaces") {
      simulation.interfaces =
          static_cast<unsigned>(wholeNumber(o, 1, SimulatorConfig::maxInterfaces, "1 to 1024"));
   } else if (o.name == "fids") {
      simulation.fids =
          static_cast<unsigned>(wholeNumber(o, 1, SimulatorConfig::maxFids, "1 to 4094"));
   } else if (o.name == "seed") {
      // The seed may be any 64-bit value, so it is kept at full width without a cast.
      simulation.seed = wholeNumber(o, 0, UINT64_MAX, "0 to 2^64-1");
   } else if (o.name == "changes") {
      changes = wholeNumber(o, 0, maxChanges, "0 to 1000000000");
   } else {
      return false;
   }
   return true;
}

// The time is in microseconds since 1970, although the option takes seconds: publish hands the
// number unchanged to the simulator's startMicros. The value is absent, not zero, when the text
// cannot be read, so the start of 1970 remains a valid time.
std::uint64_t startTimeOf(Option const& o) {
   if (auto t = parseTime(o.argument)) return *t;
   throw UsageError(
       "option '--start-time' takes seconds since 1970 or an ISO 8601 time "
       "(2024-03-05T14:03:07Z) from 1970 to 9999, not '" +
       o.argument + "'");
}

// --root, --intf, --fid, --children-only and --utc, which show and mirror share; whether `o`
// was one.
bool selectionOption(Option const& o, std::string& root, ChildSelection& selection,
                     TimeZone& zone) {
   // An empty name given here is the same as no --root, because show tests the string for being
   // empty.
   if (o.name == "root") {
      root = o.argument;
   } else if (o.name == "intf") {
      // The limit counts bytes, not characters, and is the one of the interface name table, so a
      // name that could not be in that table is refused at once instead of being searched for in
      // vain.
      if (o.argument.size() > Linkos::IntfNameTable::maxNameLength) {
         throw UsageError("option '--intf' takes an interface name of at most " +
                          std::to_string(Linkos::IntfNameTable::maxNameLength) + " bytes, not " +
                          std::to_string(o.argument.size()));
      }
      selection.interfaces.push_back(o.argument);
   } else if (o.name == "fid") {
      // The whole 16-bit range is allowed, wider than the 1 to 4094 of publish, so the cast cannot
      // cut a value. Repeats add up in the order they are met: --fid 7 --fid 9 leaves 7 and 9 in
      // the list.
      selection.fids.push_back(static_cast<Zel::U16>(wholeNumber(o, 0, 65535, "0 to 65535")));
   } else if (o.name == "children-only") {
      selection.childrenOnly = true;
   } else if (o.name == "utc") {
      zone = TimeZone::utc;
   } else {
      // Reached by the caller's own options, and by those that are read elsewhere, such as
      // --socket.
      return false;
   }
   return true;
}

// --utc is not added here although selectionOption() reads it; show and mirror each list it
// themselves. A name that is in neither list never reaches selectionOption(), so an option added
// to one must be added to the other.
std::vector<OptionSpec> withSelection(std::vector<OptionSpec> known) {
   known.insert(known.end(),
                {{"root", true}, {"intf", true}, {"fid", true}, {"children-only", false}});
   return known;
}

}  // namespace

// The serving options are known through withServing() but not read in the loop, which passes over
// them; servingOptions() goes through the same list again for them.
PublishOptions parsePublishOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, withServing({{"interfaces", true},
                                          {"fids", true},
                                          {"rate", true},
                                          {"seed", true},
                                          {"start-time", true},
                                          {"changes", true},
                                          {"print", false},
                                          {"writers", true},
                                          {"help", false}}));
   PublishOptions o;
   Writers writers;
   o.help = parsed.help();
   for (Option const& opt : parsed.options()) {
      if (simulationOption(opt, o.simulation, o.changes)) continue;
      if (opt.name == "rate") {
         // Two rates are kept: o.rate paces the steps while serving, and simulation.rate is the
         // one the simulator is configured with. --rate 50 sets both to 50, while --rate 0 sets
         // only the first to 0.
         o.rate = rateOf(opt);
         // A switch that stands still keeps the default pace for the events applied first.
         o.simulation.rate = o.rate > 0 ? o.rate : SimulatorConfig().rate;
      } else if (opt.name == "print") {
         o.print = true;
      } else if (opt.name == "start-time") {
         o.startTime = startTimeOf(opt);
      } else if (opt.name == "writers") {
         // Gathered in a local because servingOptions() returns a fresh ServeOptions, and
         // assigning that to o.serve would wipe out writers stored there earlier.
         writers.writerIs(opt.argument);
      }
   }
   // Left out for --help, since servingOptions() throws when there is neither --socket nor
   // --listen and no default socket exists.
   if (!o.help) {
      o.serve = servingOptions(parsed.options());
      // Must follow the assignment above, which leaves the writers at their default of nobody.
      o.serve.writers = writers;
   }
   return o;
}

// The checks that involve more than one option come after the loop, so the order of the arguments
// does not matter: --compact --json is as good as --json --compact.
ShowOptions parseShowOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, withConnectOptions(withSelection({{"socket", true},
                                            {"json", false},
                                            {"compact", false},
                                            {"timeout", true},
                                            {"utc", false},
                                            {"help", false}})));
   ShowOptions o;
   o.help = parsed.help();
   for (Option const& opt : parsed.options()) {
      // Takes --utc too, which is why the tests below do not mention it.
      if (selectionOption(opt, o.root, o.selection, o.zone)) continue;
      if (opt.name == "json") o.json = true;
      if (opt.name == "compact") o.compact = true;
      if (opt.name == "timeout") o.timeout = timeoutOf(opt);
   }
   // Returns before the check of --compact and the search for a publisher, so `--compact --help`
   // prints the help instead of failing.
   if (o.help) return o;
   if (o.compact && !o.json) throw UsageError("option '--compact' goes with '--json'");
   o.publisher = parsed.publisher();
   return o;
}

// Apart from --help and the options that say where the publisher is, everything mirror knows is a
// selection option.
MirrorOptions parseMirrorOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, withConnectOptions(withSelection(
                                 {{"socket", true}, {"utc", false}, {"help", false}})));
   MirrorOptions o;
   o.help = parsed.help();
   // The result can be ignored: an option that selectionOption() declines is read by parsed.help()
   // or parsed.publisher().
   for (Option const& opt : parsed.options()) selectionOption(opt, o.root, o.selection, o.zone);
   if (!o.help) o.publisher = parsed.publisher();
   return o;
}

// Works without withSelection() and withConnectOptions(), so --intf or --connect is not among the
// options demo knows. Nothing here looks for a socket, so --help needs no early return.
DemoOptions parseDemoOptions(std::vector<std::string> const& args) {
   Parsed const parsed(args, {{"interfaces", true},
                              {"fids", true},
                              {"seed", true},
                              {"changes", true},
                              {"start-time", true},
                              {"timeout", true},
                              {"utc", false},
                              {"help", false}});
   DemoOptions o;
   o.help = parsed.help();
   for (Option const& opt : parsed.options()) {
      // The simulation's rate is not touched, as there is no --rate here, and stays at the default
      // of SimulatorConfig. That is also the value publish uses for --rate 0.
      if (simulationOption(opt, o.simulation, o.changes)) continue;
      if (opt.name == "timeout") o.timeout = timeoutOf(opt);
      if (opt.name == "start-time") o.startTime = startTimeOf(opt);
      // Read here because demo does not call selectionOption(), which does this for show and
      // mirror.
      if (opt.name == "utc") o.zone = TimeZone::utc;
   }
   return o;
}

}  // namespace HostwatchTool
