/*
 * Checks attribute definitions and the table in which a ZelType keeps them. The table finds a
 * ZelAttr by name or by id and iterates in the order the names were first defined. Attributes
 * enter it directly through attrIs or by way of the type's queue, which also keeps superseded
 * announcements. Refused calls are checked for the exception and for leaving the state as it was.
 * The last test copies an attribute from a base type to a derived one.
 */
#include <Zel/Builtin.h>
#include <Zel/Exception.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrIntrospectionFlags.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/DescriptorTestTypes.h"

using namespace Zel;
using ZelTest::newType;

namespace {

// Gives the names in iteration order, so a test checks their positions as well as their presence.
std::vector<std::string> names(ZelAttrTable const& t) {
   std::vector<std::string> r;
   for (auto const& a : t) r.push_back(a->name().stdString());
   return r;
}

TEST(ZelAttrIntrospectionFlags, SixBitsOnlyWithTheFixedErrorText) {
   // 0x3f has all six low bits set and is the largest value accepted; 0x40 is the first one
   // refused.
   for (U32 v : {0x00u, 0x02u, 0x08u, 0x22u, 0x3fu}) {
      EXPECT_EQ(ZelAttrIntrospectionFlags(v).value(), v);
   }
   for (U32 v : {0x40u, 0xffu, 0x80000000u}) {
      try {
         ZelAttrIntrospectionFlags f(v);
         (void)f;
         FAIL() << "accepted " << v;
      } catch (RangeException const& e) {
         EXPECT_EQ(e.message(), "ZelAttrIntrospectionFlags::value > 0x3f not allowed");
      }
   }
   ZelAttrIntrospectionFlags f(ZelAttrIntrospectionFlags::hasInternalIndex_ |
                               ZelAttrIntrospectionFlags::isIndependentDomainAttr_);
   EXPECT_EQ(f.value(), 0x22u);
   EXPECT_TRUE(f.has(ZelAttrIntrospectionFlags::hasInternalIndex_));
   EXPECT_FALSE(f.has(ZelAttrIntrospectionFlags::isFunction_));
   // A refused valueIs must leave the earlier value in place, here 0x22.
   EXPECT_THROW(f.valueIs(0x40), RangeException);
   EXPECT_EQ(f.value(), 0x22u);
}

class ZelAttrTableTest : public ::testing::Test {
protected:
   // Members are initialised in the order they are declared, so owner has to stand above table,
   // which is taken from it. GoogleTest builds the fixture anew for each test, so definitions made
   // in one do not fill the table of the next.
   ZelType* owner = newType("TableOwner");
   ZelAttrTable* table = owner->attrTable();
   ZelType* u32 = Builtin<unsigned int>::_fwkType();
   ZelType* u64 = Builtin<unsigned long long>::_fwkType();
   ZelAttr::AttrFlags const flags{0x00222143, 0x01000400};
};

TEST_F(ZelAttrTableTest, AttrIsMakesAnAttributeFoundByNameAndId) {
   // After the type come the key attribute, the companion attribute, the flags and the id, as the
   // checks below show.
   Ptr<ZelAttr> key = table->attrIs("seq", u32, nullptr, nullptr, {}, 300);
   Ptr<ZelAttr> a = table->attrIs("log", u64, key.ptr(), nullptr, flags, 301);
   EXPECT_EQ(a->name(), "log");
   EXPECT_EQ(a->id(), 301);
   EXPECT_EQ(a->owner(), owner);
   EXPECT_EQ(a->type(), u64);
   EXPECT_EQ(a->flags(), flags);
   EXPECT_EQ(a->keyAttr(), key.ptr());
   EXPECT_EQ(a->companionAttr(), nullptr);
   EXPECT_EQ(table->attr("log"), a);
   EXPECT_EQ(table->attrById(301), a);
   EXPECT_EQ(table->attr("absent"), nullptr);
   EXPECT_EQ(table->attrById(302), nullptr);
   EXPECT_EQ(names(*table), (std::vector<std::string>{"seq", "log"}));
}

TEST_F(ZelAttrTableTest, RedefinitionReplacesInPlaceAndMayMoveTheId) {
   table->attrIs("a", u32, nullptr, nullptr, {}, 1);
   Ptr<ZelAttr> oldB = table->attrIs("b", u32, nullptr, nullptr, {}, 2);
   table->attrIs("c", u32, nullptr, nullptr, {}, 3);
   // Redefining 'b' moves it from id 2 to id 20. The old id has to be released, or attrById(2)
   // would still find the replaced attribute, while the name keeps its second place in the order.
   Ptr<ZelAttr> newB = table->attrIs("b", u64, nullptr, nullptr, flags, 20);
   EXPECT_EQ(names(*table), (std::vector<std::string>{"a", "b", "c"}));
   EXPECT_EQ(table->attr("b"), newB);
   EXPECT_EQ(table->attrById(20), newB);
   EXPECT_EQ(table->attrById(2), nullptr);
   EXPECT_EQ(oldB->name(), "b");  // a handle to the old one stays valid
}

TEST_F(ZelAttrTableTest, IdHeldByAnotherNameIsRefusedAndChangesNothing) {
   Ptr<ZelAttr> a = table->attrIs("a", u32, nullptr, nullptr, {}, 7);
   // Id 7 belongs to 'a', so neither new name may claim it. The id must be checked before the name
   // is entered, or 'b' would be found after the failure.
   EXPECT_THROW(table->attrIs("b", u32, nullptr, nullptr, {}, 7), RangeException);
   EXPECT_THROW(table->attrIs("a2", u32, nullptr, nullptr, {}, 7), RangeException);
   EXPECT_EQ(table->size(), 1u);
   EXPECT_EQ(table->attr("b"), nullptr);
   EXPECT_EQ(table->attrById(7), a);
}

TEST_F(ZelAttrTableTest, AttrDelRemovesNameAndIdAndIgnoresAbsentNames) {
   table->attrIs("a", u32, nullptr, nullptr, {}, 1);
   table->attrIs("b", u32, nullptr, nullptr, {}, 2);
   table->attrDel("a");
   table->attrDel("never");
   EXPECT_EQ(table->attr("a"), nullptr);
   EXPECT_EQ(table->attrById(1), nullptr);
   EXPECT_EQ(names(*table), (std::vector<std::string>{"b"}));
   table->attrIs("a", u32, nullptr, nullptr, {}, 1);  // a new definition goes to the end
   EXPECT_EQ(names(*table), (std::vector<std::string>{"b", "a"}));
}

TEST_F(ZelAttrTableTest, RefusesAttributesOfOtherTypesAndBadDefinitions) {
   ZelType* other = newType("TableOther");
   // This attribute names other as its owner, so neither the table nor the queue of owner may
   // accept it.
   Ptr<ZelAttr> foreign = other->attrTable()->attrIs("x", u32, nullptr, nullptr, {}, 1);
   EXPECT_THROW(table->attrIs(foreign), RangeException);
   EXPECT_THROW(owner->attributeQEnq(foreign), RangeException);
   EXPECT_THROW(table->attrIs(nullptr), RangeException);
   EXPECT_THROW(table->attrIs("", u32, nullptr, nullptr, {}, 2), RangeException);
   EXPECT_THROW(table->attrIs("noType", nullptr, nullptr, nullptr, {}, 3), RangeException);
   EXPECT_EQ(table->size(), 0u);
   // A refused attributeQEnq must take effect in neither place; an attribute left in the queue but
   // absent from the table would make the two disagree.
   EXPECT_TRUE(owner->attributeQ().empty());
}

TEST_F(ZelAttrTableTest, AttributeQueueKeepsEveryAnnouncementAndTheTableTheLatestPerName) {
   // Built directly, these attributes are put in the table by attributeQEnq, not by attrIs.
   Ptr<ZelAttr> first(new ZelAttr(owner, "flag", Builtin<bool>::_fwkType(), 6));
   Ptr<ZelAttr> count(new ZelAttr(owner, "count", u32, 258));
   Ptr<ZelAttr> again(new ZelAttr(owner, "flag", Builtin<bool>::_fwkType(), 6, flags));
   owner->attributeQEnq(first);
   owner->attributeQEnq(count);
   owner->attributeQEnq(again);
   ASSERT_EQ(owner->attributeQ().size(), 3u);
   EXPECT_EQ(owner->attributeQ()[0], first);
   EXPECT_EQ(owner->attributeQ()[2], again);
   // The queue holds three entries but the table two: the second 'flag' replaces the first under
   // the same name and id and keeps its place ahead of 'count'.
   EXPECT_EQ(names(*table), (std::vector<std::string>{"flag", "count"}));
   EXPECT_EQ(table->attr("flag"), again);
   EXPECT_EQ(table->attrById(6), again);
}

TEST(ZelAttr, CopyForADerivedOwnerKeepsEverythingButTheOwner) {
   ZelType* base = newType("CopyBase");
   ZelType* derived = newType("CopyDerived", base);
   ZelType* member = newType("CopyMember");
   ZelType* key = Builtin<unsigned int>::_fwkType();
   Ptr<ZelAttr> keyAttr = base->attrTable()->attrIs("id", key, nullptr, nullptr, {}, 1);
   Ptr<ZelAttr> a = base->attrTable()->attrIs("members", member, keyAttr.ptr(), keyAttr.ptr(),
                                              {0x09a20143, 0x11000400}, 386);
   // These values are not arguments of attrIs, so a copy made only from what attrIs was given
   // would lose them.
   a->keyTypeIs(key);
   a->keyAttrNameIs("id");
   a->keyTypeNameIs("Zel::U32");
   a->indexNameIs("id");
   a->keyArgIndexIs(2);
   a->introspectionFlagsIs(0x22);

   Ptr<ZelAttr> c = a->copyForOwner(derived);
   ASSERT_NE(c, a);
   EXPECT_EQ(c->owner(), derived);
   EXPECT_EQ(a->owner(), base);
   EXPECT_EQ(c->name(), "members");
   EXPECT_EQ(c->id(), 386);
   EXPECT_EQ(c->type(), member);
   EXPECT_EQ(c->flags(), ZelAttr::AttrFlags(0x09a20143, 0x11000400));
   EXPECT_TRUE(c->isCollection());
   EXPECT_EQ(c->keyType(), key);
   EXPECT_EQ(c->keyAttrName(), "id");
   EXPECT_EQ(c->keyTypeName(), "Zel::U32");
   EXPECT_EQ(c->indexName(), "id");
   EXPECT_EQ(c->keyArgIndex(), 2u);
   // The copy points at the same key and companion attributes as the source, which still belong to
   // base; they are not copied for derived.
   EXPECT_EQ(c->keyAttr(), keyAttr.ptr());
   EXPECT_EQ(c->companionAttr(), keyAttr.ptr());
   EXPECT_EQ(c->introspectionFlags().value(), 0x22u);
   // The count belongs to the object and must not be copied with the other fields, or the copy
   // would never be freed. It is checked before attributeQEnq, because the queue then holds the
   // copy as well.
   EXPECT_EQ(c->refCount(), 1u);
   derived->attributeQEnq(c);
   EXPECT_EQ(derived->attrTable()->attr("members"), c);
   // The two tables are separate: the same name and id in derived leaves the entry in base alone.
   EXPECT_EQ(base->attrTable()->attr("members"), a);

   // A new owner has to derive from the attribute's present owner, so an unrelated type is
   // refused.
   EXPECT_THROW(a->copyForOwner(newType("CopyUnrelated")), RangeException);
   EXPECT_THROW(c->copyForOwner(base), RangeException);  // a base does not own a derived's
   EXPECT_THROW(a->copyForOwner(nullptr), RangeException);
}

}  // namespace
