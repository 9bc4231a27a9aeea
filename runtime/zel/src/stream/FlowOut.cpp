/*
 * Keeps the state of a flow-out between an adapter's calls: a bookmark, the transactions open on
 * the output and the aborts still to be sent.
 */
#include <Zel/Exception.h>
#include <Zel/NboAttrLogFlow.h>

#include <algorithm>

namespace Zel::NboAttrLog {

FlowOut::FlowOut(Ptr<Out> const&, ConnectDesc const& desc, bool flag, AttributeId start)
    : start_(start), flag_(flag), desc_(desc) {}

FlowOut::~FlowOut() = default;

void FlowOut::zelCheckNoBookmark() const { ZEL_ASSERT(!bookmark_); }

// Another walk's bookmark is left in place and false is returned.
bool FlowOut::bookmarkDel(AttributeId walk) {
   if (!bookmark_ || bookmark_->walk != walk) return false;
   bookmark_.reset();
   return true;
}

bool FlowOut::transactionOpen(AttributeId id) const {
   return std::find(open_.begin(), open_.end(), id) != open_.end();
}

// Repeating a state changes nothing, so an id is listed at most once and a single erase closes it.
void FlowOut::transactionOpenIs(AttributeId id, bool open) {
   auto it = std::find(open_.begin(), open_.end(), id);
   if (open && it == open_.end()) open_.push_back(id);
   if (!open && it != open_.end()) open_.erase(it);
}

void FlowOut::pendingAbortIs(AttributeId id) {
   if (std::find(pendingAborts_.begin(), pendingAborts_.end(), id) == pendingAborts_.end()) {
      pendingAborts_.push_back(id);
   }
}

void FlowOut::pendingAbortDel(AttributeId id) {
   pendingAborts_.erase(std::remove(pendingAborts_.begin(), pendingAborts_.end(), id),
                        pendingAborts_.end());
}

}  // namespace Zel::NboAttrLog
