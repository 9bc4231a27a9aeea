#include "status/MirrorTable.h"

#include <algorithm>
#include <sstream>

#include "TextCell.h"
#include "TextColumns.h"
#include "status/StatusView.h"
#include "status/TreeRows.h"

namespace HostwatchTool {

namespace {

// The first `w` characters of a shown() line, without the blanks that would then end it.
std::string cut(std::string const& line, std::size_t w) {
   std::size_t chars = 0, end = 0;
   for (; end < line.size(); ++end) {
      bool const starts = (static_cast<unsigned char>(line[end]) & 0xc0) != 0x80;
      if (starts && chars++ == w) break;
   }
   std::string out = line.substr(0, end);
   out.erase(out.find_last_not_of(' ') + 1);
   return out;
}

// Each line of the caller's state, made safe.
std::string stateLines(std::string const& state) {
   std::istringstream in(state);
   std::string out;
   for (std::string line; std::getline(in, line);) out += shown(line) + '\n';
   return out;
}

std::string fitted(std::string const& text, std::size_t w) {
   std::istringstream in(text);
   std::string out;
   for (std::string line; std::getline(in, line);) out += cut(line, w) + '\n';
   return out;
}

// The counters as "name value" cells, as many to a line as the width allows.
std::string counterGrid(Hostwatch::GeneralStatus const& s, std::size_t w) {
   std::vector<std::string> cells;
   std::size_t cellWidth = 0;
   auto const attrs = counterAttrs();
   std::size_t nameWidth = 0, valueWidth = 0;
   for (CounterAttr const& c : attrs) {
      nameWidth = std::max(nameWidth, std::string_view(c.name).size());
      valueWidth = std::max(valueWidth, std::to_string(c.read(s)).size());
   }
   for (CounterAttr const& c : attrs) {
      std::string const value = std::to_string(c.read(s));
      std::string cell = c.name;
      cell += std::string(nameWidth - cell.size() + 1 + valueWidth - value.size(), ' ') + value;
      cellWidth = cell.size();
      cells.push_back(std::move(cell));
   }
   std::size_t const perLine = std::max<std::size_t>(1, (w + 1) / (cellWidth + 3));
   std::string out;
   for (std::size_t i = 0; i < cells.size(); ++i) {
      out += (i % perLine == 0 ? "  " : "   ") + cells[i];
      if (i % perLine == perLine - 1 || i + 1 == cells.size()) out += '\n';
   }
   return out;
}

template <class Child, class KeyText>
std::string busiest(char const* heading, char const* keyHeading, std::vector<Child const*> children,
                    KeyText keyText, std::size_t n) {
   std::size_t const all = children.size();
   // Stable, so that ties keep the key order the children came in.
   std::stable_sort(children.begin(), children.end(),
                    [](Child const* a, Child const* b) { return eventCount(*a) > eventCount(*b); });
   children.resize(std::min(n, children.size()));
   std::string out = std::string(heading) + " (" + std::to_string(children.size()) + " of " +
                     std::to_string(all) + ")\n";
   if (children.empty()) return out;
   std::vector<std::string> keys;
   for (Child const* c : children) keys.push_back(keyText(*c));
   return out + textColumns(childRows(keyHeading, keys, {children.begin(), children.end()}),
                            childAlign, "  ");
}

}  // namespace

std::string renderMirrorTable(Hostwatch::GeneralStatus const& status, MirrorView const& view) {
   std::string out;
   out += stateLines(view.state);
   out += "status " + shown(status.name().stdString()) + "  version " +
          std::to_string(status.version()) + "  addresses " + std::to_string(macCount(status)) +
          "  events " + std::to_string(eventCount(status)) + "\n";
   out += counterGrid(status, view.width);
   out += '\n' + busiest(
                     "busiest interfaces", "interface", interfacesInOrder(status),
                     [](Hostwatch::IntfStatus const& i) { return intfText(i.intfId()); },
                     view.busiest);
   out += '\n' + busiest(
                     "busiest fids", "fid", fidsInOrder(status),
                     [](Hostwatch::FdbStatus const& f) { return std::to_string(f.fid().value()); },
                     view.busiest);
   auto events = eventsOldestFirst(status);
   std::reverse(events.begin(), events.end());
   events.resize(std::min(view.events, events.size()));
   out += "\nnewest events\n";
   out += events.empty() ? "  none\n" : textColumns(eventRows(events, 3), eventAlign, "  ");
   return fitted(out, view.width);
}

std::string renderMirrorWaiting(MirrorView const& view) {
   std::string out;
   out += stateLines(view.state);
   return fitted(out + "no status received yet\n", view.width);
}

}  // namespace HostwatchTool
