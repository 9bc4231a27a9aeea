/*
 * Checks how a GeneralStatus stores its attributes and tells its notifiees of changes. The first
 * tests walk a table of accessors generated from the attribute list, so each scalar gets the same
 * checks for repeated values, isolation and wrap-around. Later ones register several recorders
 * that append to one shared log, so its order shows the order of dispatch. Their callbacks throw,
 * release or add recorders, or write again in the middle of a change.
 */
#include "Recorder.h"

#include <Hostwatch/GeneralStatus.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Hostwatch::GeneralStatus;
using hwtest::GeneralRecorder;
using hwtest::Heard;
using hwtest::listen;
using hwtest::Log;

// One row per stored scalar attribute, made from the same table as the class.
struct Scalar {
   char const* name;
   Zel::AttributeId id;
   bool wide;
   std::function<Zel::U64(GeneralStatus const&)> get;
   std::function<void(GeneralStatus&, Zel::U64)> set;
   std::function<Zel::U64(GeneralStatus&, Zel::U64)> inc;  // empty without an incrementer
};

// The table's inc column, Inc or NoInc, is pasted onto HWTEST_INC_ to pick one of these two
// macros. NoInc gives nullptr, which leaves Scalar::inc empty.
#define HWTEST_INC_Inc(name, width) \
   [](GeneralStatus& g, Zel::U64 d) -> Zel::U64 { return g.name##Inc(static_cast<Zel::width>(d)); }
#define HWTEST_INC_NoInc(name, width) nullptr
#define HWTEST_ROW(name, Name, id, width, inc, bit)                                     \
   Scalar{#name,                                                                        \
          id,                                                                           \
          sizeof(Zel::width) == 8,                                                      \
          [](GeneralStatus const& g) -> Zel::U64 { return g.name(); },                  \
          [](GeneralStatus& g, Zel::U64 v) { g.name##Is(static_cast<Zel::width>(v)); }, \
          HWTEST_INC_##inc(name, width)},
std::vector<Scalar> const scalars = {HOSTWATCH_SCALAR_ATTRS(HWTEST_ROW)};
#undef HWTEST_ROW

class GeneralStatusTest : public ::testing::Test {
protected:
   Zel::Ptr<GeneralStatus> status{new GeneralStatus("gs")};
   // Recorders write here through a pointer. They are locals of the test bodies, which end before
   // the fixture's members are destroyed.
   Log log;
};

TEST_F(GeneralStatusTest, TheTableHasEveryScalarAttribute) {
   // The loop below sees only rows that exist, so the count is what catches a row lost from the
   // table.
   EXPECT_EQ(scalars.size(), 21u);
   for (Scalar const& s : scalars) EXPECT_EQ(status->attributeString(s.id), s.name);
}

TEST_F(GeneralStatusTest, EachWriteOfANewValueIsAnnouncedOnceAndTouchesNothingElse) {
   auto r = listen<GeneralRecorder>(status, "r", &log);
   for (Scalar const& s : scalars) {
      SCOPED_TRACE(s.name);
      log.clear();
      s.set(*status, 0);  // the value it holds
      EXPECT_TRUE(log.empty());
      s.set(*status, 5);
      s.set(*status, 5);
      EXPECT_EQ(log, (Log{{"r", s.id, ""}}));
      EXPECT_EQ(s.get(*status), 5u);
      for (Scalar const& other : scalars) {
         if (other.id != s.id) {
            EXPECT_EQ(other.get(*status), 0u) << other.name;
         }
      }
      // Back to 0, because the passes for later attributes expect every other one to read 0.
      s.set(*status, 0);
   }
}

TEST_F(GeneralStatusTest, IncrementsWrapAtTheAttributesWidth) {
   auto r = listen<GeneralRecorder>(status, "r", &log);
   for (Scalar const& s : scalars) {
      if (!s.inc) continue;
      SCOPED_TRACE(s.name);
      Zel::U64 const max = s.wide ? std::numeric_limits<Zel::U64>::max() : 0xffffffffu;
      s.set(*status, 7);
      log.clear();
      EXPECT_EQ(s.inc(*status, 0), 7u);
      EXPECT_TRUE(log.empty());
      // For a 32-bit attribute, 7 + 0xffffffff is 0x100000006, which is cut to 6.
      EXPECT_EQ(s.inc(*status, max), 6u);  // the two's complement of 1 steps down
      s.set(*status, max);
      log.clear();
      EXPECT_EQ(s.inc(*status, 1), 0u);
      EXPECT_EQ(s.get(*status), 0u);
      EXPECT_EQ(log, (Log{{"r", s.id, ""}}));
   }
}

TEST_F(GeneralStatusTest, WritesWithoutNotifieesStoreSilently) {
   status->addEventsIs(3);
   EXPECT_EQ(status->addEventsInc(2), 5u);
   EXPECT_EQ(status->logMax(), 4u);
   EXPECT_EQ(status->notifieeCount(), 0u);
}

TEST_F(GeneralStatusTest, RuntimeStatesAreAnnounced) {
   auto r = listen<GeneralRecorder>(status, "r", &log);
   status->isNondestructingIs(true);
   status->isNondestructingIs(true);
   status->zeroReferencesIs(false);
   // The repeated true adds no entry. The write of false is announced, so zeroReferences was true
   // before it.
   EXPECT_EQ(log, (Log{{"r", 6, ""}, {"r", 5, ""}}));
   EXPECT_TRUE(status->isNondestructing());
   status->isNondestructingIs(false);
}

TEST_F(GeneralStatusTest, AThrowingCallbackIsContainedAndReportedWithTheId) {
   auto first = listen<GeneralRecorder>(status, "first", &log);
   auto second = listen<GeneralRecorder>(status, "second", &log);
   first->onNext = [] { throw std::runtime_error("boom"); };
   auto before = Zel::unexpectedExceptionCount();
   status->addEventsIs(1);
   EXPECT_EQ(status->addEvents(), 1u);
   // The entry with id -1 is the report to the recorder that threw, with the changed attribute's
   // id as its text. The dispatch then goes on to second.
   EXPECT_EQ(log, (Log{{"first", 272, ""}, {"first", -1, "272"}, {"second", 272, ""}}));
   // The dispatch expects what callbacks throw.
   first->onNext = [] { Zel::throwRangeException("expected"); };
   status->addEventsIs(2);
   EXPECT_EQ(Zel::unexpectedExceptionCount(), before);
}

TEST_F(GeneralStatusTest, AnExceptionFromTheReportLeavesTheWriterWithTheNewValueStored) {
   auto first = listen<GeneralRecorder>(status, "first", &log);
   auto second = listen<GeneralRecorder>(status, "second", &log);
   first->rethrow = true;
   first->onNext = [] { throw std::runtime_error("boom"); };
   EXPECT_THROW(status->versionIs(9), std::runtime_error);
   // The value is stored before the dispatch, so an exception that reaches the writer does not
   // undo it. It also ends the dispatch, which is why second has no entry in the log.
   EXPECT_EQ(status->version(), 9u);
   EXPECT_EQ(log, (Log{{"first", 280, ""}, {"first", -1, "280"}}));
   EXPECT_EQ(second->refCount(), 1u);  // the snapshot let go on the way out
}

TEST_F(GeneralStatusTest, ANotifieeReleasedByAnotherDuringTheChangeIsSkippedAndDestroyed) {
   auto first = listen<GeneralRecorder>(status, "first", &log);
   auto second = listen<GeneralRecorder>(status, "second", &log);
   auto third = listen<GeneralRecorder>(status, "third", &log);
   // Unregistering alone would not stop the call, as the next test shows; second is skipped
   // because its last outside reference goes too.
   first->onNext = [&] {
      second->isRegisteredNotifieeIs(false);
      second = nullptr;
   };
   status->logLastIs(3);
   EXPECT_EQ(log, (Log{{"first", 278, ""}, {"third", 278, ""}}));
   EXPECT_EQ(status->notifieeCount(), 2u);
}

TEST_F(GeneralStatusTest, UnregisteredButHeldIsStillCalledAndNewcomersWaitForTheNextChange) {
   auto first = listen<GeneralRecorder>(status, "first", &log);
   auto second = listen<GeneralRecorder>(status, "second", &log);
   // Declared outside the callback so that the new recorder is still held when the second write
   // comes.
   Zel::Ptr<GeneralRecorder> late;
   first->onNext = [&] {
      second->isRegisteredNotifieeIs(false);
      late = listen<GeneralRecorder>(status, "late", &log);
   };
   status->logFirstIs(1);
   EXPECT_EQ(log, (Log{{"first", 277, ""}, {"second", 277, ""}}));
   log.clear();
   status->logFirstIs(2);
   EXPECT_EQ(log, (Log{{"first", 277, ""}, {"late", 277, ""}}));
}

TEST_F(GeneralStatusTest, AWriteFromACallbackRunsItsOwnDispatchAtOnce) {
   auto first = listen<GeneralRecorder>(status, "first", &log);
   auto second = listen<GeneralRecorder>(status, "second", &log);
   // The nested change reaches both recorders before the outer one goes on, so second hears 273
   // before 274. The log has 273 once for each, so onNext is used up by its first call; if it
   // stayed set, each nested write would start another.
   first->onNext = [&] { status->removeEventsInc(1); };
   status->moveEventsInc(1);
   EXPECT_EQ(
       log,
       (Log{{"first", 274, ""}, {"first", 273, ""}, {"second", 273, ""}, {"second", 274, ""}}));
}

}  // namespace
