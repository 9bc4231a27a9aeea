// libShopTypes: a small library that describes itself to the runtime while it loads, the way the
// status library does, so that the hostwatch command is tested on types it cannot know.
//
// Namespace Shop: a value type Price; an entity type Item on Zel::Entity that redefines an
// inherited attribute and has a collection defined through the reactor; Gadget, derived from
// Item, with a collection built by hand as the status library builds its child collections.
#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttr.h>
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

void takeOver(IntrospectionReactor& r, ZelType* t, ZelType* base) {
   for (auto const& a : base->attributeQ()) {
      Ptr<ZelAttr> copy = a->copyForOwner(t);
      t->attributeQEnq(copy);
      r.handleAttr(copy);
      r.handleAttrContextExit();
   }
}

void describeShop() {
   Ptr<IntrospectionReactor> r = IntrospectionReactor::global();
   if (!r->hasActiveHandler()) return;
   ZelType* const u32 = Builtin<unsigned int>::_fwkType();
   ZelType* const price = newType("Price", nullptr);
   ZelType* const item = newType("Item", Entity::_fwkType());
   ZelType* const gadget = newType("Gadget", item);

   r->handleNameSpace("Shop");

   r->handleType(price, nullptr);
   price->sizeIs(16);
   price->isValueIs(true);
   price->hasGenericIfSupportIs(true);
   price->constructorArgNameQEnq("amount");
   price->constructorArgTypeQEnq("double");
   price->constructorArgNameQEnq("currency");
   price->constructorArgTypeQEnq("Zel::String8");
   r->defNoninstantiatingAttr(price, "amount", Builtin<double>::_fwkType(), nullptr,
                              {0x0022010f, 0x00000400}, 0x02, 2);
   r->defNoninstantiatingAttr(price, "currency", Builtin<String8>::_fwkType(), nullptr,
                              {0x0022010f, 0x00000400}, 0x02, 3);
   r->handleScopeExit();

   r->handleType(item, Entity::_fwkType());
   item->sizeIs(96);
   item->isEntityIs(true);
   item->constructorArgNameQEnq("name");
   item->constructorArgTypeQEnq("Zel::Name");
   takeOver(*r, item, Entity::_fwkType());
   r->defNoninstantiatingAttr(item, "isNondestructing", Builtin<bool>::_fwkType(), nullptr,
                              {0x00002043, 0x01000001}, 0x00, 6);
   r->defNoninstantiatingAttr(item, "price", price, nullptr, {0x00222143, 0x01000400}, 0x02, 258);
   r->defNoninstantiatingAttr(item, "stock", u32, u32, {0x01a22143, 0x01000400}, 0x02, 259);
   r->handleScopeExit();

   r->handleType(gadget, item);
   gadget->sizeIs(104);
   gadget->isEntityIs(true);
   gadget->hasGenericIfSupportIs(true);
   gadget->constructorArgNameQEnq("name");
   gadget->constructorArgTypeQEnq("Zel::Name");
   takeOver(*r, gadget, item);
   r->defNoninstantiatingAttr(gadget, "serial", Builtin<unsigned long long>::_fwkType(), nullptr,
                              {0x00222143, 0x01000400}, 0x02, 386);
   ZelAttrTable* table = gadget->attrTable();
   table->attrDel("parts");
   Ptr<ZelAttr> parts = table->attrIs("parts", item, table->attr("name").ptr(), nullptr,
                                      {0x09a20143, 0x11000400}, 387);
   parts->keyTypeIs(Builtin<Name>::_fwkType());
   parts->keyAttrNameIs("name");
   parts->keyTypeNameIs("Zel::Name");
   parts->indexNameIs("name");
   parts->introspectionFlagsIs(ZelAttrIntrospectionFlags::hasInternalIndex_ |
                               ZelAttrIntrospectionFlags::isIndependentDomainAttr_);
   gadget->attributeQEnq(parts);
   r->handleAttr(parts);
   r->handleAttrContextExit();
   r->handleScopeExit();

   r->handleScopeExit();

   ZelType::typeNodeIs(price, "Shop::Price");
   ZelType::typeNodeIs(item, "Shop::Item");
   ZelType::typeNodeIs(gadget, "Shop::Gadget");
}

[[maybe_unused]] int const described = (describeShop(), 0);

}  // namespace
