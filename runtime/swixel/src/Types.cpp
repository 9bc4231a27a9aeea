#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>

#include <Zel/Builtin.h>

namespace Bridging {

Zel::ZelType* Fid::_fwkType() {
   static Zel::ZelType* t = Zel::newValueType("Fid", "Bridging::Fid", sizeof(Fid));
   return t;
}

Zel::ZelType* _fwkType_EntryType() {
   static Zel::ZelType* t =
       Zel::newValueType("EntryType", "Bridging::EntryType", sizeof(EntryType));
   return t;
}

}  // namespace Bridging
