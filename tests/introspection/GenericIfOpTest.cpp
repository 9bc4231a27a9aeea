// The attribute operations of the five generic interfaces, as one table of (target, const flag,
// attribute, op, index, value) against the result's text or the error's kind and the name it
// carries. Every row runs on a fresh tree; a row that fails must leave the tree as it was (no
// value written, no member made), which the table checks too.
#include <gtest/gtest.h>

#include <functional>

#include "introspection/GenericFixture.h"

namespace {

using namespace hwtest;
using Hostwatch::FdbStatus;
using Hostwatch::GeneralStatus;
using Hostwatch::IntfStatus;
using Hostwatch::MacEvent;
using Hostwatch::Status;

// Selects which factory genericIfOf calls and which object it wraps. nullEntity is not a sixth
// type: it asks Status's factory to wrap a pointer to an FdbStatus, which gives an interface that
// exists but has no entity behind it.
enum class Target { status, general, fdb, intf, event, nullEntity };

// index and value are functions, not ready-made interfaces, so the operands are made anew inside
// the loop once that row's tree stands, and building the table itself needs no tree.
struct Row {
   Target target;
   bool isConst;
   // Resolved within the target's type, so 386 is intfStatus on Status but fid on FdbStatus. The
   // operator rows use id 0, as they act on the value as a whole.
   Zel::AttributeId id;
   Op::OpId op;
   // The key for the collection attributes, and the other operand for opEqual and opNotEqual. A
   // stored scalar takes no index, so giving one yields badIndex.
   std::function<Gi()> index;
   // What a write stores. For the child collections this is a list of constructor arguments, such
   // as list({fid("3")}), and the index stays empty because the key is in the list.
   std::function<Gi()> value;
   // Must match exactly. The name in a type error depends on the cause: a u64 given to attribute
   // 258 reads "error type U64", the type that came, while no value at all reads "error type
   // learnedDynamicMacs", the operand that was wanted. A child collection written with something
   // other than a list names the list type in both cases.
   std::string expected;
};

// The tree's entities come from t, so the caller keeps t alive while it uses the result. isConst
// goes to the factory unchanged, which lets the same entity serve both the rw and the ro rows.
Gi genericIfOf(StatusTree& t, Target target, bool isConst) {
   switch (target) {
      case Target::status:
         return Status::_fwkType()->genericIf_(t.sw.ptr(), isConst);
      case Target::general: {
         // A plain GeneralStatus, kept alive by its generic interface.
         Ptr<GeneralStatus> g(new GeneralStatus("gs"));
         g->learnedDynamicMacsIs(7);
         return GeneralStatus::_fwkType()->genericIf_(g.ptr(), isConst);
      }
      case Target::fdb:
         return FdbStatus::_fwkType()->genericIf_(t.fid2.ptr(), isConst);
      case Target::intf:
         return IntfStatus::_fwkType()->genericIf_(t.eth1.ptr(), isConst);
      // MacEvent is a value type, so it goes through genericIf with an untyped pointer instead of
      // genericIf_, which the four entity types use.
      case Target::event: {
         MacEvent const e = event(1.5, 2, "Ethernet1");
         return MacEvent::_fwkType()->genericIf(static_cast<void const*>(&e), isConst);
      }
      case Target::nullEntity:
         // A foreign pointer: an FdbStatus is no Status.
         return Status::_fwkType()->genericIf_(t.fid2.ptr(), isConst);
   }
   // Reached only for a Target outside the enumerators; the ASSERT_TRUE in the table test then
   // stops on the null.
   return nullptr;
}

// Stands for an operand that is not given. It must still be a callable function that yields an
// empty Gi, because the loop calls index and value for every row, and calling an empty
// std::function would throw.
std::function<Gi()> none() {
   return [] { return Gi(); };
}
// Returns f unchanged. It marks a given operand in the table, as the counterpart of none(), and
// turns the lambda into the std::function type that the row holds.
std::function<Gi()> of(std::function<Gi()> f) { return f; }

// Names for the isConst column, hence rw is false and ro is true.
constexpr bool rw = false, ro = true;
// Short names for the op column. modCount has no row in the table; the test of writes uses it,
// where the count is compared with an earlier one.
constexpr Op::OpId read = Op::opRead, count = Op::opCount, modCount = Op::opModificationCount,
                   contains = Op::opContains, write = Op::opWrite, del = Op::opDelete;

// The text is made by the library's own conversion, so the table need not repeat its format. This
// is the event the tree's log holds under key 1.
std::string const event1 = Hostwatch::valueToStrep(event(1.5, 2, "Ethernet1")).stdString();
// The event that ev5 carries and that the writes store under key 5.
std::string const event5 = Hostwatch::valueToStrep(event(5, 2, "Ethernet1")).stdString();

// The columns follow the order of Row. Some rows are wrong in two ways at once and so fix the
// order of the checks. Attribute 999 is unknown, yet writing it through a const interface reports
// the const error, so constness is checked before the id is looked up. Attribute 280 written with
// an index and no value reports badIndex, so the index is checked before the value. Such rows lose
// their point if one of the two errors is taken out.
std::vector<Row> rows() {
   // Shared by the rows that write to the log; each call makes a new interface.
   auto ev5 = [] { return macEvent(event(5, 2, "Ethernet1")); };
   return {
       // Stored scalars: read, write, and the index and type checks.
       {Target::status, rw, 258, read, none(), none(), "7"},
       {Target::status, ro, 258, read, none(), none(), "7"},
       {Target::status, rw, 258, write, none(), of([] { return u32("9"); }), "null"},
       {Target::status, rw, 258, write, none(), none(), "error type learnedDynamicMacs"},
       {Target::status, rw, 258, write, none(), of([] { return u64("9"); }), "error type U64"},
       {Target::status, rw, 258, read, of([] { return u32("1"); }), none(),
        "error badIndex learnedDynamicMacs"},
       {Target::status, rw, 258, count, none(), none(), "error opNotSupported learnedDynamicMacs"},
       {Target::status, rw, 258, del, none(), none(), "error opNotSupported learnedDynamicMacs"},
       {Target::status, rw, 280, read, none(), none(), "12"},
       {Target::status, rw, 280, write, none(), of([] { return u64("13"); }), "null"},
       {Target::status, rw, 272, write, none(), of([] { return u64("18446744073709551615"); }),
        "null"},
       // The const check comes before the index and the value.
       {Target::status, ro, 280, write, of([] { return u32("1"); }), none(),
        "error constant attempting to modify a const instance"},
       {Target::status, rw, 280, write, of([] { return u32("1"); }), none(),
        "error badIndex version"},
       {Target::general, ro, 999, write, none(), none(),
        "error constant attempting to modify a const instance"},
       // The constant logMax.
       {Target::status, rw, 279, read, none(), none(), "4"},
       {Target::general, rw, 279, read, none(), none(), "4"},
       {Target::fdb, rw, 279, read, none(), none(), "4"},
       {Target::status, rw, 279, write, none(), of([] { return u32("5"); }),
        "error opNotSupported logMax"},
       {Target::status, rw, 279, read, of([] { return u32("1"); }), none(),
        "error badIndex logMax"},
       // The event log.
       {Target::status, rw, 276, read, of([] { return u32("1"); }), none(), event1},
       {Target::status, rw, 276, read, none(), none(), "error type zel_index"},
       {Target::status, rw, 276, read, of([] { return fid("1"); }), none(), "error type Fid"},
       {Target::status, rw, 276, count, none(), none(), "2"},
       {Target::status, rw, 276, contains, of([] { return u32("2"); }), none(), "true"},
       {Target::status, rw, 276, contains, of([] { return u32("9"); }), none(), "false"},
       {Target::status, rw, 276, contains, none(), none(), "error type zel_index"},
       {Target::status, rw, 276, write, of([] { return u32("5"); }), of(ev5), "null"},
       {Target::status, rw, 276, write, none(), of(ev5), "error type zel_index"},
       {Target::status, rw, 276, write, of([] { return u32("5"); }), none(),
        "error type macEventLog"},
       {Target::status, rw, 276, write, of([] { return u32("5"); }), of([] { return u32("5"); }),
        "error type U32"},
       {Target::status, ro, 276, write, of([] { return u32("5"); }), of(ev5),
        "error constant attempting to modify a const instance"},
       {Target::status, rw, 276, del, of([] { return u32("1"); }), none(), event1},
       {Target::status, ro, 276, del, of([] { return u32("1"); }), none(),
        "error constant attempting to modify a const instance"},
       {Target::status, rw, 276, Op::opEqual, none(), none(), "error opNotSupported macEventLog"},
       {Target::intf, rw, 276, count, none(), none(), "0"},
       // The child collections of Status.
       {Target::status, rw, 387, read, of([] { return fid("2"); }), none(), "sw/fdbStatus/2"},
       {Target::status, rw, 387, read, of([] { return fid("9"); }), none(), "null"},
       {Target::status, rw, 387, read, none(), none(), "error type fid"},
       {Target::status, rw, 387, read, of([] { return u32("2"); }), none(), "error type U32"},
       {Target::status, rw, 387, count, none(), none(), "1"},
       {Target::status, rw, 387, contains, of([] { return fid("2"); }), none(), "true"},
       {Target::status, rw, 387, write, none(), of([] { return list({fid("3")}); }),
        "sw/fdbStatus/3"},
       {Target::status, rw, 387, write, none(), of([] { return list({fid("2")}); }),
        "sw/fdbStatus/2"},
       {Target::status, rw, 387, write, none(), of([] {
           // One element too many: an FdbStatus is made from a single key, so two give unknownArg
           // with the name of the collection. An empty list is a different case, a type error that
           // names the missing argument fid.
           return list({fid("3"), fid("4")});
        }),
        "error unknownArg fdbStatus"},
       {Target::status, rw, 387, write, none(), of([] { return list({}); }), "error type fid"},
       {Target::status, rw, 387, write, none(), of([] { return list({Gi()}); }), "error type fid"},
       {Target::status, rw, 387, write, none(), of([] { return list({u32("3")}); }),
        "error type U32"},
       {Target::status, rw, 387, write, none(), of([] { return fid("3"); }),
        "error type Zel::GenericIf::List_"},
       {Target::status, rw, 387, write, none(), none(), "error type Zel::GenericIf::List_"},
       {Target::status, rw, 387, write, of([] { return fid("3"); }),
        of([] { return list({fid("3")}); }), "error badIndex fdbStatus"},
       {Target::status, ro, 387, write, none(), of([] { return list({fid("3")}); }),
        "error constant attempting to modify a const instance"},
       {Target::status, rw, 387, del, of([] { return fid("9"); }), none(), "null"},
       {Target::status, rw, 387, Op::opNot, none(), none(), "error opNotSupported fdbStatus"},
       {Target::status, rw, 386, read, of([] { return intf("Ethernet1"); }), none(),
        "sw/intfStatus/Ethernet1"},
       {Target::status, rw, 386, write, none(), of([] { return list({intf("'eth 0'")}); }),
        "sw/intfStatus/'eth 0'"},
       {Target::status, rw, 386, write, none(), of([] {
           // The same surplus argument for the other collection, so the error has to name
           // intfStatus here.
           return list({intf("a"), intf("b")});
        }),
        "error unknownArg intfStatus"},
       {Target::status, rw, 386, read, of([] { return fid("1"); }), none(), "error type Fid"},
       // The keys of the child statuses.
       {Target::intf, rw, 386, read, none(), none(), "'Ethernet1'"},
       {Target::intf, rw, 386, write, none(), of([] { return intf("x"); }),
        "error opNotSupported intfId"},
       {Target::fdb, rw, 386, read, none(), none(), "2"},
       {Target::fdb, rw, 386, read, of([] { return u32("1"); }), none(), "error badIndex fid"},
       // Attributes of every entity, answered by the runtime; unknown ids.
       {Target::status, rw, 128, read, none(), none(), "'sw'"},
       {Target::status, rw, 130, read, none(), none(), "'sw'"},
       {Target::fdb, rw, 130, read, none(), none(), "'sw/fdbStatus/2'"},
       {Target::status, rw, 6, read, none(), none(), "false"},
       {Target::status, rw, 154, read, none(), none(), "true"},
       {Target::status, rw, 5, read, none(), none(), "error opNotSupported zeroReferences"},
       {Target::status, rw, 999, read, none(), none(), "error unknownAttr attribute 999"},
       {Target::general, rw, 386, read, none(), none(), "error unknownAttr attribute 386"},
       // The value type: fields and operators.
       {Target::event, rw, 2, read, none(), none(), "1.5"},
       {Target::event, rw, 3, read, none(), none(), "2"},
       {Target::event, rw, 5, read, none(), none(), "'Ethernet1'"},
       {Target::event, rw, 7, read, none(), none(), "'learnedDynamic'"},
       {Target::event, rw, 3, write, none(), of([] { return fid("7"); }), "null"},
       {Target::event, rw, 3, write, none(), none(), "error type fid"},
       {Target::event, rw, 3, write, none(), of([] { return u32("7"); }), "error type U32"},
       {Target::event, ro, 3, write, none(), of([] { return fid("7"); }),
        "error constant attempting to modify a const instance"},
       {Target::event, rw, 4, read, of([] { return u32("1"); }), none(), "error badIndex address"},
       {Target::event, rw, 5, count, none(), none(), "error opNotSupported intf"},
       {Target::event, ro, 0, Op::opEqual, of([] { return macEvent(event(1.5, 2, "Ethernet1")); }),
        none(), "true"},
       {Target::event, ro, 0, Op::opNotEqual,
        of([] { return macEvent(event(1.5, 2, "Ethernet1")); }), none(), "false"},
       {Target::event, ro, 0, Op::opNotEqual, of([] { return macEvent(event(9, 2, "x")); }), none(),
        "true"},
       {Target::event, ro, 0, Op::opEqual, none(), none(), "error type zelOpArg"},
       {Target::event, ro, 0, Op::opEqual, of([] { return u32("1"); }), none(), "error type U32"},
       {Target::event, ro, 0, Op::opNot, none(), none(), "false"},
       {Target::event, ro, 9, read, none(), none(), "error unknownAttr attribute 9"},
       // A generic interface of no entity.
       {Target::nullEntity, rw, 258, read, none(), none(), "error nullEntity Hostwatch::Status"},
       {Target::nullEntity, rw, 387, count, none(), none(), "error nullEntity Hostwatch::Status"},
       {Target::nullEntity, rw, 128, read, none(), none(), "error nullEntity Hostwatch::Status"},
   };
}

// Rows are independent because each has its own tree: the row that writes 9 to learnedDynamicMacs
// cannot disturb one that expects to read 7. A wrong result does not end the loop, so one run
// reports all the wrong rows.
TEST(GenericIfOp, EveryRowOfTheTableGivesItsResultOrItsError) {
   // Counts from 0, so row 3 in a failure message is the fourth entry of the table.
   int n = 0;
   for (Row const& row : rows()) {
      // Attached to the failures of this pass of the loop. The row number and the id are streamed
      // before std::hex, so they print in decimal as in the table, and only the op is hexadecimal.
      SCOPED_TRACE(::testing::Message()
                   << "row " << n++ << ": id " << row.id << " op 0x" << std::hex << row.op);
      StatusTree t;
      // Taken before the interface and the operands are made, so a change caused by making them
      // would show as well.
      std::string const before = t.dump();
      Gi const gi = genericIfOf(t, row.target, row.isConst);
      // Ends the whole test and not just the row, since the call below needs an interface. The
      // nullEntity rows pass this point: their interface is there and reports the error only when
      // it is used.
      ASSERT_TRUE(gi);
      Gi const index = row.index();
      Gi const value = row.value();
      // A returned interface and a thrown error both become text, so one comparison serves both
      // and a row that expects an error does not leave the loop.
      std::string const got = outcome([&] {
         return gi->attributeOp({row.id, row.op}, index, value);
      });
      EXPECT_EQ(got, row.expected);
      // Operations numbered below 128 must leave the tree alone even when they succeed. A
      // successful operation from 128 up is not compared, as a write that worked may change the
      // dump.
      if (got.starts_with("error") || row.op < 128) {
         EXPECT_EQ(t.dump(), before);
      }
   }
}

// What the writes of the table did, through the entity's own readers.
TEST(GenericIfOp, WritesGoThroughTheEntityAndAreSeenByItsReaders) {
   // One tree serves the whole test, so the steps build on each other: the keys and counts
   // expected further down follow from the earlier writes, and reordering the steps changes them.
   StatusTree t;
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), false);
   // The operand's type has to match the attribute: 258 takes a u32 and 280 a u64, and the table
   // shows 258 refusing a u64.
   gi->attributeOp({258, write}, nullptr, u32("9"));
   // This is 2 to the power of 64 less 1, the largest value that 64 bits hold, so a narrowing on
   // the way would show.
   gi->attributeOp({280, write}, nullptr, u64("18446744073709551615"));
   // The log takes its key as the index and the event as the value, unlike the child collections,
   // whose key comes in the value list.
   gi->attributeOp({276, write}, u32("5"), macEvent(event(5, 2, "Ethernet1")));
   // Read from the entity itself and not through gi, so a value kept only in the interface would
   // not pass.
   EXPECT_EQ(t.sw->learnedDynamicMacs(), 9u);
   EXPECT_EQ(t.sw->version(), 18446744073709551615ull);
   EXPECT_EQ(Hostwatch::valueToStrep(t.sw->macEventLog(5)).stdString(), event5);

   // opDelete returns the event; the log no longer holds it and is one shorter.
   EXPECT_EQ(outcome([&] { return gi->attributeOp({276, del}, u32("1"), nullptr); }), event1);
   EXPECT_EQ(outcome([&] { return gi->attributeOp({276, contains}, u32("1"), nullptr); }), "false");
   // The log starts with two events; writing key 5 made three, and deleting key 1 leaves two,
   // under keys 2 and 5.
   EXPECT_EQ(outcome([&] { return gi->attributeOp({276, count}, nullptr, nullptr); }), "2");

   // A child made through the generic interface is the entity's own child.
   Gi const child = gi->attributeOp({387, write}, nullptr, list({fid("3")}));
   // Compares addresses, so an equal copy of the child would not do.
   EXPECT_EQ(child->wrappedObject(), t.sw->fdbStatus(Bridging::Fid(3)).ptr());
   // A delete has no argument list, so here the key is the index.
   Gi const gone = gi->attributeOp({387, del}, fid("3"), nullptr);
   // The delete hands back the removed child itself, not a description of it.
   EXPECT_EQ(gone->wrappedObject(), child->wrappedObject());
   EXPECT_FALSE(t.sw->fdbStatus(Bridging::Fid(3)));

   // The modification count of a collection moves with every insertion.
   auto modCountOf = [&] {
      // Asks again at each call, so the two uses below give the count before and after the
      // insertion.
      return outcome([&] { return gi->attributeOp({276, modCount}, nullptr, nullptr); });
   };
   std::string const m = modCountOf();
   // Key 6 is not yet in the log, which makes this an insertion and not the replacement of an
   // event.
   gi->attributeOp({276, write}, u32("6"), macEvent(event(6, 2, "Ethernet1")));
   // Only a difference is required; the step by which the count moves is left open.
   EXPECT_NE(modCountOf(), m);
}

TEST(GenericIfOp, AWriteToAReadOnlyCopyIsRefusedAndChangesNothing) {
   StatusTree t;
   t.sw->zelReadOnlyProxyIs(true);
   // Taken after the flag is set, so the comparison at the end covers the two refused writes and
   // not the flag.
   std::string const before = t.dump();
   // false asks for a modifiable interface, so its const check lets the writes pass and the
   // refusal has to come from the entity.
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), false);
   EXPECT_THROW(gi->attributeOp({258, write}, nullptr, u32("9")), Zel::InternalException);
   // Making a child is a change to the parent, so it is refused just like the plain value above.
   EXPECT_THROW(gi->attributeOp({387, write}, nullptr, list({fid("3")})), Zel::InternalException);
   EXPECT_EQ(t.dump(), before);
   // Cleared before t goes out of scope, so the tree is taken down as a writable one.
   t.sw->zelReadOnlyProxyIs(false);
}

TEST(GenericIfOp, NamesResolveToTheIdsOfTheAttributeTable) {
   StatusTree t;
   // Looking up names changes nothing, so const interfaces are enough for the whole test.
   Gi const status = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   Gi const fdb = FdbStatus::_fwkType()->genericIf_(t.fid2.ptr(), true);
   Gi const intfIf = IntfStatus::_fwkType()->genericIf_(t.eth1.ptr(), true);
   Ptr<GeneralStatus> g(new GeneralStatus("gs"));
   Gi const general = GeneralStatus::_fwkType()->genericIf_(g.ptr(), true);
   // The other three types derive from GeneralStatus, so its attributes must have the same ids
   // through all four interfaces.
   for (Gi const& gi : {status, fdb, intfIf, general}) {
      EXPECT_EQ(gi->attributeId("learnedDynamicMacs"), 258);
      EXPECT_EQ(gi->attributeId("version"), 280);
      EXPECT_EQ(gi->attributeId("macEventLog"), 276);
      EXPECT_EQ(gi->attributeId("isNondestructing"), 6);
      // Goes from id to name and back for the 23 ids from 258 to 280. If two ids shared a name, at
      // least one of them would come back as the other and fail.
      for (Zel::AttributeId id = 258; id <= 280; ++id) {
         EXPECT_EQ(gi->attributeId(gi->attributeString(id)), id);
      }
   }
   EXPECT_EQ(status->attributeId("fdbStatus"), 387);
   // Id 386 recurs below under the names fid and intfId. Status, FdbStatus and IntfStatus do not
   // derive from one another, so their own ids may overlap.
   EXPECT_EQ(status->attributeId("intfStatus"), 386);
   EXPECT_EQ(fdb->attributeId("fid"), 386);
   EXPECT_EQ(intfIf->attributeId("intfId"), 386);
   // fid is FdbStatus's, not Status's: the runtime's look-up refuses it.
   auto lookUp = [](Gi const& gi, char const* name) {
      // attributeId gives a number while outcome wants an interface, so the number is dropped and
      // an empty Gi returned; only the error text matters to the checks.
      return outcome([&] {
         gi->attributeId(name);
         return Gi();
      });
   };
   EXPECT_EQ(lookUp(status, "fid"), "error unknownAttr fid");
   // Declared before ev, which is made from its address, and so destroyed after it.
   Hostwatch::MacEvent const e;
   Gi const ev = Hostwatch::MacEvent::_fwkType()->genericIf(static_cast<void const*>(&e), true);
   EXPECT_EQ(ev->attributeId("oldEtype"), 8);
   // MacEvent has no GeneralStatus base, so a name that all four entity interfaces resolve is
   // unknown to it.
   EXPECT_EQ(lookUp(ev, "version"), "error unknownAttr version");
}

TEST(GenericIfOp, TypedAccessGivesTheEntityAsItsTypeAndItsBasesOnly) {
   StatusTree t;
   Gi const status = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   // Comparing as void* checks the exact address handed out for the requested type.
   EXPECT_EQ(status->valuePtr(Status::_fwkType()), static_cast<void*>(t.sw.ptr()));
   // The cast to the base comes before the cast to void*, since a base part may lie at another
   // address than the whole object. Going straight from t.sw.ptr() to void* would lose that
   // adjustment.
   EXPECT_EQ(status->valuePtr(GeneralStatus::_fwkType()),
             static_cast<void*>(static_cast<GeneralStatus*>(t.sw.ptr())));
   EXPECT_EQ(status->valuePtr(Zel::Entity::_fwkType()),
             static_cast<void*>(static_cast<Zel::Entity*>(t.sw.ptr())));
   EXPECT_EQ(status->valuePtr(Zel::ptrInterfaceFwkType()),
             static_cast<void*>(static_cast<Zel::PtrInterface*>(t.sw.ptr())));
   // The parameter t is the requested type and hides the test's tree of the same name.
   auto refused = [](Gi const& gi, Zel::ZelType* t) {
      return outcome([&] {
         gi->valuePtr(t);
         return Gi();
      });
   };
   // The error carries the type that the interface holds, not the one asked for. FdbStatus and
   // Status share a base, but that does not make one reachable from the other.
   EXPECT_EQ(refused(status, FdbStatus::_fwkType()), "error type Status");
   Gi const fdb = FdbStatus::_fwkType()->genericIf_(t.fid2.ptr(), true);
   EXPECT_EQ(fdb->valuePtr(FdbStatus::_fwkType()), static_cast<void*>(t.fid2.ptr()));
   EXPECT_EQ(refused(fdb, IntfStatus::_fwkType()), "error type FdbStatus");
   // A value and, below it, a builtin refuse in the same way as an entity, each naming its own
   // type.
   Gi const ev = macEvent(event(1, 1, "x"));
   EXPECT_EQ(refused(ev, Status::_fwkType()), "error type MacEvent");
   EXPECT_EQ(refused(u32("1"), MacEvent::_fwkType()), "error type U32");
}

}  // namespace
