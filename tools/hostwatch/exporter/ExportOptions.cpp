/*
 * Turns the words of the command line into ExportOptions in two passes: --listen and its argument
 * are picked out first, and what remains goes to the mirror's parser unchanged. The listen text is
 * then checked and split into an address and a port. Faults found here are thrown as a UsageError
 * that says what --listen takes and, for a malformed value, quotes it.
 */
#include "exporter/ExportOptions.h"

#include <arpa/inet.h>

#include <charconv>

#include "Options.h"
#include "ToolError.h"

namespace HostwatchTool {

char const exportUsage[] =
    "usage: hostwatch export [--socket PATH | --connect HOST:PORT TLS...] --listen HOST:PORT\n"
    "\n"
    "Keeps a live copy of the status that `hostwatch publish` serves on the Unix socket PATH\n"
    "(or on TCP at --connect), as `hostwatch mirror` does, and serves its counters to\n"
    "Prometheus: GET /metrics on HOST:PORT answers in Prometheus's text format, with the metrics\n"
    "that README.md lists. hostwatch_up is 1 while the copy is in sync with the publisher;\n"
    "while it is 0 (no publisher yet, or it went away and is waited for) the status metrics\n"
    "are left out.\n"
    "Once it listens, it prints the address to scrape, then a line each time the copy comes\n"
    "into sync or falls out of it.\n"
    "\n"
    "  -s, --socket PATH    the Unix socket of the publisher; default as for mirror:\n"
    "                       $HOSTWATCH_SOCKET, else /run/hostwatch/hostwatch.sock for root\n"
    "                       and $XDG_RUNTIME_DIR/hostwatch.sock for others\n"
    "  --connect HOST:PORT  the publisher's TCP address instead, over TLS with --tls-cert FILE\n"
    "                       --tls-key FILE --tls-ca FILE (or --insecure [--insecure-anywhere]),\n"
    "                       as for mirror\n"
    "  --listen HOST:PORT   where to serve /metrics (required): an IPv4 address (127.0.0.1\n"
    "                       for this machine only, 0.0.0.0 for every interface) and a port,\n"
    "                       0 for one the system chooses\n"
    "  --help               print this help\n"
    "\n"
    "Exit status: 0 when stopped (Ctrl-C or SIGTERM); 1 when HOST:PORT cannot be served on, a\n"
    "TLS file cannot be used, or the peer is not a hostwatch publisher; 2 for a bad command\n"
    "line.\n";

namespace {

ListenAddress listenAddress(std::string const& text) {
   std::string const what =
       "option '--listen' takes HOST:PORT, an IPv4 address and a port from 0 to 65535";
   std::size_t const colon = text.rfind(':');
   // Tested before the missing colon, so that a bracketed IPv6 address gets the message that
   // explains the refusal.
   if (text.starts_with("[")) {
      throw UsageError(what + " (the HTTP server has no IPv6), not '" + text + "'");
   }
   if (colon == std::string::npos) throw UsageError(what + ", not '" + text + "'");
   std::string const host = text.substr(0, colon);
   in_addr address{};
   char canonical[INET_ADDRSTRLEN];
   // inet_pton() looks up no names, so "localhost" is refused. The address handed on is the text
   // that inet_ntop() makes from the parsed bytes, not the user's.
   if (inet_pton(AF_INET, host.c_str(), &address) != 1 ||
       !inet_ntop(AF_INET, &address, canonical, sizeof canonical)) {
      throw UsageError(what + " (such as 127.0.0.1 or 0.0.0.0), not '" + text + "'");
   }
   unsigned port = 0;
   char const* const first = text.data() + colon + 1;
   char const* const end = text.data() + text.size();
   auto const [p, ec] = std::from_chars(first, end, port);
   if (first == end || ec != std::errc() || p != end || port > 65535) {
      throw UsageError(what + ", not '" + text + "'");
   }
   return {canonical, static_cast<std::uint16_t>(port)};
}

}  // namespace

ExportOptions parseExportOptions(std::vector<std::string> const& args) {
   // The words of --listen, by the rules of Options.h; the rest say what to mirror.
   std::vector<std::string> listenWords, mirrorWords;
   for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--listen") {
         listenWords.push_back(args[i]);
         // A following word that starts with "--" is left alone, so in `--listen --help` the
         // second word still reaches the mirror's parser.
         if (i + 1 < args.size() && !args[i + 1].starts_with("--"))
            listenWords.push_back(args[++i]);
      } else if (args[i].starts_with("--listen=")) {
         listenWords.push_back(args[i]);
      } else {
         mirrorWords.push_back(args[i]);
      }
   }
   std::vector<Option> const listen = parseOptions(listenWords, {{"listen", true}});
   ExportOptions e;
   e.mirrored = parseMirrorOptions(mirrorWords);
   e.help = e.mirrored.help;
   // Returns before --listen is counted or its value looked at, so help needs no address; `listen`
   // then keeps its defaults.
   if (e.help) return e;
   // Both spellings end up in the same list, so `--listen A --listen=B` counts as two.
   if (listen.size() > 1) throw UsageError("option '--listen' may be given once");
   if (listen.empty()) {
      throw UsageError("missing option '--listen HOST:PORT', the address to serve /metrics on");
   }
   e.listen = listenAddress(listen.front().argument);
   return e;
}

}  // namespace HostwatchTool
