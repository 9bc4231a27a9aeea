/*
 * Narrows the ordered child lists of a status to what the command line named. Both list functions
 * go through one template, which asks the matching `shows` overload about each child.
 */
#include "status/ChildSelection.h"

#include <algorithm>

#include "status/StatusView.h"

namespace HostwatchTool {

bool ChildSelection::shows(Hostwatch::IntfStatus const& intf) const {
   if (!filtered()) return true;
   return std::find(interfaces.begin(), interfaces.end(), intf.intfId().nameView()) !=
          interfaces.end();
}

// `filtered()` looks at both lists, so with only interfaces named `fids` is empty and this finds
// nothing.
bool ChildSelection::shows(Hostwatch::FdbStatus const& fid) const {
   if (!filtered()) return true;
   return std::find(fids.begin(), fids.end(), fid.fid().value()) != fids.end();
}

namespace {

template <class Child>
std::vector<Child const*> kept(std::vector<Child const*> all, ChildSelection const& selection) {
   // Erasing drops pointers from this function's own list; the status is untouched and the order
   // stays.
   std::erase_if(all, [&](Child const* c) { return !selection.shows(*c); });
   return all;
}

}  // namespace

std::vector<Hostwatch::IntfStatus const*> shownInterfaces(Hostwatch::GeneralStatus const& status,
                                                          ChildSelection const& selection) {
   return kept(interfacesInOrder(status), selection);
}

std::vector<Hostwatch::FdbStatus const*> shownFids(Hostwatch::GeneralStatus const& status,
                                                   ChildSelection const& selection) {
   return kept(fidsInOrder(status), selection);
}

}  // namespace HostwatchTool
