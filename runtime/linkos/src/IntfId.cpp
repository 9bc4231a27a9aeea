/*
 * Interns the name before assigning either field, so a throw leaves the id unchanged.
 */
#include <Linkos/IntfId.h>

namespace Linkos {

void IntfId::handleInitialized(Zel::String8 const& name) {
   IntfNameTable& table = IntfNameTable::processTable();
   Zel::U32 index = table.intern(name.view());
   index_ = index;
   hash_ = table.entry(index).hash;
}

}  // namespace Linkos
