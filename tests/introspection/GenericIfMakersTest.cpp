// The descriptor operations that make generic interfaces: of values, of entities (including a
// null or foreign pointer), of new instances from argument lists, and from text forms; and the
// value generic interfaces of the key and field types, whose text forms read back.
#include <Zel/GenericIfValue.h>
#include <gtest/gtest.h>

#include "introspection/GenericFixture.h"

namespace {

using namespace hwtest;
using Hostwatch::FdbStatus;
using Hostwatch::GeneralStatus;
using Hostwatch::IntfStatus;
using Hostwatch::MacEvent;
using Hostwatch::Status;

// The descriptor is given as a function to call, so it is looked up when a case runs. `printed` is
// kept apart from `text` because reading accepts more forms than printing produces.
struct ValueCase {
   Zel::ZelType* (*type)();
   char const* text;
   char const* printed;
};

// These wrappers give descriptors through one plain function signature that the case tables can
// hold. Mind the difference from the fixture's u32, u64, fid and intf, which take text and make
// values.
Zel::ZelType* boolean() { return Zel::Builtin<bool>::_fwkType(); }
Zel::ZelType* u32Type() { return Zel::Builtin<unsigned int>::_fwkType(); }
Zel::ZelType* u64Type() { return Zel::Builtin<unsigned long long>::_fwkType(); }
Zel::ZelType* seconds() { return Zel::Builtin<double>::_fwkType(); }
Zel::ZelType* string8() { return Zel::Builtin<Zel::String8>::_fwkType(); }
Zel::ZelType* name() { return Zel::Builtin<Zel::Name>::_fwkType(); }
Zel::ZelType* fidType() { return Bridging::Fid::_fwkType(); }
Zel::ZelType* entryType() { return Bridging::_fwkType_EntryType(); }
Zel::ZelType* ethAddr() { return Linkos::EthAddr::_fwkType(); }
Zel::ZelType* intfType() { return Linkos::IntfId::_fwkType(); }

TEST(GenericIfValue, EveryValueTypeReadsItsTextAndPrintsItBack) {
   // Several cases print differently from what they read: double quotes become single, a dotted
   // Ethernet address gets colons, and a bare interface name gets quotes. The entry type 99 stays
   // a number. The U32, U64 and fid rows use the largest value of each type.
   ValueCase const cases[] = {
       {boolean, "true", "true"},
       {boolean, "false", "false"},
       {u32Type, "4294967295", "4294967295"},
       {u64Type, "18446744073709551615", "18446744073709551615"},
       {seconds, "0.1", "0.1"},
       {seconds, "-inf", "-inf"},
       {string8, "'a b\\n'", "'a b\\n'"},
       {name, "\"sw\"", "'sw'"},
       {fidType, "65535", "65535"},
       {entryType, "'peerStatic'", "'peerStatic'"},
       {entryType, "99", "99"},
       {ethAddr, "001c.730a.0b0c", "00:1c:73:0a:0b:0c"},
       {intfType, "Ethernet1", "'Ethernet1'"},
       {intfType, "'eth 0'", "'eth 0'"},
   };
   for (ValueCase const& c : cases) {
      SCOPED_TRACE(c.text);
      Gi const v = c.type()->genericIfFromStrep(c.text, true);
      EXPECT_EQ(v->type(), c.type());
      EXPECT_EQ(v->strRep(), c.printed);
      // Reads the printed form and not the original text, so a form that prints but does not read
      // back is caught. The equality operation is called on the value itself, with 0 for the
      // attribute and the other value in the key's place.
      Gi const again = c.type()->genericIfFromStrep(v->strRep(), true);
      Gi const same = again->attributeOp({0, Op::opEqual}, v, nullptr);
      EXPECT_EQ(same->strRep(), "true");
      EXPECT_EQ(v->clone()->strRep(), c.printed);
   }
}

TEST(GenericIfValue, TextThatDoesNotReadIsRefusedWithAClearError) {
   struct Bad {
      Zel::ZelType* (*type)();
      char const* text;
      char const* message;
   };
   // The rows mix whole messages with mere parts, as the check is for containment. 4294967296 is
   // one more than a U32 holds and must be refused, not wrapped to 0; a trailing space after an
   // interface name is junk at column 9 and not trimmed.
   Bad const cases[] = {
       {u32Type, "42x", "junk at column 2 deserializing 42x"},
       {u32Type, "4294967296", "integer out of range: 4294967296 (at most 4294967295)"},
       {boolean, "yes", "expected true or false, found 'yes'"},
       {fidType, "70000", "forwarding database id out of range"},
       {intfType, "Ethernet1 ", "junk at column 9 deserializing Ethernet1 "},
       {ethAddr, "00:1c", "Ethernet address"},
       {entryType, "'nosuch'", "nosuch"},
   };
   for (Bad const& c : cases) {
      SCOPED_TRACE(c.text);
      try {
         c.type()->genericIfFromStrep(c.text, true);
         // Adds a failure without throwing, so the loop goes on to the remaining cases and the
         // handler below does not see it.
         ADD_FAILURE() << "accepted";
      } catch (Zel::RangeException const& e) {
         EXPECT_NE(e.message().view().find(c.message), std::string_view::npos) << e.message();
      }
   }
}

TEST(GenericIfValue, TypesWithoutATextFormSayWhich) {
   try {
      Zel::GenericIf::List::_fwkType()->genericIfFromStrep("x", true);
      ADD_FAILURE();
   } catch (Zel::RangeException const& e) {
      EXPECT_EQ(e.message(), "type Zel::GenericIf::List_ has no text form to read");
   }
}

TEST(GenericIfMakers, AMacEventIsBuiltFromItsSevenFieldsInOrder) {
   MacEvent const e = event(3.25, 4, "Ethernet7");
   // Makes a fresh set of arguments on each call, so each variation below can spoil one without
   // affecting the next. The values match those that event() gives for 3.25, 4 and Ethernet7,
   // including an empty old interface and an unknown old entry type.
   auto fields = [&] {
      return std::vector<Gi>{
          val(seconds(), "3.25"),       val(fidType(), "4"),   val(ethAddr(), "02:00:00:00:00:01"),
          val(intfType(), "Ethernet7"), val(intfType(), "''"), val(entryType(), "'learnedDynamic'"),
          val(entryType(), "'unknown'")};
   };
   // Wraps the arguments in the list that the descriptor expects and turns the result or the error
   // into text. Null elements are passed on as they are, which the case with holes relies on.
   auto build = [&](std::vector<Gi> const& args) {
      Ptr<Zel::GenericIf::List> l = Zel::GenericIf::List::listIs();
      for (Gi const& a : args) l->elementAppend(a);
      return outcome([&] { return MacEvent::_fwkType()->genericIf(l.ptr(), true); });
   };
   EXPECT_EQ(build(fields()), Hostwatch::valueToStrep(e).stdString());
   std::vector<Gi> missing = fields();
   // Leaves time, fid, address, intf and oldIntf, so etype is the first argument found missing and
   // the one named in the error.
   missing.resize(5);
   EXPECT_EQ(build(missing), "error type etype");
   std::vector<Gi> holes = fields();
   // With both the fid and the old interface null, the error names the earlier one. A null element
   // counts as a missing argument.
   holes[1] = nullptr;
   holes[4] = nullptr;
   EXPECT_EQ(build(holes), "error type fid");
   std::vector<Gi> wrong = fields();
   // For an argument of the wrong type the error names the type that was given, U32, and not the
   // argument it was given for.
   wrong[2] = val(u32Type(), "1");
   EXPECT_EQ(build(wrong), "error type U32");
   std::vector<Gi> extra = fields();
   extra.push_back(val(u32Type(), "1"));
   EXPECT_EQ(build(extra), "error unknownArg MacEvent");
   // The constructor arguments must come in a list, even when there is one value to pass. Here the
   // error names the list type that was expected.
   EXPECT_EQ(outcome([&] { return MacEvent::_fwkType()->genericIf(fid("1").ptr(), true); }),
             "error type Zel::GenericIf::List_");
}

TEST(GenericIfMakers, EntitiesBuiltFromArgumentsAreNewAndWritable) {
   // The true asks for a const interface, yet the result is writable: the flag does not apply to
   // an instance that the call itself has just made. The write to 258 further down would raise an
   // error, and so fail the test, if it did.
   Gi const intfIf = IntfStatus::_fwkType()->genericIf(list({intf("Ethernet9")}).ptr(), true);
   EXPECT_FALSE(intfIf->isConst());
   EXPECT_EQ(intfIf->type(), IntfStatus::_fwkType());
   // Reads the key attribute to show that the constructor argument reached the new entity.
   EXPECT_EQ(intfIf->attributeOp({386, Op::opRead}, nullptr, nullptr)->strRep(), "'Ethernet9'");
   intfIf->attributeOp({258, Op::opWrite}, nullptr, u32("3"));

   Gi const status = Status::_fwkType()->genericIf(
       list({Zel::Builtin<Zel::Name>::_fwkType()->genericIfFromStrep("'made'", true)}).ptr(), true);
   EXPECT_FALSE(status->isConst());
   EXPECT_EQ(status->attributeOp({128, Op::opRead}, nullptr, nullptr)->strRep(), "'made'");

   // The same rules hold as for the value type: a surplus argument is reported under the short
   // name of the type being built, a missing one under its own name, and a wrong one under the
   // type it has.
   EXPECT_EQ(outcome([&] {
                return IntfStatus::_fwkType()->genericIf(list({intf("a"), intf("b")}).ptr(), true);
             }),
             "error unknownArg IntfStatus");
   EXPECT_EQ(outcome([&] { return Status::_fwkType()->genericIf(list({}).ptr(), true); }),
             "error type name");
   EXPECT_EQ(outcome([&] { return Status::_fwkType()->genericIf(list({u32("1")}).ptr(), true); }),
             "error type U32");
   // FdbStatus is made by its root only.
   EXPECT_THROW(FdbStatus::_fwkType()->genericIf(list({fid("1")}).ptr(), true),
                Zel::RangeException);
}

TEST(GenericIfMakers, ANullOrForeignEntityGivesAGenericInterfaceThatRefusesEverything) {
   StatusTree t;
   // Three ways to get an interface with no entity: a null pointer, a child given to the root's
   // type, and a root given to a child's type. The pointer's real type is checked, so a mismatch
   // ends up as null and is not wrapped as something it is not.
   for (Gi const& gi : {Status::_fwkType()->genericIf_(nullptr, false),
                        Status::_fwkType()->genericIf_(t.eth1.ptr(), false),
                        IntfStatus::_fwkType()->genericIf_(t.sw.ptr(), false)}) {
      ASSERT_TRUE(gi);
      EXPECT_EQ(gi->wrappedObject(), nullptr);
      EXPECT_EQ(gi->strRep(), "null");
      // The lack of an entity is reported ahead of other complaints: the write, the read, the
      // iterator and the value access all give this same error, with the full name of the
      // interface's type.
      std::string const why = "error nullEntity " + gi->type()->fullName().stdString();
      EXPECT_EQ(outcome([&] {
                   return gi->attributeOp({258, Op::opWrite}, nullptr, u32("1"));
                }),
                why);
      EXPECT_EQ(outcome([&] { return gi->attributeOp({386, Op::opRead}, nullptr, nullptr); }), why);
      EXPECT_EQ(outcome([&] {
                   gi->attributeIteratorConst(276);
                   return Gi();
                }),
                why);
      EXPECT_EQ(outcome([&] {
                   gi->valuePtr(gi->type());
                   return Gi();
                }),
                why);
      // Cloning is still allowed, and the clone has no entity either.
      EXPECT_EQ(gi->clone()->wrappedObject(), nullptr);
      // It follows nothing, so it hears nothing.
      t.sw->learnedDynamicMacsInc(1);
   }
   // A GeneralStatus generic interface takes any status.
   EXPECT_EQ(GeneralStatus::_fwkType()->genericIf_(t.fid2.ptr(), true)->wrappedObject(),
             t.fid2.ptr());
}

TEST(GenericIfMakers, TextFormsMakeGenericInterfacesOfWhatTheyName) {
   StatusTree t;
   EXPECT_EQ(Status::_fwkType()->genericIfFromStrep("sw", true)->wrappedObject(), t.sw.ptr());
   EXPECT_EQ(GeneralStatus::_fwkType()
                 ->genericIfFromStrep("sw/intfStatus/Ethernet1", true)
                 ->wrappedObject(),
             t.eth1.ptr());
   EXPECT_EQ(FdbStatus::_fwkType()->genericIfFromStrep("sw/fdbStatus/2", false)->wrappedObject(),
             t.fid2.ptr());
   // The text null gives a real generic interface that wraps no entity, not a null Gi, so the
   // result can be followed without a check.
   EXPECT_EQ(IntfStatus::_fwkType()->genericIfFromStrep("null", false)->wrappedObject(), nullptr);
   EXPECT_THROW(FdbStatus::_fwkType()->genericIfFromStrep("sw", true), Zel::RangeException);
   // A tool that knows no status type reads any reference through the runtime's entity type,
   // and gets the generic interface of the entity's own type.
   Gi const any = Zel::Entity::_fwkType()->genericIfFromStrep("sw/fdbStatus/2", true);
   EXPECT_EQ(any->type(), FdbStatus::_fwkType());
   EXPECT_EQ(any->wrappedObject(), t.fid2.ptr());
   EXPECT_EQ(Zel::Entity::_fwkType()->genericIfFromStrep("null", true)->wrappedObject(), nullptr);

   MacEvent const e = event(2, 3, "Ethernet4");
   Gi const ev = MacEvent::_fwkType()->genericIfFromStrep(Hostwatch::valueToStrep(e), true);
   // valuePtr() is asked for the event's own type, and the cast relies on that type being the one
   // named. The whole event is compared, so a field lost in the text form would show.
   EXPECT_EQ(*static_cast<MacEvent const*>(ev->valuePtr(MacEvent::_fwkType())), e);
   EXPECT_THROW(MacEvent::_fwkType()->genericIfFromStrep(Hostwatch::valueToStrep(e) + "x", true),
                Zel::RangeException);
}

TEST(GenericIfMakers, ACloneIsAnotherGenericInterfaceOfTheSameObject) {
   StatusTree t;
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   Gi const copy = gi->clone();
   // The clone is a separate interface object, but both refer to the one status: entities are
   // shared, not copied. The const flag carries over, so cloning is no way to gain write access.
   EXPECT_NE(copy, gi);
   EXPECT_EQ(copy->wrappedObject(), t.sw.ptr());
   EXPECT_TRUE(copy->isConst());
   EXPECT_EQ(copy->type(), Status::_fwkType());
   Gi const ev = macEvent(event(1, 1, "x"));
   Gi const evCopy = ev->clone();
   // For a value type the clone holds its own copy of the event, at another address but with equal
   // contents, in contrast to the entity above.
   EXPECT_NE(evCopy->valuePtr(MacEvent::_fwkType()), ev->valuePtr(MacEvent::_fwkType()));
   EXPECT_EQ(evCopy->strRep(), ev->strRep());
}

}  // namespace
