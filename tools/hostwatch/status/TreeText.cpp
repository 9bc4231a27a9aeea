#include "status/TreeText.h"

#include "TextCell.h"
#include "status/StatusView.h"
#include "status/TreeRows.h"

namespace HostwatchTool {

namespace {

std::string count(std::size_t n, char const* one, char const* many) {
   return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string renderTreeText(Hostwatch::GeneralStatus const& status) {
   auto const interfaces = interfacesInOrder(status);
   auto const fids = fidsInOrder(status);
   auto const events = eventsOldestFirst(status);

   std::string out = "status " + shown(status.name().stdString()) + ": version " +
                     std::to_string(status.version()) + ", " +
                     count(interfaces.size(), "interface", "interfaces") + ", " +
                     count(fids.size(), "fid", "fids") + "\n\nswitch-wide counters\n";
   TextRows counters;
   for (CounterAttr const& c : counterAttrs())
      counters.push_back({c.name, std::to_string(c.read(status))});
   out += textColumns(counters, "lr", "  ");

   std::vector<std::string> keys;
   for (auto const* i : interfaces) keys.push_back(intfText(i->intfId()));
   out += "\ninterfaces\n";
   out += interfaces.empty()
              ? "  none\n"
              : textColumns(childRows("interface", keys, {interfaces.begin(), interfaces.end()}),
                            childAlign, "  ");
   keys.clear();
   for (auto const* f : fids) keys.push_back(std::to_string(f->fid().value()));
   out += "\nfids\n";
   out += fids.empty()
              ? "  none\n"
              : textColumns(childRows("fid", keys, {fids.begin(), fids.end()}), childAlign, "  ");

   out += "\nevents (logFirst " + std::to_string(status.logFirst()) + ", logLast " +
          std::to_string(status.logLast()) + ", at most " + std::to_string(status.logMax()) +
          " kept)\n";
   out += events.empty() ? "  none\n" : textColumns(eventRows(events, 6), eventAlign, "  ");
   return out;
}

}  // namespace HostwatchTool
