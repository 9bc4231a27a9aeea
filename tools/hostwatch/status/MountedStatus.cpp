/*
 * Tries a dynamic cast on each entry's entity in turn, so entries of other types are passed over.
 */
#include "status/MountedStatus.h"

namespace HostwatchTool {

Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts) {
   for (Zel::Name const& name : mounts.entryNames()) {
      auto entry = mounts.entry(name);
      if (auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity())) return s;
   }
   return nullptr;
}

}  // namespace HostwatchTool
