#include <Hostwatch/GeneralStatusNotifiee.h>

namespace Hostwatch {

GeneralStatus::NotifieeConst::NotifieeConst() { zelFlagIs(notificationEnabledBit, true); }

GeneralStatus::NotifieeConst::~NotifieeConst() {
   GeneralStatus const* s = rawNotifier();
   if (s && isRegisteredNotifiee() && !zelMarkedForDeletion()) s->zelNotifieeUnlink(this);
}

void GeneralStatus::NotifieeConst::notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) {
   auto const* status = dynamic_cast<GeneralStatus const*>(n.ptr());
   GeneralStatus const* old = rawNotifier();
   if (status == old) return;
   Zel::Ptr<GeneralStatus const> keepOld(old);
   zelNotifierStore(status);
   if (!isRegisteredNotifiee()) return;
   if (old) old->zelNotifieeUnlink(this);
   if (status) status->zelNotifieeLink(this);
}

void GeneralStatus::NotifieeConst::isRegisteredNotifieeIs(bool b) const {
   if (b == isRegisteredNotifiee()) return;
   Zel::Entity::NotifieeConst::isRegisteredNotifieeIs(b);
   GeneralStatus const* s = rawNotifier();
   if (!s) return;
   auto* self = const_cast<NotifieeConst*>(this);
   if (b) {
      s->zelNotifieeLink(self);
   } else {
      s->zelNotifieeUnlink(self);
   }
}

Zel::Name GeneralStatus::NotifieeConst::name() const {
   GeneralStatus const* s = rawNotifier();
   return s ? s->name() : Zel::Name();
}

}  // namespace Hostwatch
