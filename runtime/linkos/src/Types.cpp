#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>

#include <Zel/Builtin.h>

namespace Linkos {

Zel::ZelType* EthAddr::_fwkType() {
   static Zel::ZelType* t = Zel::newValueType("EthAddr", "Linkos::EthAddr", sizeof(EthAddr));
   return t;
}

Zel::ZelType* IntfId::_fwkType() {
   static Zel::ZelType* t = Zel::newValueType("IntfId", "Linkos::IntfId", sizeof(IntfId));
   return t;
}

}  // namespace Linkos
