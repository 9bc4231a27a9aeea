/*
 * Adds the serving options to a command's list and reads their values back into a ServeOptions.
 * servingOptions() makes one pass over the parsed options, checking each value as it meets it, and
 * settles the socket last, because that depends on whether there are TCP addresses.
 */
#include "status/ServingOptions.h"

#include <grp.h>

#include <charconv>
#include <set>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

unsigned modeOf(Option const& o) {
   unsigned v = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, v, 8);
   // The parse must reach the end: "0660" and "660" both give 0660, while "68" stops at the 8 and
   // is refused.
   if (o.argument.empty() || ec != std::errc() || p != end || v > 0777) {
      throw UsageError("option '--mode' takes an octal mode from 0 to 0777, not '" + o.argument +
                       "'");
   }
   return v;
}

// A group of this system, by name or by number.
unsigned groupOf(Option const& o) {
   // Names are tried first, so a group whose name is all digits wins over the group with that
   // number.
   std::string buf(4096, '\0');
   group gr{}, *found = nullptr;
   if (::getgrnam_r(o.argument.c_str(), &gr, buf.data(), buf.size(), &found) == 0 && found) {
      return gr.gr_gid;
   }
   unsigned gid = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, gid);
   // The gid -1 is refused because chown() takes it as "leave the group alone".
   if (o.argument.empty() || ec != std::errc() || p != end || gid == static_cast<unsigned>(-1)) {
      throw UsageError("option '--group' takes a group of this system, not '" + o.argument + "'");
   }
   return gid;
}

}  // namespace

std::vector<OptionSpec> withServing(std::vector<OptionSpec> known) {
   known.insert(known.end(),
                {{"socket", true}, {"mode", true}, {"group", true}, {"max-connections", true}});
   return withListenOptions(std::move(known));
}

ServeOptions servingOptions(std::vector<Option> const& options) {
   ServeOptions o;
   std::optional<std::string> socket;
   std::set<std::string> seen;
   for (Option const& opt : options) {
      bool const serving = opt.name == "socket" || opt.name == "mode" || opt.name == "group" ||
                           opt.name == "max-connections";
      // Skipped before the duplicate check, so a repeated --listen passes.
      if (!serving) continue;
      if (!seen.insert(opt.name).second) {
         throw UsageError("option '--" + opt.name + "' may be given once");
      }
      if (opt.name == "socket") {
         socket = opt.argument;
      } else if (opt.name == "mode") {
         o.mode = modeOf(opt);
      } else if (opt.name == "group") {
         o.group = groupOf(opt);
      } else {
         o.maxConnections = wholeNumber(opt, 1, maxConnectionsCap, "1 to 1000000");
      }
   }
   o.network = listenAddresses(options);
   if (o.network.listen.empty() || socket) o.socket = socketOption(socket, "the Unix socket to serve on");
   return o;
}

}  // namespace HostwatchTool
