/*
 * Tests type descriptors: their flag words, the kinds a type may take, constructor argument lists,
 * derived-type queues, scoped names, and the ready-made descriptors of the builtins and Entity.
 * Descriptors built here go through kept() or newType(), while _fwkType() hands out one shared
 * object per type, so the tests can compare pointers. The name registry behind typeNode() is
 * static, which is why the test that adds an entry asks uniqueName() for its name. Where a call
 * must be refused, the test expects a RangeException and often reads the state again to show that
 * nothing changed.
 */
#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/EntityAttributes.h>
#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/DescriptorTestTypes.h"

using namespace Zel;
using ZelTest::kept;
using ZelTest::newType;

namespace {

// A descriptor whose write-constraint hook counts its calls and can refuse, as a library's
// descriptor class may.
class HookedType : public ZelType {
public:
   using ZelType::ZelType;
   // Counted before the refusal is decided, so a refused change adds to it too.
   int hookCalls = 0;
   bool refuse = false;

protected:
   void typeFlagsDoEmbeddedWriteConstraints() override {
      ++hookCalls;
      if (refuse) throw RangeException("refused by the library");
      // The base version still runs when nothing is refused, so whatever it checks holds for a
      // HookedType as well.
      ZelType::typeFlagsDoEmbeddedWriteConstraints();
   }
};

// The downcast holds because the object passed to kept() is created as a HookedType in the same
// expression.
HookedType* newHooked(char const* name) {
   return static_cast<HookedType*>(kept(new HookedType(name, nullptr, nullptr)));
}

// One flag to test. The member pointers let a single loop body drive every row, and `word` with
// `mask` says where the flag's one bit must appear.
struct FlagCase {
   char const* name;
   void (ZelType::*set)(bool);
   bool (ZelType::*get)() const;
   int word;
   U32 mask;
};

TEST(ZelTypeFlags, EachFlagLivesInItsWordAndBitAndRunsTheHookOnlyOnChange) {
   FlagCase const cases[] = {
       {"isValue", &ZelType::isValueIs, &ZelType::isValue, 0, 0x00000001u},
       {"isEntity", &ZelType::isEntityIs, &ZelType::isEntity, 1, 0x08000000u},
       {"hasGenericIfSupport", &ZelType::hasGenericIfSupportIs, &ZelType::hasGenericIfSupport, 1,
        0x20000000u},
   };
   for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      // A new descriptor for each row starts with a zero count and clear flags, which the exact
      // comparisons below depend on.
      HookedType* t = newHooked(c.name);
      (t->*c.set)(false);
      // Clearing a flag that is already clear changes nothing, so the hook must not run.
      EXPECT_EQ(t->hookCalls, 0);

      (t->*c.set)(true);
      EXPECT_EQ(t->hookCalls, 1);
      EXPECT_TRUE((t->*c.get)());
      // The whole word is compared, not just the masked bit, so a setter that also touched a
      // neighbouring bit would fail here.
      EXPECT_EQ(t->typeFlags().word(c.word), c.mask);
      // With two words, 1 - word is the other one: for isEntity in word 1 this checks that word 0
      // is still zero.
      EXPECT_EQ(t->typeFlags().word(1 - c.word), 0u);

      (t->*c.set)(true);
      EXPECT_EQ(t->hookCalls, 1);

      (t->*c.set)(false);
      EXPECT_EQ(t->hookCalls, 2);
      EXPECT_EQ(t->typeFlags(), ZelType::ZelTypeFlags());
   }
}

// The first flag is set while the hook still lets changes through, so the later refusal has
// something to lose. The refused flag must not stick, and the earlier one must survive.
TEST(ZelTypeFlags, RefusedChangeLeavesTheOldFlags) {
   HookedType* t = newHooked("RefusedChange");
   t->hasGenericIfSupportIs(true);
   t->refuse = true;
   EXPECT_THROW(t->isEntityIs(true), RangeException);
   EXPECT_FALSE(t->isEntity());
   EXPECT_TRUE(t->hasGenericIfSupport());
}

TEST(ZelTypeFlags, RuntimeRulesOnKindAreChecked) {
   ZelType* value = newType("KindValue");
   value->isValueIs(true);
   EXPECT_THROW(value->isEntityIs(true), RangeException);
   EXPECT_TRUE(value->isValue());
   EXPECT_FALSE(value->isEntity());

   // The base is neither value nor entity here, and that alone keeps its subtype from becoming an
   // entity.
   ZelType* plainBase = newType("KindPlainBase");
   ZelType* underPlain = newType("KindUnderPlain", plainBase);
   EXPECT_THROW(underPlain->isEntityIs(true), RangeException);
   EXPECT_FALSE(underPlain->isEntity());

   // Below an entity base the outcome turns round: value is refused and entity accepted, even
   // right after the refused call.
   ZelType* underEntity = newType("KindUnderEntity", Entity::_fwkType());
   EXPECT_THROW(underEntity->isValueIs(true), RangeException);
   underEntity->isEntityIs(true);
   EXPECT_TRUE(underEntity->isEntity());

   // Flags handed to the constructor bypass the setters, so the constructor has to refuse the
   // value and entity combination itself.
   ZelType::ZelTypeFlags both = ZelTest::entityFlags();
   both.bitIs(ZelType::ZelTypeFlags::isValueWord, ZelType::ZelTypeFlags::isValueBit, true);
   EXPECT_THROW(kept(new ZelType("KindBoth", nullptr, nullptr, both)), RangeException);
}

TEST(ZelType, ConstructorArgumentsArePairsOfNameAndTypeName) {
   ZelType* t = newType("CtorArgs");
   t->constructorArgNameQEnq("time");
   t->constructorArgTypeQEnq("Zel::Seconds");
   t->constructorArgNameQEnq("fid");
   t->constructorArgTypeQEnq("Bridging::Fid");
   EXPECT_EQ(t->constructorArgNameQ(), (std::vector<Name>{"time", "fid"}));
   EXPECT_EQ(t->constructorArgTypeQ(), (std::vector<Name>{"Zel::Seconds", "Bridging::Fid"}));

   // Two names and two types are queued at this point, so no name is waiting for a type.
   EXPECT_THROW(t->constructorArgTypeQEnq("Zel::Name"), RangeException);  // type without name
   EXPECT_THROW(t->constructorArgNameQEnq(""), RangeException);
   // Leaves three names against two types. A further name is now refused because a type is due,
   // and the empty type is refused although one is due.
   t->constructorArgNameQEnq("intf");
   EXPECT_THROW(t->constructorArgNameQEnq("oldIntf"), RangeException);  // "intf" has no type
   EXPECT_THROW(t->constructorArgTypeQEnq(""), RangeException);
   EXPECT_EQ(t->constructorArgNameQ().size(), 3u);
   EXPECT_EQ(t->constructorArgTypeQ().size(), 2u);
}

TEST(ZelType, DerivedTypeQueueHoldsDirectSubtypesOnceInOrder) {
   ZelType* base = newType("DqBase");
   ZelType* a = newType("DqA", base);
   ZelType* b = newType("DqB", base);
   ZelType* grandchild = newType("DqGrandchild", a);
   // Queued in the opposite order to creation, to show that the queue follows the calls. The
   // repeated b is dropped without an exception.
   base->derivedTypeQEnq(b);
   base->derivedTypeQEnq(a);
   base->derivedTypeQEnq(b);
   // Must be an ASSERT: the indexing below would run past the end of a shorter queue.
   ASSERT_EQ(base->derivedTypeQ().size(), 2u);
   EXPECT_EQ(base->derivedTypeQ()[0].ptr(), b);
   EXPECT_EQ(base->derivedTypeQ()[1].ptr(), a);

   // The grandchild's direct base is a, so this queue refuses it, although isA() below follows the
   // whole chain.
   EXPECT_THROW(base->derivedTypeQEnq(grandchild), RangeException);
   EXPECT_THROW(base->derivedTypeQEnq(nullptr), RangeException);
   EXPECT_EQ(base->derivedTypeQ().size(), 2u);
   EXPECT_TRUE(grandchild->isA(base));
   EXPECT_FALSE(base->isA(grandchild));
}

TEST(ZelType, RuntimeCreationHookRefusesAndNamesTheType) {
   ZelType* t = newType("NotCreatable");
   // Caught by hand because EXPECT_THROW would not give access to the message, which must name the
   // type.
   try {
      t->newEntity(Name("e1"), nullptr);
      FAIL() << "newEntity returned";
   } catch (RangeException const& e) {
      EXPECT_NE(e.message().view().find("type NotCreatable cannot be created"), std::string::npos)
          << e.message();
   }
}

TEST(ZelType, NestedTypeIsNamedThroughItsScopeUntilRegistered) {
   ZelType* outer = newType("ScopeOuter");
   ZelType* inner = kept(new ZelType("Inner", outer, nullptr));
   EXPECT_EQ(inner->fullName(), "ScopeOuter::Inner");
   Name const full = ZelTest::uniqueName("Test::ScopeOuter");
   // Registering only the outer type changes the inner one's full name, so that name must be
   // worked out from the scope when asked for, not stored at construction.
   ZelType::typeNodeIs(outer, full);
   EXPECT_EQ(inner->fullName(), full + "::Inner");
}

TEST(Builtin, DescriptorsAreRegisteredNondestructingValueTypes) {
   struct Case {
      ZelType* type;
      char const* name;
      char const* fullName;
      unsigned size;
   } const cases[] = {
       {Builtin<bool>::_fwkType(), "bool", "bool", sizeof(bool)},
       {Builtin<unsigned int>::_fwkType(), "U32", "Zel::U32", 4},
       {Builtin<unsigned long long>::_fwkType(), "U64", "Zel::U64", 8},
       {Builtin<double>::_fwkType(), "double", "double", 8},
       {Builtin<String8>::_fwkType(), "String8", "Zel::String8", sizeof(String8)},
       {Builtin<Name>::_fwkType(), "Name", "Zel::Name", sizeof(Name)},
   };
   for (auto const& c : cases) {
      SCOPED_TRACE(c.fullName);
      ASSERT_NE(c.type, nullptr);
      EXPECT_EQ(c.type->name(), c.name);
      EXPECT_EQ(c.type->fullName(), c.fullName);
      // Compares pointers: the registry must return this very descriptor, not an equal one.
      EXPECT_EQ(ZelType::typeNode(c.fullName), c.type);
      EXPECT_EQ(c.type->size(), c.size);
      EXPECT_TRUE(c.type->isValue());
      EXPECT_FALSE(c.type->isEntity());
      EXPECT_TRUE(c.type->isNondestructing());
   }
   EXPECT_EQ(Builtin<bool>::_fwkType(), Builtin<bool>::_fwkType());
   // A second registered name may lead to the same descriptor, whose own fullName() stays
   // "double".
   EXPECT_EQ(ZelType::typeNode("Zel::Seconds"), Builtin<double>::_fwkType());
   EXPECT_NE(Builtin<String8>::_fwkType(), Builtin<Name>::_fwkType());
}

TEST(EntityType, DescriptorCarriesTheRuntimeEntityAttributes) {
   ZelType* t = Entity::_fwkType();
   EXPECT_EQ(Entity::_fwkType(), t);
   EXPECT_TRUE(t->isNondestructing());
   EXPECT_TRUE(t->isEntity());
   EXPECT_EQ(t->base(), nullptr);
   EXPECT_EQ(ZelType::typeNode("Zel::Entity"), t);
   EXPECT_EQ(t->fullName(), "Zel::Entity");

   // The rows stand in the order of the attribute table, because the loop pairs them by position.
   struct Row {
      char const* name;
      AttributeId id;
      ZelType* type;
      U32 introspection;
   } const rows[] = {
       {"zeroReferences", 5, Builtin<bool>::_fwkType(), 0},
       {"isNondestructing", 6, Builtin<bool>::_fwkType(), 0},
       {"name", 128, Builtin<Name>::_fwkType(), 0},
       {"parent", 129, t, 0},
       {"fullName", 130, Builtin<String8>::_fwkType(), 0x08},
       {"zelNboAttrLogSaForMsgChannel", 153, streamAdapterFwkType(), 0x08},
       {"zelHasAttrLogInterface", 154, Builtin<bool>::_fwkType(), 0x08},
   };
   ZelAttrTable const* table = t->attrTable();
   // Both sizes are asserted first, since rows[i] and attributeQ()[i] are indexed without further
   // checks.
   ASSERT_EQ(table->size(), std::size(rows));
   ASSERT_EQ(t->attributeQ().size(), std::size(rows));
   std::size_t i = 0;
   for (auto const& a : *table) {
      Row const& r = rows[i];
      SCOPED_TRACE(r.name);
      EXPECT_EQ(a->name(), r.name);
      EXPECT_EQ(a->id(), r.id);
      EXPECT_EQ(a->type(), r.type);
      EXPECT_EQ(a->owner(), t);
      EXPECT_EQ(a->introspectionFlags().value(), r.introspection);
      EXPECT_EQ(table->attrById(r.id), a);
      EXPECT_EQ(t->attributeQ()[i], a);
      ++i;
   }
   EXPECT_EQ(table->attr("isNondestructing")->flags(), ZelAttr::AttrFlags(0x00002043, 0x01000000));
   EXPECT_EQ(ZelType::typeNode("Zel::StreamAdapter"), streamAdapterFwkType());
}

}  // namespace
