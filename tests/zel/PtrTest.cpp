/*
 * Checks when an object behind counted and weak pointers lives and when it dies, then the scoping
 * of expected exceptions and the building of an entity's full name. The helper types report
 * through pointers to variables in the test, because the telling moments come during or after
 * destruction, when the object can no longer be asked. Several tests keep a raw pointer beside the
 * counted ones, to look at an object that has lost its last reference but was kept alive.
 */
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/Ptr.h>

#include <gtest/gtest.h>

namespace {

// The counter belongs to the test and must outlive the object. Comparing it with exactly 1 catches
// a second destruction as well as a missing one.
struct Tracked : Zel::PtrInterface {
   explicit Tracked(int* destroyed) : destroyed_(destroyed) {}
   ~Tracked() override { ++*destroyed_; }
   int* destroyed_;
};

// Takes a reference to itself when its count runs out, and keeps it.
struct Resurrecting : Zel::PtrInterface {
   explicit Resurrecting(Zel::Ptr<Resurrecting>* keeper) : keeper_(keeper) {}
   void zeroReferencesIs(bool) override {
      ++heard;
      // The hook runs at each fall to zero. Storing a reference only the first time lets the
      // object go the second time; storing one every time would keep it forever.
      if (heard == 1) *keeper_ = this;
   }
   Zel::Ptr<Resurrecting>* keeper_;
   int heard = 0;
};

struct TestEntity : Zel::Entity {
   explicit TestEntity(Zel::Name n) : Zel::Entity(std::move(n)) {}
};

TEST(Ptr, CountsCopiesAndDestroysAtZero) {
   int destroyed = 0;
   Zel::Ptr<Tracked> a(new Tracked(&destroyed));
   EXPECT_EQ(a->refCount(), 1u);
   {
      Zel::Ptr<Tracked> b = a;
      EXPECT_EQ(a->refCount(), 2u);
      // The move hands b's reference to c, so the count stays at 2 where a copy would make it 3.
      Zel::Ptr<Tracked> c = std::move(b);
      EXPECT_EQ(a->refCount(), 2u);
   }
   EXPECT_EQ(a->refCount(), 1u);
   a = nullptr;
   EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, ThreadSafeModeCountsTheSame) {
   // Set before the object exists and reset after the inner scope has released it, so that no
   // object is counted partly in one mode and partly in the other.
   Zel::VFPtrInterface::enableThreadSafePointers = true;
   int destroyed = 0;
   {
      Zel::Ptr<Tracked> a(new Tracked(&destroyed));
      Zel::Ptr<Tracked> b = a;
      EXPECT_EQ(a->refCount(), 2u);
   }
   Zel::VFPtrInterface::enableThreadSafePointers = false;
   EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, NondestructingObjectOutlivesItsReferencesUntilCleared) {
   int destroyed = 0;
   auto* raw = new Tracked(&destroyed);
   {
      Zel::Ptr<Tracked> p(raw);
      p->isNondestructingIs(true);
   }
   EXPECT_EQ(destroyed, 0);
   EXPECT_TRUE(raw->isNondestructing());
   EXPECT_EQ(raw->referenceWord() & Zel::VFPtrInterface::nondestructingBit,
             Zel::VFPtrInterface::nondestructingBit);
   // No reference is left, so clearing the flag destroys the object at once and raw dangles from
   // here on.
   raw->isNondestructingIs(false);
   EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, ZeroReferenceHookMayKeepTheObject) {
   Zel::Ptr<Resurrecting> keeper;
   auto* raw = new Resurrecting(&keeper);
   { Zel::Ptr<Resurrecting> p(raw); }
   ASSERT_EQ(keeper.ptr(), raw);
   // p's release brought the count to 0 and the hook stored a new reference, so the 1 seen here
   // belongs to keeper alone.
   EXPECT_EQ(raw->refCount(), 1u);
   keeper = nullptr;  // heard a second time, and now it goes
}

TEST(Ptr, FlagBitsDoNotDisturbTheCount) {
   int destroyed = 0;
   Zel::Ptr<Tracked> a(new Tracked(&destroyed));
   a->zelMarkedForDeletionIs(true);
   EXPECT_TRUE(a->zelMarkedForDeletion());
   EXPECT_EQ(a->refCount(), 1u);
   a->zelMarkedForDeletionIs(false);
   EXPECT_FALSE(a->zelMarkedForDeletion());
}

TEST(WeakPtr, ReadsNullOnceTheEntityIsGone) {
   Zel::Ptr<TestEntity> e(new TestEntity("e"));
   Zel::WeakPtr<TestEntity> w(e.ptr());
   EXPECT_EQ(w.lock(), e);
   // The pointer returned by lock() was a temporary, so its reference has already been given back.
   EXPECT_EQ(e->refCount(), 1u);
   e = nullptr;
   EXPECT_FALSE(w);
   EXPECT_EQ(w.lock(), nullptr);
}

// Looks at itself while it goes: through a weak reference and through a counted one taken from
// its own address, in the zero-reference hook and in the destructor. The hook keeps the object
// the first `keepFor` times it runs.
struct Dying : TestEntity {
   // Lives in the test because Dying writes to it from its destructor. Each field starts at the
   // opposite of what a finished teardown should leave, so a hook or destructor that never ran
   // cannot pass for a good result.
   struct Seen {
      bool weakInHook = true, weakInDestructor = true, countedInDestructor = true;
      Zel::U32 refCountInDestructor = 1;
      bool destroyed = false;
   };
   Dying(Seen* seen, int keepFor) : TestEntity("dying"), seen_(seen), keepFor_(keepFor) {}
   void zeroReferencesIs(bool) override {
      seen_->weakInHook = weak.lock() != nullptr;
      // With keepFor 1 the first call sees 1 and keeps the object; the second sees 0 and lets it
      // go.
      if (keepFor_-- > 0) kept = this;
   }
   ~Dying() override {
      seen_->weakInDestructor = weak.lock() != nullptr || weak;
      // The count is already 0 here. A pointer that took a reference now would drop it again at
      // the end of this statement, reaching zero a second time inside the destructor.
      seen_->countedInDestructor = Zel::Ptr<Dying>(this) != nullptr;
      seen_->refCountInDestructor = refCount();
      seen_->destroyed = true;
   }
   Zel::WeakPtr<Dying> weak;
   Zel::Ptr<Dying> kept;
   Seen* seen_;
   int keepFor_;
};

TEST(Teardown, NothingCanReferenceAnObjectWhoseCountHasReachedZero) {
   Dying::Seen seen;
   auto* raw = new Dying(&seen, 0);
   Zel::Ptr<Dying> p(raw);
   // A weak reference to the object from its own member adds no count, so resetting p still
   // reaches zero.
   raw->weak = Zel::WeakPtr<Dying>(raw);
   Zel::WeakPtr<Dying> outside(raw);
   p = nullptr;
   ASSERT_TRUE(seen.destroyed);
   EXPECT_FALSE(seen.weakInHook);
   EXPECT_FALSE(seen.weakInDestructor);
   EXPECT_FALSE(seen.countedInDestructor);
   EXPECT_EQ(seen.refCountInDestructor, 0u);
   EXPECT_EQ(outside.lock(), nullptr);
}

TEST(Teardown, AnObjectThatTheHookKeepsCanBeReferencedWeaklyAgain) {
   Dying::Seen seen;
   auto* raw = new Dying(&seen, 1);
   Zel::WeakPtr<Dying> w;
   {
      Zel::Ptr<Dying> p(raw);
      w = Zel::WeakPtr<Dying>(raw);
      raw->weak = w;
   }
   // Weak references read null while the hook runs, even in the round that keeps the object; they
   // work again once it has stored a counted reference.
   EXPECT_FALSE(seen.weakInHook);
   ASSERT_FALSE(seen.destroyed);
   EXPECT_EQ(w.lock().ptr(), raw);
   EXPECT_EQ(raw->refCount(), 1u);
   raw->kept = nullptr;  // the hook runs again and lets it go this time
   EXPECT_TRUE(seen.destroyed);
   EXPECT_EQ(w.lock(), nullptr);
}

TEST(Expect, CoversOnlyTheIdsOfOpenScopes) {
   using E = Zel::Exception;
   EXPECT_FALSE(Zel::Expect::isExpected(E::IdBitArray(E::rangeId)));
   {
      Zel::Expect outer(E::nameInUseId);
      EXPECT_TRUE(Zel::Expect::isExpected(E::IdBitArray(E::nameInUseId)));
      EXPECT_FALSE(Zel::Expect::isExpected(E::IdBitArray(E::rangeId)));
      {
         Zel::Expect any(E::anyId);
         EXPECT_TRUE(Zel::Expect::isExpected(E::IdBitArray(E::rangeId)));
      }
      EXPECT_FALSE(Zel::Expect::isExpected(E::IdBitArray(E::rangeId)));
   }
   EXPECT_FALSE(Zel::Expect::isExpected(E::IdBitArray(E::nameInUseId)));
}

TEST(Expect, UnexpectedExceptionsAreCounted) {
   // Earlier tests may have raised the count, so only the difference is compared.
   auto before = Zel::unexpectedExceptionCount();
   try {
      Zel::throwRangeException("null ValidPtr");
   } catch (Zel::RangeException const& e) {
      EXPECT_STREQ(e.what(), "null ValidPtr");
   }
   EXPECT_EQ(Zel::unexpectedExceptionCount(), before + 1);
   try {
      // Declared inside the try block, so the scope is open at the throw and closed by unwinding
      // before the handler runs.
      Zel::Expect expect(Zel::Exception::rangeId);
      Zel::throwRangeException("expected");
   } catch (Zel::RangeException const&) {
   }
   EXPECT_EQ(Zel::unexpectedExceptionCount(), before + 1);
}

TEST(Entity, FullNameFollowsParents) {
   struct Child : TestEntity {
      using TestEntity::TestEntity;
      Zel::String8 keyString() const override { return "7"; }
   };
   Zel::Ptr<TestEntity> root(new TestEntity("sw"));
   Zel::Ptr<Child> child(new Child(""));
   child->parentAttrIdIs(Zel::Entity::isNondestructingAttrId);
   child->parentIs(root);
   // The path joins the parent's name, the name of the attribute and the child's key. Without a
   // parent the result is empty, and the key alone does not show.
   EXPECT_EQ(child->fullName(), "sw/isNondestructing/7");
   child->parentIs(nullptr);
   EXPECT_EQ(child->fullName(), "");
}

}  // namespace
