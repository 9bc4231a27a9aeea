// The thread-safe pointer mode with real threads: counts changed from several threads, weak
// references locked while another thread lets the last count go, and first weak references
// taken on two threads at once. Each race runs many rounds, so that ThreadSanitizer and
// AddressSanitizer see the interleavings that matter.
#include <Zel/Entity.h>
#include <Zel/Ptr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Counted : Zel::Entity {
   explicit Counted(std::atomic<int>* destroyed) : Zel::Entity("counted"), destroyed_(destroyed) {}
   ~Counted() override { destroyed_->fetch_add(1); }
   std::atomic<int>* destroyed_;
   int payload = 7;
};

// Lines two threads up, spinning, so that what follows the wait starts at nearly the same time
// on both.
class StartLine {
public:
   void arriveAndWait() {
      int const round = round_.load();
      if (arrived_.fetch_add(1) == 1) {
         arrived_.store(0);
         round_.fetch_add(1);
         return;
      }
      while (round_.load() == round) std::this_thread::yield();
   }

private:
   std::atomic<int> arrived_{0};
   std::atomic<int> round_{0};
};

// Runs `mine` here and `theirs` on a second thread, started together, `rounds` times; `prepare`
// runs before each round and `check` after it, both here.
template <class Prepare, class Mine, class Theirs, class Check>
void race(int rounds, Prepare prepare, Mine mine, Theirs theirs, Check check) {
   StartLine line;
   std::thread other([&] {
      for (int i = 0; i < rounds; ++i) {
         line.arriveAndWait();
         theirs();
         line.arriveAndWait();
      }
   });
   for (int i = 0; i < rounds; ++i) {
      prepare();
      line.arriveAndWait();
      mine();
      line.arriveAndWait();
      check();
   }
   other.join();
}

class ThreadSafePointers : public ::testing::Test {
protected:
   void SetUp() override { Zel::VFPtrInterface::enableThreadSafePointers = true; }
   void TearDown() override { Zel::VFPtrInterface::enableThreadSafePointers = false; }

   static constexpr int rounds = 3000;
   std::atomic<int> destroyed{0};
};

TEST_F(ThreadSafePointers, CopiesAndReleasesOnManyThreadsAddUp) {
   Zel::Ptr<Counted> shared(new Counted(&destroyed));
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared] {
         for (int i = 0; i < 20000; ++i) {
            Zel::Ptr<Counted> copy = shared;
            Zel::WeakPtr<Counted> weak(copy.ptr());
            EXPECT_EQ(weak.lock()->payload, 7);
         }
      });
   }
   for (auto& t : threads) t.join();
   EXPECT_EQ(shared->refCount(), 1u);
   shared = nullptr;
   EXPECT_EQ(destroyed.load(), 1);
}

// The other thread locks until the lock fails, and this one lets the last count go once the
// other has locked at least once. The object must be destroyed exactly once, by whichever thread
// drops the last count, and a lock must never count an object already at 0.
TEST_F(ThreadSafePointers, ALockRacingTheLastReleaseGetsTheObjectOrNothing) {
   Zel::Ptr<Counted> owner;
   Zel::WeakPtr<Counted> weak;
   std::atomic<bool> lockedOnce{false};
   int locked = 0;
   race(
       rounds,
       [&] {
          owner = new Counted(&destroyed);
          weak = Zel::WeakPtr<Counted>(owner.ptr());
          lockedOnce.store(false);
       },
       [&] {
          while (!lockedOnce.load()) std::this_thread::yield();
          owner = nullptr;
       },
       [&] {
          while (Zel::Ptr<Counted> p = weak.lock()) {
             locked += p->payload == 7;
             lockedOnce.store(true);
          }
       },
       [&] { EXPECT_EQ(weak.lock(), nullptr); });
   EXPECT_EQ(destroyed.load(), rounds);
   EXPECT_GE(locked, rounds);
}

// Both threads take the first weak reference of a fresh object at once: they must end up on one
// anchor, which the object clears, so both read null once it is gone (and no anchor leaks).
TEST_F(ThreadSafePointers, FirstWeakReferencesTakenAtOnceShareOneAnchor) {
   Zel::Ptr<Counted> owner;
   Zel::WeakPtr<Counted> mine, theirs;
   race(
       rounds, [&] { owner = new Counted(&destroyed); },
       [&] { mine = Zel::WeakPtr<Counted>(owner.ptr()); },
       [&] { theirs = Zel::WeakPtr<Counted>(owner.ptr()); },
       [&] {
          owner = nullptr;
          ASSERT_FALSE(mine);
          ASSERT_FALSE(theirs);
       });
   EXPECT_EQ(destroyed.load(), rounds);
}

}  // namespace
