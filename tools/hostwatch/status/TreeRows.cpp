/*
 * Turns status children and logged events into rows of text cells, header row first, leaving
 * alignment to the caller.
 */
#include "status/TreeRows.h"

#include "TextCell.h"

namespace HostwatchTool {

// keys and children are matched by index, so keys must hold at least as many entries as children.
TextRows childRows(char const* keyHeading, std::vector<std::string> const& keys,
                   std::vector<Hostwatch::GeneralStatus const*> const& children) {
   TextRows rows{{keyHeading, "events", "addresses", "add", "remove", "move", "other"}};
   for (std::size_t i = 0; i < children.size(); ++i) {
      Hostwatch::GeneralStatus const& s = *children[i];
      rows.push_back({keys[i], std::to_string(eventCount(s)), std::to_string(macCount(s)),
                      std::to_string(s.addEvents()), std::to_string(s.removeEvents()),
                      std::to_string(s.moveEvents()), std::to_string(s.otherEvents())});
   }
   return rows;
}

// "interface" is where the address is after the event and "from" where it was before; "etype" and
// "was" pair up the same way.
TextRows eventRows(std::vector<LoggedEvent> const& events, TimeZone zone, TimeForm form) {
   TextRows rows{{"seq", "time", "kind", "fid", "address", "interface", "from", "etype", "was"}};
   for (LoggedEvent const& l : events) {
      Hostwatch::MacEvent const& e = l.event;
      rows.push_back({std::to_string(l.seq), isoTime(e.time(), zone, form), eventKind(e),
                      std::to_string(e.fid().value()), addressText(e.address()), intfText(e.intf()),
                      intfText(e.oldIntf()), entryTypeText(e.etype()),
                      entryTypeText(e.oldEtype())});
   }
   return rows;
}

// An event may lack one side, such as the old interface of a newly learned address; the dash keeps
// that cell from being blank.
std::string intfText(Linkos::IntfId id) { return id.empty() ? "-" : shown(id.nameView()); }

}  // namespace HostwatchTool
