// The attribute queue and table of every type, row by row against the documented table: the
// attributes taken over from the base first (as copies the type owns), then the type's own
// definitions in documented order, and a table that answers each name with its last definition.
#include <Zel/Entity.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "introspection/LibraryTypes.h"

namespace hwtest {
namespace {

struct ExpectedAttr {
   std::string name;
   Zel::AttributeId id;
   Zel::ZelType const* type;
   Zel::ZelType const* keyType;
   Zel::U32 flags0, flags1, introspection;
   std::string origin;
};

std::string flagText(Zel::U32 word0, Zel::U32 word1) {
   char buf[32];
   std::snprintf(buf, sizeof buf, "0x%08x / 0x%08x", word0, word1);
   return buf;
}

ExpectedAttr fromRuntime(Zel::ZelAttr const& a, std::string origin) {
   return {a.name().stdString(),
           a.id(),
           a.type(),
           a.keyType(),
           a.flags().word(0),
           a.flags().word(1),
           a.introspectionFlags().value(),
           std::move(origin)};
}

ExpectedAttr fromRow(AttrRow const& r, std::string origin) {
   return {r.name,   r.id,     descriptorOf(r.type), descriptorOf(r.key),
           r.flags0, r.flags1, r.introspection,      std::move(origin)};
}

// What the queue of `t` must hold: Zel::Entity's queue is the runtime's and taken as it is; the
// rest comes from the documented rows.
std::vector<ExpectedAttr> expectedQueue(TypeRow const& t) {
   std::vector<ExpectedAttr> q;
   if (t.baseIsRuntimeEntity()) {
      for (auto const& a : Zel::Entity::_fwkType()->attributeQ()) {
         q.push_back(fromRuntime(*a, "taken over from Zel::Entity"));
      }
   } else if (t.baseFullName) {
      for (auto e : expectedQueue(documentedType("GeneralStatus"))) {
         e.origin = "taken over from GeneralStatus (" + e.origin + ")";
         q.push_back(std::move(e));
      }
   }
   for (auto const& r : t.own) q.push_back(fromRow(r, std::string("own ") + t.shortName));
   return q;
}

class AttributeTable : public ::testing::TestWithParam<LibraryType> {
protected:
   Zel::ZelType* type() const { return GetParam().fwkType(); }
   TypeRow const& row() const { return *GetParam().row; }
};

TEST_P(AttributeTable, QueueIsTheTakenOverPrefixThenTheOwnRowsInOrder) {
   auto const expected = expectedQueue(row());
   auto const& queue = type()->attributeQ();
   ASSERT_EQ(queue.size(), expected.size());
   for (std::size_t i = 0; i < queue.size(); ++i) {
      auto const& a = *queue[i];
      auto const& e = expected[i];
      SCOPED_TRACE("position " + std::to_string(i) + ": " + e.name + ", " + e.origin);
      EXPECT_EQ(a.name().stdString(), e.name);
      EXPECT_EQ(a.id(), e.id);
      EXPECT_EQ(a.owner(), type());
      EXPECT_EQ(a.type(), e.type);
      EXPECT_EQ(a.keyType(), e.keyType);
      EXPECT_EQ(a.isCollection(), e.keyType != nullptr);
      EXPECT_EQ(flagText(a.flags().word(0), a.flags().word(1)), flagText(e.flags0, e.flags1));
      EXPECT_EQ(a.introspectionFlags().value(), e.introspection);
   }
}

// A derived type must own copies; sharing the base's objects would give them the wrong owner
// for every tool that walks the derived type.
TEST_P(AttributeTable, TakenOverAttributesAreCopiesNotTheBasesObjects) {
   Zel::ZelType const* base = type()->base();
   if (!base) {
      EXPECT_EQ(row().baseFullName, nullptr);
      return;
   }
   auto const& queue = type()->attributeQ();
   auto const& baseQueue = base->attributeQ();
   ASSERT_GE(queue.size(), baseQueue.size());
   for (std::size_t i = 0; i < baseQueue.size(); ++i) {
      SCOPED_TRACE(baseQueue[i]->name().stdString());
      EXPECT_NE(queue[i].ptr(), baseQueue[i].ptr());
      EXPECT_EQ(baseQueue[i]->owner(), base);
   }
}

TEST_P(AttributeTable, TableAnswersEachNameWithItsLastDefinitionInFirstDefinitionOrder) {
   auto const& queue = type()->attributeQ();
   Zel::ZelAttrTable const* table = type()->attrTable();
   ASSERT_NE(table, nullptr);

   std::vector<std::string> firstOrder;
   for (auto const& a : queue) {
      std::string const name = a->name().stdString();
      if (std::find(firstOrder.begin(), firstOrder.end(), name) == firstOrder.end()) {
         firstOrder.push_back(name);
      }
   }
   std::vector<std::string> tableOrder;
   for (auto const& a : *table) tableOrder.push_back(a->name().stdString());
   EXPECT_EQ(tableOrder, firstOrder);

   for (std::string const& name : firstOrder) {
      SCOPED_TRACE(name);
      auto last = std::find_if(queue.rbegin(), queue.rend(),
                               [&](auto const& a) { return a->name().stdString() == name; });
      Zel::Ptr<Zel::ZelAttr> found = table->attr(Zel::Name(name));
      EXPECT_EQ(found.ptr(), last->ptr());
      EXPECT_EQ(table->attrById((*last)->id()).ptr(), last->ptr());
   }
   EXPECT_EQ(table->attr(Zel::Name("noSuchAttribute")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryType, AttributeTable, ::testing::ValuesIn(libraryTypes()),
                         [](auto const& info) { return typeParamName(info.param); });

// The child collections are built by the library, not by the reactor, so their collection
// properties are the library's to set.
TEST(StatusCollections, KnowTheirKeyAndCarryTheInternalIndexFlag) {
   struct Case {
      char const* name;
      Zel::ZelType* member;
      Zel::ZelType* key;
      char const* keyAttrName;
      char const* keyTypeName;
   };
   Case const cases[] = {
       {"intfStatus", Hostwatch::IntfStatus::_fwkType(), Linkos::IntfId::_fwkType(), "intfId",
        "Linkos::IntfId"},
       {"fdbStatus", Hostwatch::FdbStatus::_fwkType(), Bridging::Fid::_fwkType(), "fid",
        "Bridging::Fid"},
   };
   auto* status = Hostwatch::Status::_fwkType();
   for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto a = status->attrTable()->attr(Zel::Name(c.name));
      ASSERT_TRUE(a);
      EXPECT_EQ(a->type(), c.member);
      EXPECT_EQ(a->keyType(), c.key);
      EXPECT_EQ(a->keyAttrName(), Zel::Name(c.keyAttrName));
      EXPECT_EQ(a->keyTypeName(), Zel::Name(c.keyTypeName));
      EXPECT_EQ(a->indexName(), Zel::Name(c.keyAttrName));
      EXPECT_EQ(a->keyArgIndex(), 0u);
      EXPECT_TRUE(
          a->introspectionFlags().has(Zel::ZelAttrIntrospectionFlags::hasInternalIndex_ |
                                      Zel::ZelAttrIntrospectionFlags::isIndependentDomainAttr_));
      // The key is looked up in Status's own table, which has no attribute of that name.
      EXPECT_EQ(status->attrTable()->attr(Zel::Name(c.keyAttrName)), nullptr);
      EXPECT_EQ(a->keyAttr(), nullptr);
      EXPECT_EQ(a->companionAttr(), nullptr);
   }
}

}  // namespace
}  // namespace hwtest
