// Entity references in text: what they print as, that they parse back to the same live entity,
// the strict whole-string rule with its column, the type check, and the clear refusal of text
// that names nothing.
#include <Hostwatch/EntityRef.h>
#include <Linkos/IntfNameTable.h>
#include <gtest/gtest.h>

#include "introspection/GenericFixture.h"

namespace {

using namespace hwtest;
using Hostwatch::FdbStatus;
using Hostwatch::GeneralStatus;
using Hostwatch::IntfStatus;
using Hostwatch::Status;

// Passes the base type, not the entity's own, as the pointer's static type, so one helper serves
// the root, both kinds of child and null alike.
std::string printed(Zel::Entity const* e) {
   return Zel::valueToStrepOfRawPtr(e, typeid(Zel::Entity)).stdString();
}

// The message of the RangeException that `f` raises, or "" if it raises none.
template <class F>
std::string rangeError(F const& f) {
   // Only a RangeException is turned into text; another exception leaves the helper and fails the
   // test. Since each expected message is non-empty, the "" of a call that raised nothing cannot
   // match by accident.
   try {
      f();
   } catch (Zel::RangeException const& e) {
      return e.message().stdString();
   }
   return "";
}

// Checks both directions for each entity. The names are picked for the quoting rule: a space or a
// slash inside a key forces quotes, since a bare slash would end the name, while the hyphen in
// core-1 stays bare. A root called null must print as 'null', because the bare word stands for no
// entity.
TEST(EntityRef, EveryEntityPrintsAsItsPlaceAndParsesBackToItself) {
   StatusTree t;
   Ptr<IntfStatus> spaced = t.sw->intfStatusIs(Linkos::IntfId(Zel::String8("eth 0")));
   Ptr<IntfStatus> slashed = t.sw->intfStatusIs(Linkos::IntfId(Zel::String8("a/b:1")));
   // A directory inside the reference directory adds a leading step to the path, so the status in
   // it prints as peer/core-1 and its child as peer/core-1/fdbStatus/4094.
   Ptr<Zel::Dir> peer = Zel::Dir::dirIs("peer");
   t.dir->entryIs("peer", peer);
   Ptr<Status> remote = Hostwatch::statusFactory("core-1");
   peer->entryIs("core-1", remote);
   Ptr<FdbStatus> remoteFid = remote->fdbStatusIs(Bridging::Fid(4094));
   Ptr<Status> nullNamed = Hostwatch::statusFactory("null");
   t.dir->entryIs("null", nullNamed);

   struct Case {
      Zel::Entity* entity;
      char const* text;
   };
   Case const cases[] = {
       {t.sw.ptr(), "sw"},
       {t.eth1.ptr(), "sw/intfStatus/Ethernet1"},
       {t.fid2.ptr(), "sw/fdbStatus/2"},
       {spaced.ptr(), "sw/intfStatus/'eth 0'"},
       {slashed.ptr(), "sw/intfStatus/'a/b:1'"},
       {remote.ptr(), "peer/core-1"},
       {remoteFid.ptr(), "peer/core-1/fdbStatus/4094"},
       {nullNamed.ptr(), "'null'"},
   };
   for (Case const& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(printed(c.entity), c.text);
      // Compares addresses, so an equal-looking copy would not pass. GeneralStatus is the common
      // base of the three status types, which lets one call read all the cases; the checks after
      // the loop read references as their exact types.
      EXPECT_EQ(Zel::strepToValue<Ptr<GeneralStatus>>(c.text).ptr(), c.entity);
      // The generic interface prints the same.
      EXPECT_EQ(Zel::ZelType::genericIf(c.entity, true)->strRep(), c.text);
   }
   EXPECT_EQ(Zel::strepToValue<Ptr<FdbStatus>>("sw/fdbStatus/2"), t.fid2);
   EXPECT_EQ(Zel::strepToValue<Ptr<IntfStatus>>("sw/intfStatus/Ethernet1"), t.eth1);
   EXPECT_EQ(Zel::strepToValue<Ptr<Status>>("sw"), t.sw);
   // Keys may be written quoted where bare would do.
   EXPECT_EQ(Zel::strepToValue<Ptr<IntfStatus>>("sw/intfStatus/'Ethernet1'"), t.eth1);
   // The root's name may be quoted too, and still finds the same entity.
   EXPECT_EQ(Zel::strepToValue<Ptr<Status>>("'sw'"), t.sw);
}

// The word null reads as an empty pointer whatever type is asked for. The tree is set up first, so
// a reference directory exists and the result does not come from a missing one.
TEST(EntityRef, NullIsItsOwnFormForEveryType) {
   StatusTree t;
   EXPECT_EQ(printed(nullptr), "null");
   EXPECT_FALSE(Zel::strepToValue<Ptr<GeneralStatus>>("null"));
   EXPECT_FALSE(Zel::strepToValue<Ptr<Status>>("null"));
   EXPECT_FALSE(Zel::strepToValue<Ptr<FdbStatus>>("null"));
   EXPECT_FALSE(Zel::strepToValue<Ptr<IntfStatus>>("null"));
}

TEST(EntityRef, AnythingAfterTheReferenceIsJunkAtItsColumn) {
   StatusTree t;
   struct Case {
      char const* text;
      long long column;
   };
   // Columns count from 0 at the start of the text. In "sw/fdbStatus/2 x" the reference fills
   // columns 0 to 13, so the space at 14 is the junk. Leading space is skipped but still counted:
   // in " sw\n" the newline is at 3. Trailing space gets no such leniency, and null ends the
   // reference, so the slash in "null/sw" is junk at 4.
   Case const cases[] = {
       {"sw ", 2},
       {"sw)", 2},
       {"sw,", 2},
       {"sw\"", 2},
       {"sw/fdbStatus/2 x", 14},
       {"sw/fdbStatus/2;", 14},
       {"sw/intfStatus/'eth1'x", 20},
       {"null/sw", 4},
       {"null ", 4},
       {" sw\n", 3},
   };
   // The quoted case needs this interface to exist. Without it the look-up would fail with a
   // different message before the trailing x at column 20 was reached.
   t.sw->intfStatusIs(Linkos::IntfId(Zel::String8("eth1")));
   for (Case const& c : cases) {
      SCOPED_TRACE(c.text);
      try {
         Zel::strepToValue<Ptr<GeneralStatus>>(c.text);
         ADD_FAILURE() << "accepted";
      } catch (Zel::RangeException const& e) {
         EXPECT_EQ(e.message(),
                   Zel::format("junk at column %lld deserializing %s", c.column, c.text));
         EXPECT_TRUE(e.ids().has(Zel::Exception::deserializeJunkId));
         EXPECT_TRUE(e.recoverable());
      }
   }
}

TEST(EntityRef, AReferenceToAStatusIsAGeneralStatusButNoFdbStatus) {
   StatusTree t;
   EXPECT_EQ(Zel::strepToValue<Ptr<GeneralStatus>>("sw").ptr(), t.sw.ptr());
   // The message gives the entity's actual type as well as the wanted one, so a reader can tell a
   // wrong type from a wrong name.
   EXPECT_EQ(rangeError([] { Zel::strepToValue<Ptr<FdbStatus>>("sw"); }),
             "cannot convert 'sw' (a Hostwatch::Status) to Hostwatch::FdbStatus");
   EXPECT_EQ(rangeError([] { Zel::strepToValue<Ptr<Status>>("sw/intfStatus/Ethernet1"); }),
             "cannot convert 'sw/intfStatus/Ethernet1' (a Hostwatch::IntfStatus) to "
             "Hostwatch::Status");
   // A refused reference consumes nothing.
   Zel::String8 const text("sw rest");
   // Reading from a sequence takes a reference off the front and leaves the rest, unlike
   // strepToValue, which wants the whole text. After the refusal the iterator is still at the
   // start, so the same text can be tried as another type; success then moves it by 2, past "sw"
   // and up to " rest".
   Zel::String8::IteratorConst it = text.begin();
   EXPECT_THROW(Zel::sequenceToValue<Ptr<FdbStatus>>(it, text.end()), Zel::RangeException);
   EXPECT_EQ(it, text.begin());
   EXPECT_EQ(Zel::sequenceToValue<Ptr<Status>>(it, text.end()), t.sw);
   EXPECT_EQ(it - text.begin(), 2);
}

TEST(EntityRef, TextThatNamesNothingIsRefusedAndNamed) {
   StatusTree t;
   struct Case {
      char const* text;
      char const* message;
   };
   // Each message is looked for as a part of the full one, so some rows give only its telling end.
   // The quoted reference stops at the step that failed: "sw/nosuch/1" is reported as 'sw/nosuch'.
   // An attribute that is no collection, such as version, is refused like an unknown one. 70000
   // exceeds the 16-bit id, and a fid key may not be quoted, though an interface key may.
   Case const cases[] = {
       {"", "expected an entity reference, found end of text"},
       {"/sw", "expected an entity reference, found '/sw'"},
       {"nosuch", "entity reference 'nosuch': no root nosuch"},
       {"sw/", "entity reference 'sw/': expected a name after '/', found end of text"},
       {"sw/intfStatus",
        "entity reference 'sw/intfStatus': expected '/' and a key after intfStatus"},
       {"sw/intfStatus/", "entity reference 'sw/intfStatus/': expected a key of intfStatus"},
       {"sw/nosuch/1",
        "entity reference 'sw/nosuch': Hostwatch::Status has no collection 'nosuch'"},
       {"sw/version/1", "Hostwatch::Status has no collection 'version'"},
       {"sw/fdbStatus/99", "entity reference 'sw/fdbStatus/99': no fdbStatus 99"},
       {"sw/fdbStatus/x", "entity reference 'sw/fdbStatus/x': bad key 'x' of fdbStatus"},
       {"sw/fdbStatus/70000", "bad key '70000' of fdbStatus: forwarding database id out of range"},
       {"sw/fdbStatus/'2'", "bad key '\\'2\\'' of fdbStatus"},
       {"sw/intfStatus/Ethernet2", "no intfStatus Ethernet2"},
       {"sw/intfStatus/NeverNamedAnywhere7", "no intfStatus NeverNamedAnywhere7"},
       {"sw/fdbStatus/2/x", "FdbStatus has no collection 'x'"},
       {"'sw", "unterminated string"},
   };
   for (Case const& c : cases) {
      SCOPED_TRACE(c.text);
      // Taken afresh for each case, to show that a failed look-up does not create the child it was
      // asked for.
      std::string const before = t.dump();
      // A typo takes no room in the table of interface names.
      Zel::U32 const names = Linkos::IntfNameTable::processTable().size();
      std::string const why = rangeError([&] { Zel::strepToValue<Ptr<GeneralStatus>>(c.text); });
      EXPECT_NE(why.find(c.message), std::string::npos) << why;
      EXPECT_EQ(t.dump(), before);
      EXPECT_EQ(Linkos::IntfNameTable::processTable().size(), names);
      // The position stays where it was.
      Zel::String8 const text(c.text);
      Zel::String8::IteratorConst it = text.begin();
      EXPECT_THROW(Zel::sequenceToValueOfPtr(it, text.end(), nullptr), Zel::RangeException);
      EXPECT_EQ(it, text.begin());
   }
}

TEST(EntityRef, ReferencesResolveUnderTheirDirectory) {
   StatusTree t;
   // Under a context of its own, the reference directory is not asked.
   Ptr<Zel::Dir> other = Zel::Dir::dirIs("");
   // Has the same name as the fixture's root, so the result shows which directory was searched:
   // sw2 comes from the context, t.sw would come from the reference directory.
   Ptr<Status> sw2 = Hostwatch::statusFactory("sw");
   other->entryIs("sw", sw2);
   Zel::String8 const text("sw");
   Zel::String8::IteratorConst it = text.begin();
   EXPECT_EQ(Zel::sequenceToValueOfPtr(it, text.end(), other.ptr()).ptr(), sw2.ptr());
   // The successful read moved the iterator to the end, so it must go back before the next try. A
   // status is no directory to find a root in, hence the refusal.
   it = text.begin();
   EXPECT_THROW(Zel::sequenceToValueOfPtr(it, text.end(), sw2.ptr()), Zel::RangeException);

   // A reference directory that is gone finds nothing, clearly.
   Zel::entityRefDirIs(nullptr);
   EXPECT_EQ(rangeError([] { Zel::strepToValue<Ptr<Status>>("sw"); }),
             "entity reference 'sw': no reference directory is set to find its root in");
   {
      // Setting the reference directory does not keep it alive. Once the last Ptr goes at the end
      // of this block, entityRefDir() gives null and look-ups fail as if none were set.
      Ptr<Zel::Dir> brief = Zel::Dir::dirIs("");
      Zel::entityRefDirIs(brief.ptr());
   }
   EXPECT_FALSE(Zel::entityRefDir());
   EXPECT_THROW(Zel::strepToValue<Ptr<Status>>("sw"), Zel::RangeException);

   // An entity in no directory prints as the path from its top; a child that left its root is
   // a reference of its own.
   Zel::entityRefDirIs(t.dir.ptr());
   Ptr<Status> loose = Hostwatch::statusFactory("loose");
   EXPECT_EQ(printed(loose->fdbStatusIs(Bridging::Fid(7)).ptr()), "loose/fdbStatus/7");
   // The returned Ptr keeps the removed child alive, but it has lost its parent and so prints as
   // its bare key. Its old path no longer resolves, although the object still exists.
   Ptr<FdbStatus> gone = t.sw->fdbStatusDel(Bridging::Fid(2));
   EXPECT_EQ(printed(gone.ptr()), "2");
   EXPECT_THROW(Zel::strepToValue<Ptr<FdbStatus>>("sw/fdbStatus/2"), Zel::RangeException);
}

}  // namespace
