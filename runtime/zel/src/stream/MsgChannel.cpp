/*
 * Keeps a stack of entity ids with their parents, one stack per thread, so it needs no lock.
 */
#include <Zel/MsgChannel.h>

namespace Zel::MsgChannel {

EntityId Constrainer::deserializingEid(Entity const* parent) const {
   // Newest first: after anchors (4, p) and (9, p), p gives 9.
   for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) {
      if (it->parent == parent) return it->eid;
   }
   return EntityId();
}

void Constrainer::zelAnchorIs(EntityId eid, Entity const* parent) {
   anchors_.push_back({eid, parent});
}

void Constrainer::zelAnchorDel() {
   if (!anchors_.empty()) anchors_.pop_back();
}

Constrainer* constrainer() {
   thread_local Constrainer c;
   return &c;
}

}  // namespace Zel::MsgChannel
