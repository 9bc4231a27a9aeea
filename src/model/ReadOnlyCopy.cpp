// What makes a status a read-only copy of its peer's, and how its parent changes are told.
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/Status.h>

#include "model/Dispatch.h"

#include <Zel/Dir.h>
#include <Zel/EntityAttributes.h>
#include <Zel/Exception.h>

#include <vector>

namespace Hostwatch {

void GeneralStatus::zelReadOnlyProxyIs(bool attached) {
   if (attached) {
      ++readOnlyProxies_;
   } else if (readOnlyProxies_) {
      --readOnlyProxies_;
   }
}

void GeneralStatus::zelWriterProxyIs(bool attached) {
   if (attached) {
      ++writerProxies_;
   } else if (writerProxies_) {
      --writerProxies_;
   }
}

void GeneralStatus::zelRefuseLocalWrite(Zel::AttributeId id) const {
   Zel::throwInternalException("write to readonly proxy: " + fullName() + " " +
                               attributeString(id));
}

void GeneralStatus::zelPeerPinsDel() {
   if (!isNondestructing()) return;
   InboundScope inbound(this);
   isNondestructingIs(false);
}

void Status::zelPeerPinsDel() {
   GeneralStatus::zelPeerPinsDel();
   // Gathered first: whoever hears of a pin that goes may change the collections.
   std::vector<Zel::Ptr<GeneralStatus>> children;
   for (auto it = intfStatusIteratorConst(); !it.done(); ++it) children.emplace_back(it.member());
   for (auto it = fdbStatusIteratorConst(); !it.done(); ++it) children.emplace_back(it.member());
   for (auto const& child : children) {
      if (child->rawParent() == this) child->zelPeerPinsDel();
   }
}

void GeneralStatus::parentIs(Zel::Ptr<Zel::Entity> const& parent) {
   if (parent.ptr() == rawParent()) return;
   bool const wasCopy = zelIsCopy();
   GeneralStatus* const oldParent = statusParent_;
   Zel::Entity::parentIs(parent);
   statusParent_ = dynamic_cast<GeneralStatus*>(parent.ptr());
   mountEntry_ = nullptr;
   if (auto* dir = dynamic_cast<Zel::Dir*>(parent.ptr())) {
      Zel::Ptr<Zel::Dir::Entry> entry = dir->entry(keyString());
      if (entry && entry->entity() == this) mountEntry_ = entry.ptr();
   }
   // A copy's isNondestructing is its peer's claim on it (nobody here may write it), and the
   // claim goes with the copy's place: a copy replaced, unmounted or left by a directory that
   // went, or a child its peer deleted, must not stay pinned for good, nor the children of a
   // root that went.
   Zel::Ptr<GeneralStatus> keep;
   if (wasCopy && !zelIsCopy()) {
      keep = Zel::Ptr<GeneralStatus>(this);  // through the news: the pin may hold the last count
      zelPeerPinsDel();
   }
   if (!notifiees_.count) return;
   // The child's news is the parents' inbound change too: no parent's inbound write reaches
   // whoever hears it.
   NotifyingScope oldSide(oldParent);
   NotifyingScope newSide(statusParent_);
   zelNotify(Zel::EntityAttr::parent, &NotifieeConst::onParent);
}

}  // namespace Hostwatch
