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
   if (!b && refCount() == 0) handleZeroRef();
}

void PtrInterface::zeroReferencesIs(bool) {}

void PtrInterface::handleZeroRef() const {
   auto* self = const_cast<PtrInterface*>(this);
   // Hold a count of our own while the hook runs, so that references it takes and drops do
   // not bring us here again; the count stays at 1 through the destructor for the same reason.
   newRef();
   self->zeroReferencesIs(true);
   if (refCount() == 1) {
      delete self;
   } else {
      deleteRef();
   }
}

}  // namespace Zel
