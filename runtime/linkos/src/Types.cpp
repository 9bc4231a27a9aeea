#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>

#include <Zel/GenericIfValue.h>

namespace Linkos {

Zel::ZelType* EthAddr::_fwkType() {
   static Zel::ZelType* t = Zel::newValueTypeOf<EthAddr>("EthAddr", "Linkos::EthAddr");
   return t;
}

Zel::ZelType* IntfId::_fwkType() {
   static Zel::ZelType* t = Zel::newValueTypeOf<IntfId>("IntfId", "Linkos::IntfId");
   return t;
}

}  // namespace Linkos
