// Where the status subcommands meet when no --socket is given.
//
// HOSTWATCH_SOCKET names the socket when it is set; otherwise root's is
// /run/hostwatch/hostwatch.sock, whatever session it runs from (a service, sudo, a login), and
// another user's is $XDG_RUNTIME_DIR/hostwatch.sock (the per-user directory that only its owner
// can enter). A user without a runtime directory has no default and must say --socket.
//
// The rule: the answer depends on the environment and the effective user alone, so a
// publisher and a subscriber run by the same user in the same session agree without a word.
#pragma once

#include <optional>
#include <string>

namespace HostwatchTool {

inline constexpr char rootSocketDirectory[] = "/run/hostwatch";
inline constexpr char rootSocket[] = "/run/hostwatch/hostwatch.sock";

struct DefaultSocket {
   std::string path;  // empty when there is no default
   std::string from;  // what gave it: "HOSTWATCH_SOCKET", "XDG_RUNTIME_DIR" or "root's default"
};

// From the values of HOSTWATCH_SOCKET and XDG_RUNTIME_DIR (null when unset) and whether the user
// is root. A runtime directory that is not an absolute path is no runtime directory.
DefaultSocket defaultSocket(char const* hostwatchSocket, char const* runtimeDir, bool root);
// From this process's environment and effective user.
DefaultSocket defaultSocket();

// The socket of a command line: `given` (the argument of --socket) if there was one, else the
// default. A UsageError when there is no default (saying that the socket is `what`) or the path
// is longer than a Unix socket's address holds.
std::string socketOption(std::optional<std::string> const& given, char const* what);

// Makes /run/hostwatch (mode 0755) when `socket` is root's default socket and the directory is
// not there yet; nothing for any other path. Throws a Failure when it cannot.
void prepareSocketDirectory(std::string const& socket);

}  // namespace HostwatchTool
