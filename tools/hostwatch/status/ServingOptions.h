// The command-line options of the commands that serve status trees (`publish`, `agent`): where
// (--socket, or the default of SocketPath.h, and --listen with its TLS options) and to whom
// (--mode, --group, --max-connections). Both commands take them through servingOptions(), so
// that they take them alike.
//
// The rule: a command lists withServing() among the options it knows, and once it has parsed
// its command line (and it is not --help) hands the lot to servingOptions(), which reads these
// (each that takes one value at most once) and passes over the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Endpoint.h"
#include "Options.h"
#include "PeerCredentials.h"
#include "SocketPath.h"

namespace HostwatchTool {

inline constexpr std::size_t maxConnectionsCap = 1'000'000;

// How the status is served.
struct ServeOptions {
   std::string socket;  // none when empty (TCP only)
   ListenAddresses network;  // --listen and its TLS options
   unsigned mode = 0600;               // the socket's permission bits
   std::optional<unsigned> group;      // the socket's group, when not the process's own
   std::size_t maxConnections = 1024;  // subscribers served at once
   Writers writers;                    // whose connections may write; nobody's by default
};

// `known` and the serving options, the TCP ones of Endpoint.h included.
std::vector<OptionSpec> withServing(std::vector<OptionSpec> known);
// What the serving options among `options` say, from the defaults; a UsageError for one given
// twice or out of range, or when neither --socket nor --listen is given and there is no default
// socket. With --listen alone it serves on TCP alone.
ServeOptions servingOptions(std::vector<Option> const& options);

// Their help, as the help of publish and agent prints it: the socket's line, and the lines of
// who may subscribe.
#define HOSTWATCH_SERVING_SOCKET_USAGE \
   "  -s, --socket PATH     the Unix socket to serve on;\n" HOSTWATCH_SOCKET_DEFAULT
#define HOSTWATCH_SERVING_ACCESS_USAGE                                                           \
   "  --mode OCTAL          permission bits of the socket, 0 to 0777; default 0600. To\n"        \
   "                        subscribe, a process needs write permission\n"                       \
   "  --group NAME          the socket's group (a name or a number), so that with --mode 0660\n" \
   "                        its members may subscribe\n"                                         \
   "  --max-connections N   subscribers served at once, 1 to 1000000; default 1024. One more\n"  \
   "                        is turned away at once\n"

}  // namespace HostwatchTool
