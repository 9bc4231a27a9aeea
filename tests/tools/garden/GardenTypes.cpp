// libGardenTypes: a second self-describing library for the hostwatch command's tests, with what
// libShopTypes lacks: namespace Garden, whose type Bed carries odd bytes in its names; a type
// Trowel announced outside any namespace; and a type Garden::Shed that is registered with the
// runtime but never described.
#include "GardenTypes.h"

#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

using namespace Zel;

namespace {

ZelType* newType(char const* name, ZelType* base) {
   auto* t = new ZelType(name, nullptr, base);
   t->isNondestructingIs(true);
   if (base) base->derivedTypeQEnq(t);
   return t;
}

void describeGarden() {
   Ptr<IntrospectionReactor> r = IntrospectionReactor::global();
   if (!r->hasActiveHandler()) return;
   ZelType* const bed = newType("Bed", nullptr);
   ZelType* const trowel = newType("Trowel", nullptr);
   ZelType* const shed = newType("Shed", Entity::_fwkType());

   r->handleNameSpace("Garden");
   r->handleType(bed, nullptr);
   bed->sizeIs(8);
   bed->isValueIs(true);
   int n = 0;
   for (char const* typeName : GardenTest::oddTypeNames) {
      bed->constructorArgNameQEnq(Name(format("arg%d", n++)));
      bed->constructorArgTypeQEnq(typeName);
   }
   r->defNoninstantiatingAttr(bed, "l\xc3\xa4\"bel", Builtin<String8>::_fwkType(), nullptr,
                              {0x0022010f, 0x00000400}, 0x02, 2);
   r->handleScopeExit();
   r->handleScopeExit();
   ZelType::typeNodeIs(bed, "Garden::Bed");

   // Announced outside any namespace, so known by its registered name.
   ZelType::typeNodeIs(trowel, "Trowel");
   r->handleType(trowel, nullptr);
   trowel->sizeIs(4);
   trowel->isValueIs(true);
   r->handleScopeExit();

   shed->sizeIs(80);
   shed->isEntityIs(true);
   shed->constructorArgNameQEnq("name");
   shed->constructorArgTypeQEnq("Zel::Name");
   shed->attrTable()->attrIs("door", Builtin<bool>::_fwkType(), nullptr, nullptr,
                             {0x00222143, 0x01000400}, 258);
   ZelType::typeNodeIs(shed, "Garden::Shed");
}

[[maybe_unused]] int const described = (describeGarden(), 0);

}  // namespace
