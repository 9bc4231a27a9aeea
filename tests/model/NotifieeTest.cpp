/*
 * Checks how notifiees attach to a notifier, in which order they are called, and what happens when
 * either side goes away. Registration and notifier are set separately, and a notifiee is in the
 * list while it has both. The tests watch the notifier's list through notifieeCount and the calls
 * through the shared log. A replaced global operator new counts allocations for the whole program,
 * which the last test uses to see that announcing a change allocates nothing.
 */
#include "Recorder.h"

#include <Hostwatch/Status.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because operator new may be called from several threads; relaxed order is enough for a
// plain count.
std::atomic<long> allocations{0};

}  // namespace

// Counts every allocation of this test program, so a test can see that a change allocates none.
// (GCC takes free() inside a replaced operator delete for a mismatch; it is the replacement.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
   allocations.fetch_add(1, std::memory_order_relaxed);
   // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
   // for one byte.
   if (void* p = std::malloc(n ? n : 1)) return p;
   throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form instead, so both forms have to pair with the malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::Status;
using hwtest::GeneralRecorder;
using hwtest::Heard;
using hwtest::listen;
using hwtest::Log;
using hwtest::StatusRecorder;

// A stand-in for the runtime side of a stream adapter: only its kind matters to the list.
struct AdapterReactor : Zel::StreamAdapter {};

class AdapterNotifiee : public GeneralRecorder {
public:
   AdapterNotifiee(std::string who, Log* log)
       : GeneralRecorder(std::move(who), log), reactor_(new AdapterReactor) {}
   // The list tells stream adapters from other notifiees by the reactor returned here, not by the
   // notifiee's own type.
   Zel::PtrInterface::NotifieeConst* zelRawReactor() const override { return reactor_.ptr(); }

private:
   Zel::Ptr<AdapterReactor> reactor_;
};

// Something that can be a notifier but is no status.
struct Other : Zel::Entity {
   Other() : Zel::Entity("other") {}
};

class NotifieeTest : public ::testing::Test {
protected:
   Zel::Ptr<Status> status = Hostwatch::statusFactory("sw");
   Log log;
};

TEST_F(NotifieeTest, StreamAdaptersStandFirstAndOthersInRegistrationOrder) {
   auto plain1 = listen<GeneralRecorder>(status, "plain1", &log);
   auto adapter1 = listen<AdapterNotifiee>(status, "adapter1", &log);
   auto plain2 = listen<GeneralRecorder>(status, "plain2", &log);
   auto adapter2 = listen<AdapterNotifiee>(status, "adapter2", &log);
   status->learnedSecureMacsIs(1);
   // Each adapter goes in at the front, so the later adapter2 comes before adapter1, while plain
   // notifiees are added at the back.
   EXPECT_EQ(log, (Log{{"adapter2", 259, ""},
                       {"adapter1", 259, ""},
                       {"plain1", 259, ""},
                       {"plain2", 259, ""}}));
   EXPECT_EQ(status->notifieeCount(), 4u);
}

TEST_F(NotifieeTest, RegistrationBeforeTheNotifierTakesEffectWhenItArrives) {
   Zel::Ptr<GeneralRecorder> r(new GeneralRecorder("r", &log));
   r->isRegisteredNotifieeIs(true);
   // The name is the notifier's, so it is empty until there is one.
   EXPECT_EQ(r->name(), "");
   r->notifierIs(status);
   EXPECT_EQ(status->notifieeCount(), 1u);
   EXPECT_EQ(r->name(), "sw");
   EXPECT_EQ(r->notifier(), status);
}

TEST_F(NotifieeTest, AForeignNotifierDetachesButTheRegisteredFlagStays) {
   auto r = listen<GeneralRecorder>(status, "r", &log);
   Zel::Ptr<Other> other(new Other);
   // Other is an Entity but no GeneralStatus, so the recorder can't listen to it and ends up with
   // no notifier at all.
   r->notifierIs(other);
   EXPECT_EQ(r->notifier(), nullptr);
   EXPECT_EQ(status->notifieeCount(), 0u);
   EXPECT_TRUE(r->isRegisteredNotifiee());
   r->notifierIs(status);  // and it comes back registered
   EXPECT_EQ(status->notifieeCount(), 1u);
}

TEST_F(NotifieeTest, MovingToAnotherNotifierMovesTheRegistration) {
   auto r = listen<GeneralRecorder>(status, "r", &log);
   Zel::Ptr<Status> other = Hostwatch::statusFactory("other");
   r->notifierIs(other);
   EXPECT_EQ(status->notifieeCount(), 0u);
   EXPECT_EQ(other->notifieeCount(), 1u);
   // The one count left is the fixture's own pointer.
   EXPECT_EQ(status->refCount(), 1u);  // no count left behind on the old notifier
}

TEST_F(NotifieeTest, DestroyingARegisteredNotifieeUnlinksItWhateverItsFlags) {
   struct Case {
      char const* what;
      bool weak;
      bool markedForDeletion;
   };
   for (Case c : {Case{"counted", false, false}, Case{"weak", true, false},
                  Case{"marked for deletion", false, true}, Case{"weak and marked", true, true}}) {
      SCOPED_TRACE(c.what);
      log.clear();
      auto a = listen<GeneralRecorder>(status, "a", &log);
      auto b = listen<GeneralRecorder>(status, "b", &log);
      a->isWeakReferenceIs(c.weak);
      a->zelMarkedForDeletionIs(c.markedForDeletion);
      // The modification count has to grow when a leaves, so that the removal can be noticed even
      // though it happens in a destructor.
      auto mods = status->notifieeModCount();
      // Drops the last pointer to a while it is still registered, so its destructor has to take it
      // out of the list.
      a = nullptr;
      EXPECT_EQ(status->notifieeCount(), 1u);
      EXPECT_GT(status->notifieeModCount(), mods);
      status->peerStaticMacsInc(1);
      EXPECT_EQ(log, (Log{{"b", 264, ""}}));
      b->isRegisteredNotifieeIs(false);
      b->isRegisteredNotifieeIs(false);  // not in the list: changes nothing
      EXPECT_EQ(status->notifieeCount(), 0u);
   }
}

// Writes to its notifier from its destructor, after registering again if asked to.
class WritesWhenDestroyed : public hwtest::Recorder<GeneralStatus::Notifiee> {
public:
   using Recorder::Recorder;
   // While this body runs the object is still a complete recorder, so a callback made now would be
   // logged. The empty log in the test therefore shows that none was made.
   ~WritesWhenDestroyed() override {
      if (registerAgain) {
         // Leaving and joining again puts the dying notifiee through a fresh registration, which
         // must not bring the callbacks back.
         isRegisteredNotifieeIs(false);
         isRegisteredNotifieeIs(true);
      }
      rawNotifier()->learnedDynamicMacsInc(1);
   }
   bool registerAgain = false;
};

TEST_F(NotifieeTest, ANotifieeIsNotToldOfWhatItsOwnDestructorChanges) {
   for (bool registerAgain : {false, true}) {
      for (bool withOther : {false, true}) {
         SCOPED_TRACE(testing::Message() << registerAgain << withOther);
         log.clear();
         auto going = listen<WritesWhenDestroyed>(status, "going", &log);
         going->registerAgain = registerAgain;
         Zel::Ptr<GeneralRecorder> other;
         if (withOther) other = listen<GeneralRecorder>(status, "other", &log);
         going = nullptr;
         // The other notifiee hears the write exactly once, so the change itself is announced and
         // just the dying notifiee is passed over.
         EXPECT_EQ(log, (withOther ? Log{{"other", 258, ""}} : Log{}));
         EXPECT_EQ(status->notifieeCount(), withOther ? 1u : 0u);
      }
   }
}

TEST_F(NotifieeTest, AGeneralNotifieeOnAStatusHearsCountersButNoChildren) {
   auto general = listen<GeneralRecorder>(status, "general", &log);
   auto full = listen<StatusRecorder>(status, "full", &log);
   status->learnedDynamicMacsIs(1);
   status->fdbStatusIs(Bridging::Fid(10));
   // Both hear counter 258, but the new child, 387, goes to the full Status notifiee alone.
   EXPECT_EQ(log, (Log{{"general", 258, ""}, {"full", 258, ""}, {"full", 387, "10"}}));
}

TEST_F(NotifieeTest, AWeakNotifieeDoesNotHoldItsNotifierAndOutlivesIt) {
   Zel::Ptr<GeneralRecorder> r(new GeneralRecorder("r", &log));
   r->notifierIs(status);
   EXPECT_EQ(status->refCount(), 2u);
   // Turning weak gives back the count taken by notifierIs: the references go from 2 to 1, and the
   // fixture's pointer is the last.
   r->isWeakReferenceIs(true);
   r->isRegisteredNotifieeIs(true);
   EXPECT_EQ(status->refCount(), 1u);
   status = nullptr;  // it hears that the references ran out, and nothing of the teardown
   EXPECT_EQ(log, (Log{{"r", 5, ""}}));
   EXPECT_EQ(r->notifier(), nullptr);
   EXPECT_EQ(r->name(), "");
}

TEST_F(NotifieeTest, AChangeWithAFewNotifieesAllocatesNothing) {
   auto a = listen<GeneralRecorder>(status, "a", &log);
   auto b = listen<GeneralRecorder>(status, "b", &log);
   auto c = listen<GeneralRecorder>(status, "c", &log);
   // Room for the entries up front, so that the recorders' own push_back does not reallocate and
   // spoil the count.
   log.reserve(16);
   long before = allocations.load();
   status->otherEventsInc(1);
   // Adding zero is no change and is not announced: the three entries come from the first call,
   // one for each notifiee.
   status->otherEventsInc(0);
   EXPECT_EQ(allocations.load(), before);
   EXPECT_EQ(log.size(), 3u);
}

}  // namespace
