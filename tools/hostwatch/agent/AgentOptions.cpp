/*
 * Turns the agent's arguments into checked options and holds its help text. One parse covers the
 * agent's own options and the shared serving ones; the loop here picks out the former, and the
 * serving parser then reads the same list for the latter. Its checks run in that order, so a bad
 * bridge name is reported before a missing bridge or a serving problem.
 */
#include "agent/AgentOptions.h"

#include <net/if.h>

#include <algorithm>

#include "Options.h"
#include "Endpoint.h"
#include "ToolError.h"

namespace HostwatchTool {

// The macros are string literals joined in by the compiler, which keeps the shared options in
// their place in the list. The buffer's limits and default are written out as digits, so a change
// to the constants in the header has to be repeated here.
char const agentUsage[] =
    "usage: hostwatch agent --bridge BR [--bridge BR2 ...] [--socket PATH]\n"
    "                       [--netlink-buffer BYTES] [--mode OCTAL] [--group NAME]\n"
    "                       [--max-connections N] [--listen HOST:PORT]...\n"
    "                       [--tls-cert FILE --tls-key FILE --tls-ca FILE]\n"
    "                       [--tls-writer SUBJECT]... [--insecure [--insecure-anywhere]]\n"
    "\n"
    "Follows the forwarding database (the MAC table) of each Linux bridge BR over rtnetlink\n"
    "and serves a status tree per bridge, named after it, on the Unix socket PATH to every\n"
    "`hostwatch show`, `hostwatch mirror` and library subscriber that connects, as\n"
    "`hostwatch publish` serves its switch, until stopped (Ctrl-C or SIGTERM); then it removes\n"
    "the socket. The socket is owner-only unless --mode and --group widen it. Each bridge\n"
    "port is an interface of the tree and each VLAN a fid (fid 1 when the bridge does not\n"
    "filter VLANs); README.md has the whole mapping. When the kernel drops messages, the agent\n"
    "reads the tables again and counts only the real differences. A bridge that is deleted\n"
    "empties its tree; one of the same name that appears is followed again.\n"
    "\n"
    "  --bridge BR           a bridge to follow (required; may be given for "
    "several)\n" HOSTWATCH_SERVING_SOCKET_USAGE
    "  --netlink-buffer BYTES\n"
    "                        the netlink receive buffer, 1024 to 1073741824; default "
    "4194304\n" HOSTWATCH_SERVING_ACCESS_USAGE
    "  --listen HOST:PORT    serve on TCP at HOST:PORT too, over TLS; repeatable. Given\n"
    "                        without --socket, it serves on TCP alone. The TLS options\n"
    "                        are those of `hostwatch publish`\n"
    "  -h, --help            print this help\n"
    "\n"
    "Needs root or the CAP_NET_ADMIN capability. Once the bridges are read and the socket is\n"
    "ready, it prints a line per bridge.\n"
    "\n"
    "Exit status: 0 when stopped; 1 without the privilege, for a bridge that is not there, a\n"
    "kernel without bridges, a socket or TCP address that cannot be served or a TLS file that\n"
    "cannot be used; 2 for a bad command line.\n";

namespace {

// What the kernel takes as an interface name.
bool validInterfaceName(std::string const& n) {
   // IFNAMSIZ is 16 and counts the terminating null, so 15 bytes is the longest name accepted.
   if (n.empty() || n.size() >= IFNAMSIZ || n == "." || n == "..") return false;
   // The range from tab to carriage return covers the control characters that count as blanks.
   // Bytes above 0x7f pass whether char is signed or not, so a UTF-8 name is accepted.
   return std::none_of(n.begin(), n.end(), [](char c) {
      return c == '/' || c == ':' || c == ' ' || (c >= '\t' && c <= '\r');
   });
}

}  // namespace

AgentOptions parseAgentOptions(std::vector<std::string> const& args) {
   std::vector<Option> const options = parseOptions(
       args, withServing({{"bridge", true}, {"netlink-buffer", true}, {"help", false}}));
   AgentOptions o;
   bool bufferGiven = false;
   for (Option const& opt : options) {
      if (opt.name == "help") {
         o.help = true;
      } else if (opt.name == "bridge") {
         if (!validInterfaceName(opt.argument)) {
            throw UsageError("option '--bridge' takes an interface name of 1 to " +
                             std::to_string(IFNAMSIZ - 1) +
                             " bytes without '/', ':' or blanks, not '" + opt.argument + "'");
         }
         // The follower hands a kernel entry to the first bridge with the matching interface, so a
         // second table for the same bridge would stay without entries.
         if (std::find(o.bridges.begin(), o.bridges.end(), opt.argument) != o.bridges.end()) {
            throw UsageError("bridge '" + opt.argument + "' is given twice");
         }
         o.bridges.push_back(opt.argument);
      } else if (opt.name == "netlink-buffer") {
         // A separate flag is needed because the value cannot tell: giving the default explicitly
         // looks the same as not giving it.
         if (bufferGiven) throw UsageError("option '--netlink-buffer' may be given once");
         bufferGiven = true;
         // The upper limit, 1 << 30, fits an int, so the cast loses nothing within the range. The
         // text repeats the two limits for the error message and must change with them.
         o.netlinkBuffer = static_cast<int>(
             wholeNumber(opt, minNetlinkBuffer, maxNetlinkBuffer, "1024 to 1073741824"));
      }
   }
   // Help returns before the required options are checked, so "--help" alone succeeds. It comes
   // after the loop, though, so "--help --bridge a/b" still throws for the name.
   if (o.help) return o;
   if (o.bridges.empty()) throw UsageError("missing option '--bridge BR', the bridge to follow");
   o.serve = servingOptions(options);
   return o;
}

}  // namespace HostwatchTool
