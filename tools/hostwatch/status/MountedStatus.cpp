#include "status/MountedStatus.h"

namespace HostwatchTool {

namespace {

Hostwatch::GeneralStatus const* statusAt(Zel::Dir const& mounts, Zel::Name const& name) {
   auto const entry = mounts.entry(name);
   return entry ? dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity()) : nullptr;
}

}  // namespace

Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts, std::string const& root) {
   if (!root.empty()) return statusAt(mounts, Zel::Name(root));
   for (Zel::Name const& name : mounts.entryNames()) {
      if (auto const* s = statusAt(mounts, name)) return s;
   }
   return nullptr;
}

}  // namespace HostwatchTool
