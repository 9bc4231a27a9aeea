// What makes a status a read-only copy of its peer's, and how its parent changes are told.
#include <Hostwatch/GeneralStatus.h>

#include "model/Dispatch.h"

#include <Zel/EntityAttributes.h>
#include <Zel/Exception.h>

namespace Hostwatch {

void GeneralStatus::zelReadOnlyProxyIs(bool attached) {
   if (attached) {
      ++readOnlyProxies_;
   } else if (readOnlyProxies_) {
      --readOnlyProxies_;
   }
}

void GeneralStatus::zelRefuseLocalWrite(Zel::AttributeId id) const {
   Zel::throwInternalException("write to readonly proxy: " + fullName() + " " +
                               attributeString(id));
}

void GeneralStatus::parentIs(Zel::Ptr<Zel::Entity> const& parent) {
   if (parent.ptr() == rawParent()) return;
   Zel::Entity::parentIs(parent);
   if (notifiees_.count) zelNotify(Zel::EntityAttr::parent, &NotifieeConst::onParent);
}

}  // namespace Hostwatch
