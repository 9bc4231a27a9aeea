// Which parts of a status tree `show` and `mirror` print, as --intf, --fid and --children-only
// choose them.
//
// With no --intf and no --fid, every child; with any of them, only the children they name (an
// --intf alone shows no fids, and the other way round). The root's own counters and events come
// too, unless --children-only. A name or number that matches no child matches nothing: children
// come and go, and a mirror shows one as soon as it comes.
#pragma once

#include <Hostwatch/Status.h>

#include <string>
#include <vector>

namespace HostwatchTool {

struct ChildSelection {
   std::vector<std::string> interfaces;  // --intf NAME, as given
   std::vector<Zel::U16> fids;           // --fid N
   bool childrenOnly = false;

   bool filtered() const { return !interfaces.empty() || !fids.empty(); }
   bool showsRoot() const { return !childrenOnly; }
   bool shows(Hostwatch::IntfStatus const& intf) const;
   bool shows(Hostwatch::FdbStatus const& fid) const;
};

// The children of `status` that `selection` shows, in the order of StatusView.h.
std::vector<Hostwatch::IntfStatus const*> shownInterfaces(Hostwatch::GeneralStatus const& status,
                                                          ChildSelection const& selection);
std::vector<Hostwatch::FdbStatus const*> shownFids(Hostwatch::GeneralStatus const& status,
                                                   ChildSelection const& selection);

}  // namespace HostwatchTool
