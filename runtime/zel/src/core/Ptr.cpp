#include <Zel/Ptr.h>

#include <new>

namespace Zel {

bool VFPtrInterface::enableThreadSafePointers = false;

void* VFPtrInterface::operator new(std::size_t size) { return ::operator new(size); }

void VFPtrInterface::operator delete(void* p, std::size_t size) { ::operator delete(p, size); }

VFPtrInterface::~VFPtrInterface() = default;

void VFPtrInterface::refBitIs(std::uint32_t bit, bool on) const {
   if (enableThreadSafePointers) {
      if (on) {
         ref_.fetch_or(bit, std::memory_order_relaxed);
      } else {
         ref_.fetch_and(~bit, std::memory_order_relaxed);
      }
   } else {
      std::uint32_t w = ref_.load(std::memory_order_relaxed);
      ref_.store(on ? (w | bit) : (w & ~bit), std::memory_order_relaxed);
   }
}

PtrInterface::~PtrInterface() = default;

void PtrInterface::isNondestructingIs(bool b) {
   if (b == isNondestructing()) return;
   refBitIs(nondestructingBit, b);
   // Not refCount(): an object being destroyed reads 0 there, and must not be destroyed again.
   if (!b && (referenceWord() & countMask) == 0) handleZeroRef();
}

void PtrInterface::zeroReferencesIs(bool) {}

bool VFPtrInterface::newRefIfReferenced() const {
   std::uint32_t w = ref_.load(std::memory_order_relaxed);
   auto const referenced = [](std::uint32_t x) { return (x & countMask) && !(x & teardownBit); };
   if (!enableThreadSafePointers) {
      if (!referenced(w)) return false;
      ref_.store(w + 1, std::memory_order_relaxed);
      return true;
   }
   do {
      if (!referenced(w)) return false;
   } while (
       !ref_.compare_exchange_weak(w, w + 1, std::memory_order_acquire, std::memory_order_relaxed));
   return true;
}

void PtrInterface::handleZeroRef() const {
   auto* self = const_cast<PtrInterface*>(this);
   // Weak references go first, while nobody can take a count through them (the count is 0).
   zelWeakAnchorTargetIs(false);
   // Hold a count of our own while the hook runs, so that references it takes and drops do
   // not bring us here again.
   newRef();
   self->zeroReferencesIs(true);
   if (zelTeardownBegun()) {
      zelOnTeardown();
      delete self;
      return;
   }
   // The hook kept the object.
   zelWeakAnchorTargetIs(true);
   deleteRef();
}

bool PtrInterface::zelTeardownBegun() const {
   std::uint32_t w = ref_.load(std::memory_order_acquire);
   if (!enableThreadSafePointers) {
      if ((w & countMask) != 1) return false;
      ref_.store(w - 1 + teardownBit, std::memory_order_relaxed);
      return true;
   }
   do {
      if ((w & countMask) != 1) return false;
   } while (!ref_.compare_exchange_weak(w, w - 1 + teardownBit, std::memory_order_acq_rel,
                                        std::memory_order_acquire));
   return true;
}

PtrInterface const* WeakAnchor::lockedTarget() const {
   std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
   if (enableThreadSafePointers) lock.lock();
   PtrInterface const* t = target_.load(std::memory_order_acquire);
   return t && t->newRefIfReferenced() ? t : nullptr;
}

void WeakAnchor::targetIs(PtrInterface const* t) {
   std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
   if (enableThreadSafePointers) lock.lock();
   target_.store(t, std::memory_order_release);
}

}  // namespace Zel
