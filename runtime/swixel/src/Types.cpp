/*
 * Creates the descriptors of Fid and EntryType in function-local statics, so later calls return
 * the pointer the first one made.
 */
#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>

#include <Zel/GenericIfValue.h>

namespace Bridging {

Zel::ZelType* Fid::_fwkType() {
   static Zel::ZelType* t = Zel::newValueTypeOf<Fid>("Fid", "Bridging::Fid");
   return t;
}

Zel::ZelType* _fwkType_EntryType() {
   static Zel::ZelType* t = Zel::newValueTypeOf<EntryType>("EntryType", "Bridging::EntryType");
   return t;
}

}  // namespace Bridging
