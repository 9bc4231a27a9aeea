/*
 * Writes a status tree as plain text for a terminal. renderTreeText() picks the children and their
 * key texts once, then appends the sections in order: summary and counters, child tables, event
 * logs. The helpers start each section with a newline, which puts a blank line before it.
 */
#include "status/TreeText.h"

#include "TextCell.h"
#include "status/StatusView.h"
#include "status/TreeRows.h"

namespace HostwatchTool {

namespace {

// Gives "1 fid", but "0 fids" and "2 fids".
std::string count(std::size_t n, char const* one, char const* many) {
   return std::to_string(n) + " " + (n == 1 ? one : many);
}

// whose goes straight after "events", so it brings its own leading space, as in " of fid 3"; it is
// empty for the root.
std::string eventLog(std::string const& whose, Hostwatch::GeneralStatus const& s, TimeZone zone) {
   auto const events = eventsOldestFirst(s);
   std::string out = "\nevents" + whose + " (logFirst " + std::to_string(s.logFirst()) +
                     ", logLast " + std::to_string(s.logLast()) + ", at most " +
                     std::to_string(s.logMax()) + " kept)\n";
   return out +
          (events.empty() ? "  none\n" : textColumns(eventRows(events, zone), eventAlign, "  "));
}

// A template because a vector of pointers to a derived type does not convert to one of base
// pointers; the iterator pair converts them one by one.
template <class Child>
std::string childTable(char const* heading, char const* keyHeading,
                       std::vector<Child const*> const& children,
                       std::vector<std::string> const& keys) {
   std::string out = std::string("\n") + heading + "\n";
   return out + (children.empty()
                     ? "  none\n"
                     : textColumns(childRows(keyHeading, keys, {children.begin(), children.end()}),
                                   childAlign, "  "));
}

}  // namespace

std::string renderTreeText(Hostwatch::GeneralStatus const& status, TreeTextOptions const& options) {
   ChildSelection const& selection = options.selection;
   auto const interfaces = shownInterfaces(status, selection);
   auto const fids = shownFids(status, selection);
   std::vector<std::string> intfKeys, fidKeys;
   for (auto const* i : interfaces) intfKeys.push_back(intfText(i->intfId()));
   for (auto const* f : fids) fidKeys.push_back(std::to_string(f->fid().value()));

   std::string out;
   // The summary counts the children of the whole tree, not the selection: with one of 8
   // interfaces chosen it still says "8 interfaces".
   if (selection.showsRoot()) {
      out += "status " + shown(status.name().stdString()) + ": version " +
             std::to_string(status.version()) + ", " +
             count(interfacesInOrder(status).size(), "interface", "interfaces") + ", " +
             count(fidsInOrder(status).size(), "fid", "fids") + "\n\nswitch-wide counters\n";
      TextRows counters;
      for (CounterAttr const& c : counterAttrs())
         counters.push_back({c.name, std::to_string(c.read(status))});
      out += textColumns(counters, "lr", "  ");
   }
   // A filter that names children of one kind only leaves the other kind out altogether.
   bool const intfSection = !selection.filtered() || !selection.interfaces.empty();
   bool const fidSection = !selection.filtered() || !selection.fids.empty();
   if (intfSection) out += childTable("interfaces", "interface", interfaces, intfKeys);
   if (fidSection) out += childTable("fids", "fid", fids, fidKeys);
   if (selection.showsRoot()) out += eventLog("", status, options.zone);
   // Children's logs appear only under a filter. Leaving out the root without filtering gives the
   // two tables and no event log at all.
   if (selection.filtered()) {
      for (std::size_t i = 0; i < interfaces.size(); ++i) {
         out += eventLog(" of " + intfKeys[i], *interfaces[i], options.zone);
      }
      for (std::size_t i = 0; i < fids.size(); ++i) {
         out += eventLog(" of fid " + fidKeys[i], *fids[i], options.zone);
      }
   }
   // With the switch left out, the text starts at its first table.
   if (!selection.showsRoot() && out.starts_with('\n')) out.erase(0, 1);
   return out;
}

}  // namespace HostwatchTool
