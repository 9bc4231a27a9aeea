// Reference counting for every runtime object: Zel::PtrInterface and the counted Zel::Ptr<T>.
//
// Every runtime object carries one 32-bit reference word:
//   bit 29  notification active (used by notifiees)
//   bit 30  nondestructing: part of the count, so a nondestructing object never counts down to 0
//   bit 31  marked for deletion
//   the rest (mask 0x5fffffff, bit 30 included) is the reference count; its bit 28 is the
//   runtime's own hold on an object that is being destroyed (see below).
//
// Who holds a count:
//   - `new T(...)` leaves the count at 0: nobody owns the object yet. Wrap it in a Ptr at once;
//     every factory of the runtime and of the libraries on it does, and returns that Ptr, which
//     is then the only reference (count 1).
//   - A copy of a Ptr adds 1, the destruction or reassignment of a Ptr subtracts 1; a move
//     transfers the count.
//   - When the count reaches 0 the runtime calls handleZeroRef(): the object hears
//     zeroReferencesIs(true) and is destroyed unless that hook took a new reference.
// Runtime objects are therefore always heap objects; never put one on the stack or in a member
// by value.
//
// Teardown: from the moment the count reaches 0, weak references (WeakPtr, weak notifiees) to
// the object read null, and stay null unless the zero-reference hook keeps the object. Once the
// hook has let it go, the object is being destroyed and cannot be referenced any more: a Ptr made
// from a raw pointer to it is null (refused, not counted), so nothing taken during the teardown
// can outlive it. refCount() reads 0 from then on.
//
// Threads: counting is atomic while VFPtrInterface::enableThreadSafePointers is set (set it
// before a second thread touches shared objects); otherwise it is a plain load and store. The
// mode covers counts (Ptr copies and releases on any thread), weak references (WeakPtr::lock()
// takes a count only while the object still has one, and never once its teardown has begun) and
// weak anchors (created once per object, cleared under their own lock). Nothing else is made
// thread-safe by it: entities, notifiees, collections and iterators are used from one thread at
// a time, and a raw pointer is only as good as a count that its thread holds.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Zel {

class VFPtrInterface {
public:
   static constexpr std::uint32_t notificationActiveBit = 1u << 29;
   static constexpr std::uint32_t nondestructingBit = 1u << 30;
   static constexpr std::uint32_t markedForDeletionBit = 1u << 31;
   static constexpr std::uint32_t countMask = 0x5fffffffu;
   static constexpr std::uint32_t teardownBit = 1u << 28;

   static bool enableThreadSafePointers;

   static void* operator new(std::size_t size);
   static void operator delete(void* p, std::size_t size);

   // The number of counted references (nondestructing objects count 2^30 more); 0 while the
   // object is being destroyed.
   std::uint32_t refCount() const {
      return ref_.load(std::memory_order_relaxed) & (countMask & ~teardownBit);
   }
   std::uint32_t referenceWord() const { return ref_.load(std::memory_order_relaxed); }
   bool isTornDown() const { return refBit(teardownBit); }

   // Adds a count for a holder that has one already (a copy).
   void newRef() const {
      if (enableThreadSafePointers) {
         ref_.fetch_add(1, std::memory_order_relaxed);
      } else {
         ref_.store(ref_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      }
   }
   void deleteRef() const {
      std::uint32_t w;
      if (enableThreadSafePointers) {
         w = ref_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      } else {
         w = ref_.load(std::memory_order_relaxed) - 1;
         ref_.store(w, std::memory_order_relaxed);
      }
      if ((w & countMask) == 0) handleZeroRef();
   }
   // Takes a count from a raw pointer; refused once the object is being destroyed.
   [[nodiscard]] bool newRefUnlessTornDown() const {
      std::uint32_t const w = ref_.load(std::memory_order_relaxed);
      if (w & teardownBit) return false;
      if (enableThreadSafePointers) {
         ref_.fetch_add(1, std::memory_order_relaxed);
      } else {
         ref_.store(w + 1, std::memory_order_relaxed);
      }
      return true;
   }
   // Takes a count only while somebody else holds one: what a weak reference does.
   [[nodiscard]] bool newRefIfReferenced() const;

protected:
   VFPtrInterface() = default;
   VFPtrInterface(VFPtrInterface const&) : ref_(0) {}
   VFPtrInterface& operator=(VFPtrInterface const&) { return *this; }
   virtual ~VFPtrInterface();

   // The masked count has reached 0.
   virtual void handleZeroRef() const = 0;

   bool refBit(std::uint32_t bit) const {
      return (ref_.load(std::memory_order_relaxed) & bit) != 0;
   }
   void refBitIs(std::uint32_t bit, bool on) const;

   mutable std::atomic<std::uint32_t> ref_{0};
};

class WeakAnchor;

class PtrInterface : public VFPtrInterface {
public:
   class NotifieeConst;
   class Notifiee;

   bool isNondestructing() const { return refBit(nondestructingBit); }
   // A nondestructing object is never destroyed by counting; clearing the state destroys an
   // object that nobody references any more.
   virtual void isNondestructingIs(bool b);

   // The hook of handleZeroRef(); the runtime's version does nothing.
   virtual void zeroReferencesIs(bool b);

   bool hasNotificationActive() const { return refBit(notificationActiveBit); }
   bool zelMarkedForDeletion() const { return refBit(markedForDeletionBit); }
   virtual void zelMarkedForDeletionIs(bool b) const { refBitIs(markedForDeletionBit, b); }

   // The anchor that weak references to this object hold, or null when the object does not
   // support weak references (only entities do).
   virtual WeakAnchor* zelWeakAnchor() const { return nullptr; }

protected:
   PtrInterface() = default;
   PtrInterface(PtrInterface const&) = default;
   ~PtrInterface() override;
   void handleZeroRef() const override;
   // Points the weak anchor, if there is one, at this object (live) or at nothing.
   virtual void zelWeakAnchorTargetIs(bool live) const { (void)live; }
   // The object is about to be destroyed and can no longer be referenced. An object that others
   // reach through raw links (a notifiee in its notifier's list) unlinks here, so that nobody
   // meets it half destroyed while its destructors run.
   virtual void zelOnTeardown() const {}

private:
   // Turns the hook's count into the teardown hold, if it is the only one left.
   bool zelTeardownBegun() const;
};

template <class T>
class Ptr {
public:
   using element_type = T;

   Ptr() noexcept = default;
   Ptr(std::nullptr_t) noexcept {}
   // Null when `p` is being destroyed (see the teardown rule above).
   Ptr(T* p) : p_(p && p->newRefUnlessTornDown() ? p : nullptr) {}
   Ptr(Ptr const& o) : p_(o.p_) {
      if (p_) p_->newRef();
   }
   Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
   template <class U>
   requires std::is_convertible_v<U*, T*> Ptr(Ptr<U> const& o) : p_(o.ptr()) {
      if (p_) p_->newRef();
   }
   template <class U>
   requires std::is_convertible_v<U*, T*> Ptr(Ptr<U>&& o)
   noexcept : p_(o.release()) {}
   ~Ptr() {
      if (p_) p_->deleteRef();
   }

   Ptr& operator=(Ptr const& o) {
      Ptr(o).swap(*this);
      return *this;
   }
   Ptr& operator=(Ptr&& o) noexcept {
      Ptr(std::move(o)).swap(*this);
      return *this;
   }
   Ptr& operator=(T* p) {
      Ptr(p).swap(*this);
      return *this;
   }
   Ptr& operator=(std::nullptr_t) {
      Ptr().swap(*this);
      return *this;
   }

   T* ptr() const noexcept { return p_; }
   T* operator->() const noexcept { return p_; }
   T& operator*() const noexcept { return *p_; }
   explicit operator bool() const noexcept { return p_ != nullptr; }

   void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }
   // Gives up the count without releasing it; the caller owns it now.
   [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
   // Takes over a count that the caller owns (the inverse of release()).
   static Ptr adopt(T* p) noexcept {
      Ptr r;
      r.p_ = p;
      return r;
   }

   template <class U>
   friend bool operator==(Ptr const& a, Ptr<U> const& b) noexcept {
      return a.ptr() == b.ptr();
   }
   friend bool operator==(Ptr const& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
   friend bool operator==(Ptr const& a, T const* b) noexcept { return a.p_ == b; }

private:
   T* p_ = nullptr;
};

// What a weak reference holds: it outlives its object and tells whether the object is still
// there. The object points it at nothing when its count reaches 0. In the thread-safe mode the
// anchor's lock keeps the object from being destroyed between reading the target and counting.
class WeakAnchor : public PtrInterface {
public:
   explicit WeakAnchor(PtrInterface const* target) : target_(target) {}
   // Without a count of its own, a caller may only compare the result or use it on the thread
   // that owns the object.
   PtrInterface const* target() const { return target_.load(std::memory_order_acquire); }
   // The target with a count taken for the caller (who then owns it), or null.
   PtrInterface const* lockedTarget() const;
   void targetIs(PtrInterface const* t);

private:
   mutable std::mutex mutex_;
   std::atomic<PtrInterface const*> target_;
};

// A reference that does not keep its object alive and reads null once the object's count has
// reached 0. Only objects with a weak anchor (entities) can be referenced weakly.
template <class T>
class WeakPtr {
public:
   WeakPtr() = default;
   WeakPtr(T* p) : p_(p), anchor_(p ? p->zelWeakAnchor() : nullptr) {}
   // A peek, good on the object's own thread; lock() on any other.
   T* rawPtr() const { return anchor_ && anchor_->target() ? p_ : nullptr; }
   Ptr<T> lock() const { return anchor_ && anchor_->lockedTarget() ? Ptr<T>::adopt(p_) : nullptr; }
   explicit operator bool() const { return rawPtr() != nullptr; }

private:
   T* p_ = nullptr;
   Ptr<WeakAnchor> anchor_;
};

}  // namespace Zel
