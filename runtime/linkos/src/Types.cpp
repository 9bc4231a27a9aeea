/*
 * Creates the type descriptors of EthAddr and IntfId, each on the first call of its _fwkType(),
 * and supplies IntfId's text conversions. The specialization comes first because C++ requires it
 * before any use that would instantiate the general template.
 */
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>

#include <Zel/GenericIfValue.h>

// A look-up by name must not intern it.
template <>
struct Zel::ValueText<Linkos::IntfId> {
   static String8 print(Linkos::IntfId v) { return Linkos::valueToStrep(v); }
   static Linkos::IntfId parse(String8 const& text) { return strepToValue<Linkos::IntfId>(text); }
   static std::optional<Linkos::IntfId> parseKnown(String8 const& text) {
      return Linkos::knownFromStrep(text);
   }
};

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
