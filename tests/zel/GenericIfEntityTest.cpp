// The runtime's generic interface of an entity whose type has none of its own: the attributes
// every entity has, and a directory's entries by name.
#include <Zel/Builtin.h>
#include <Zel/Dir.h>
#include <Zel/GenericIfEntity.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zel::Ptr;
using Gi = Ptr<Zel::GenericIf>;
using Op = Zel::GenericIf::AttributeOp;

// Makes a key for attributeOp() from its string form. The text carries its own single quotes, as
// in "'b'", which is also how names are printed back.
Gi name(char const* text) {
   return Zel::Builtin<Zel::Name>::_fwkType()->genericIfFromStrep(text, true);
}

// Collects the keys, not the values, from the iterator's current position to the end. The iterator
// is taken by value, so a caller moves in one that it no longer needs.
std::vector<std::string> names(Zel::GenericIf::AttributeIterator it) {
   std::vector<std::string> out;
   for (; it; ++it) out.push_back(it.key()->strRep().stdString());
   return out;
}

TEST(GenericIfEntity, ADirectoryShowsItsEntriesByName) {
   Ptr<Zel::Dir> top = Zel::Dir::dirIs("");
   Ptr<Zel::Dir> b = Zel::Dir::dirIs("b");
   top->entryIs("b", b);
   top->entryIs("a", Zel::Dir::dirIs("a"));
   Gi const gi = Zel::ZelType::genericIf(top.ptr(), false);
   Zel::AttributeId const entry = gi->attributeId("entry");
   EXPECT_EQ(entry, Zel::Dir::entryAttrId);
   EXPECT_EQ(gi->attributeOp({entry, Op::opCount}, nullptr, nullptr)->strRep(), "2");
   EXPECT_EQ(gi->attributeOp({entry, Op::opContains}, name("'b'"), nullptr)->strRep(), "true");
   EXPECT_EQ(gi->attributeOp({entry, Op::opRead}, name("'b'"), nullptr)->wrappedObject(), b.ptr());
   // Reading an absent key gives a null result, while writing under this attribute throws.
   EXPECT_FALSE(gi->attributeOp({entry, Op::opRead}, name("'c'"), nullptr));
   EXPECT_THROW(gi->attributeOp({entry, Op::opWrite}, name("'c'"), nullptr),
                Zel::GenericIfException);

   // The iterator has to survive changes to the directory. It stands on "a" when that entry is
   // deleted and "c" is added, and the next step still reaches "b" and then "c".
   auto it = gi->attributeIteratorConst(entry);
   EXPECT_EQ(it.obj()->strRep(), "a");
   top->entryDel("a");
   top->entryIs("c", Zel::Dir::dirIs("c"));
   ++it;
   EXPECT_EQ(names(std::move(it)), (std::vector<std::string>{"'b'", "'c'"}));
   // The start key need not exist: "bb" falls between "b" and "c", so only "c" is left to visit.
   EXPECT_EQ(names(gi->attributeIteratorKeyConst(entry, name("'bb'"))),
             std::vector<std::string>{"'c'"});
}

TEST(GenericIfEntity, EveryEntityHasItsNameParentAndFlags) {
   Ptr<Zel::Dir> top = Zel::Dir::dirIs("top");
   Ptr<Zel::Dir> sub = Zel::Dir::dirIs("sub");
   top->entryIs("sub", sub);
   // The second argument makes the interface read-only, which is why the write below throws and
   // the clone is const as well.
   Gi const ro = Zel::ZelType::genericIf(sub.ptr(), true);
   EXPECT_EQ(ro->attributeOp({128, Op::opRead}, nullptr, nullptr)->strRep(), "'sub'");
   // The full name joins the parent's name and the entity's own with a slash.
   EXPECT_EQ(ro->attributeOp({130, Op::opRead}, nullptr, nullptr)->strRep(), "'top/sub'");
   EXPECT_EQ(ro->attributeOp({129, Op::opRead}, nullptr, nullptr)->wrappedObject(), top.ptr());
   EXPECT_EQ(ro->attributeOp({6, Op::opRead}, nullptr, nullptr)->strRep(), "false");
   EXPECT_THROW(ro->attributeOp({6, Op::opWrite}, nullptr, nullptr), Zel::GenericIfException);
   EXPECT_TRUE(ro->clone()->isConst());
   Gi const writable = Zel::ZelType::genericIf(sub.ptr(), false);
   bool const yes = true;
   // The new value is passed as a generic interface wrapped around the local `yes`, which must
   // outlive the call.
   writable->attributeOp(
       {6, Op::opWrite}, nullptr,
       Zel::Builtin<bool>::_fwkType()->genericIf(static_cast<void const*>(&yes), true));
   EXPECT_TRUE(sub->isNondestructing());
   // Cleared again so that the directory can go with its last reference instead of staying until
   // the process exits.
   sub->isNondestructingIs(false);
   EXPECT_EQ(ro->valuePtr(Zel::Entity::_fwkType()), static_cast<Zel::Entity*>(sub.ptr()));
   // Attribute 128 holds a single value, so there is nothing to iterate over.
   EXPECT_THROW(ro->attributeIteratorConst(128), Zel::GenericIfException);
}

}  // namespace
