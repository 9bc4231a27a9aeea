// What deferred notification and entity references share between threads: each thread has its
// own rounds, and the process's reference directory may be set and read from any thread while
// the directory it names comes and goes.
#include <Zel/ActivityStateMachine.h>
#include <Zel/Dir.h>
#include <Zel/EntityRef.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Turns deferral on in its constructor, so a notification leaves it pending and
// handleNotification() runs when the thread drains its queue. `runs` counts the handled ones.
class Counting : public Zel::PtrInterface::NotifieeConst {
public:
   int runs = 0;
   Counting() { notificationDeferredIs(true); }
   void handleNotification(Zel::ActivityConfig* c) override {
      Zel::PtrInterface::NotifieeConst::handleNotification(c);
      ++runs;
   }
};

class ThreadSafe : public ::testing::Test {
protected:
   // The flag is static, so it is set before the test body starts a thread and cleared after the
   // last join.
   void SetUp() override { Zel::VFPtrInterface::enableThreadSafePointers = true; }
   void TearDown() override { Zel::VFPtrInterface::enableThreadSafePointers = false; }
};

TEST_F(ThreadSafe, EachThreadDefersAndRunsItsOwnNotifiees) {
   constexpr int threads = 4, rounds = 500;
   std::vector<int> runs(threads);
   std::vector<std::thread> workers;
   for (int t = 0; t < threads; ++t) {
      workers.emplace_back([t, &runs] {
         Zel::Ptr<Counting> n(new Counting);
         for (int r = 0; r < rounds; ++r) {
            // Four different ids are queued per round, giving 4 runs a round and 500 * 4 = 2000
            // per thread.
            for (Zel::AttributeId id = 258; id < 262; ++id) {
               EXPECT_TRUE(n->zelOnAttribute(id, nullptr));
            }
            // One notifiee with four attributes waiting counts once. Were the queue shared, the
            // other workers' notifiees would be counted too.
            EXPECT_EQ(Zel::actsm().pendingNotifieeCount(), 1u);
            Zel::runDeferredNotifications();
         }
         // Each worker writes its own element of a vector sized beforehand, and the elements are
         // read after the joins, so no lock is needed.
         runs[t] = n->runs;
      });
   }
   for (auto& w : workers) w.join();
   for (int r : runs) EXPECT_EQ(r, rounds * 4);
}

TEST_F(ThreadSafe, TheReferenceDirectoryMayBeSetAndReadFromAnyThread) {
   std::atomic<bool> stop{false};
   std::thread reader([&] {
      while (!stop.load()) {
         // The Ptr holds a reference through the body, so the directory stays alive here even if
         // the loop below replaces it meanwhile.
         if (Zel::Ptr<Zel::Dir> d = Zel::entityRefDir()) {
            EXPECT_EQ(d->entryCount(), 0u);
         }
      }
   });
   for (int i = 0; i < 2000; ++i) {
      Zel::Ptr<Zel::Dir> d = Zel::Dir::dirIs("");
      Zel::entityRefDirIs(d.ptr());
   }
   stop = true;
   reader.join();
   // Null was never set: the last directory went with its `d`, so the setting alone does not keep
   // a directory alive.
   EXPECT_FALSE(Zel::entityRefDir());
   Zel::entityRefDirIs(nullptr);
}

}  // namespace
