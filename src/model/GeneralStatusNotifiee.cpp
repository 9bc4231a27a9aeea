#include <Hostwatch/GeneralStatusNotifiee.h>

namespace Hostwatch {

GeneralStatus::NotifieeConst::NotifieeConst() { zelFlagIs(notificationEnabledBit, true); }

// Whatever its flags and whatever state its notifier is in, a notifiee that is in a list leaves
// it before its destructors run, so a list never holds a notifiee that is being destroyed (the
// dispatch counts its members without asking) nor, later, freed memory.
void GeneralStatus::NotifieeConst::zelOnTeardown() const {
   if (zelListedIn_) zelListedIn_->zelNotifieeUnlink(const_cast<NotifieeConst*>(this));
}

GeneralStatus::NotifieeConst::~NotifieeConst() {
   if (zelListedIn_) zelListedIn_->zelNotifieeUnlink(this);
}

void GeneralStatus::NotifieeConst::notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) {
   auto const* status = dynamic_cast<GeneralStatus const*>(n.ptr());
   GeneralStatus const* old = rawNotifier();
   Zel::Ptr<GeneralStatus const> keepOld(old);
   if (status != old) zelNotifierStore(status);
   // The list follows the notifier. A weak notifiee whose notifier is going no longer sees it,
   // but is still in its list until it leaves or the notifier's teardown ends.
   GeneralStatus const* list = isRegisteredNotifiee() ? status : nullptr;
   if (zelListedIn_ == list) return;
   if (zelListedIn_) zelListedIn_->zelNotifieeUnlink(this);
   if (list) list->zelNotifieeLink(this);
}

void GeneralStatus::NotifieeConst::isRegisteredNotifieeIs(bool b) const {
   if (b == isRegisteredNotifiee()) return;
   Zel::Entity::NotifieeConst::isRegisteredNotifieeIs(b);
   auto* self = const_cast<NotifieeConst*>(this);
   if (!b) {
      if (zelListedIn_) zelListedIn_->zelNotifieeUnlink(self);
   } else if (GeneralStatus const* s = rawNotifier()) {
      s->zelNotifieeLink(self);
   }
}

Zel::Name GeneralStatus::NotifieeConst::name() const {
   GeneralStatus const* s = rawNotifier();
   return s ? s->name() : Zel::Name();
}

}  // namespace Hostwatch
