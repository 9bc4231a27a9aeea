// The notification side of the status entities' generic interfaces: attaching the adapter, the
// notification-active protocol, the typed handlers that deliver at once or defer, and the
// deferred runs that coalesce each collection's burst.
#include <Hostwatch/GenericIf.h>

#include "introspection/GenericValues.h"

namespace Hostwatch {

namespace {

using Zel::AttributeId;
using Zel::PtrInterface;

// Both ids ask for a run over every attribute. The forced one also makes the collection steps
// report when no change is pending.
bool isAllAttributes(AttributeId id) {
   return id == PtrInterface::NotifieeConst::allAttributesAttrId ||
          id == PtrInterface::NotifieeConst::allAttributesForcedAttrId;
}

}  // namespace

// The adapter is registered, watches the entity weakly (the generic interface holds it
// counted) and is active from the start.
template <class Adapter, class Self>
void GeneralStatus::GenericIf_::zelAdapterMake(Self* self) {
   Zel::Ptr<Adapter> a(new Adapter(self));
   a->isRegisteredNotifieeIs(true);
   a->notifierIs(Zel::Ptr<PtrInterface const>(entity()));
   a->isWeakReferenceIs(true);
   a->hasNotificationActiveIs(true);
   // The raw link is taken while a still has the adapter; the move below gives that reference to
   // adapter_.
   adapterLink_ = a.ptr();
   adapter_ = std::move(a);
}

// The template's body is visible only in this source, so each entity type's adapter needs an
// instantiation here for other sources to link against.
template void
GeneralStatus::GenericIf_::zelAdapterMake<GeneralStatus::GenericIf_::GenericIf_Adapter_,
                                          GeneralStatus::GenericIf_>(GeneralStatus::GenericIf_*);
template void GeneralStatus::GenericIf_::zelAdapterMake<
    FdbStatus::GenericIf_::GenericIf_Adapter_, FdbStatus::GenericIf_>(FdbStatus::GenericIf_*);
template void GeneralStatus::GenericIf_::zelAdapterMake<
    IntfStatus::GenericIf_::GenericIf_Adapter_, IntfStatus::GenericIf_>(IntfStatus::GenericIf_*);
template void GeneralStatus::GenericIf_::zelAdapterMake<Status::GenericIf_::GenericIf_Adapter_,
                                                        Status::GenericIf_>(Status::GenericIf_*);

// Only an entity of this generic interface's own type counts; anything else is none.
void GeneralStatus::GenericIf_::notifierIs(Zel::Ptr<PtrInterface const> const& n) {
   auto const* s = dynamic_cast<GeneralStatus const*>(n.ptr());
   // A failed cast and a failed type test both leave s null, so a foreign entity clears the
   // notifier just as a null one does.
   if (s && !s->fwkType()->isA(type())) s = nullptr;
   Zel::Ptr<PtrInterface const> const target(s);
   if (adapter_) adapter_->notifierIs(target);
   // The adapter is told on every call, but the stored notifier is replaced only when it differs.
   if (s != rawNotifier()) zelNotifierStore(s);
   // The interface itself stays unregistered, even when the notifier is unchanged; the adapter is
   // the one registered.
   isRegisteredNotifieeIs(false);
}

void GeneralStatus::GenericIf_::hasNotificationActiveIs(bool b) {
   // When the switch reports false the adapter is left as it is.
   if (!zelNotificationActiveSwitch(b)) return;
   if (adapter_) adapter_->hasNotificationActiveIs(b);
}

void GeneralStatus::GenericIf_::zelMarkedForDeletionIs(bool b) const {
   if (b == zelMarkedForDeletion()) return;
   if (adapter_) adapter_->zelMarkedForDeletionIs(b);
   Zel::GenericIfEntity::zelMarkedForDeletionIs(b);
}

void GeneralStatus::GenericIf_::zelOnScalar(AttributeId id) {
   // True means that the runtime has taken the change for later, so clients are not told now. The
   // deferred run comes back to the same handler through zelRunTypedHandler.
   if (zelOnAttribute(id, nullptr)) return;
   Zel::actsm();
   onAttribute(id);
}

#define HOSTWATCH_GENERIC_HANDLER(name, Name, id, width, inc, bit) \
   void GeneralStatus::GenericIf_::on##Name() { zelOnScalar(id); }
// The same list makes the cases of zelRunTypedHandler, so an attribute added to it gets its
// handler and its deferred case together.
HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_GENERIC_HANDLER)
#undef HOSTWATCH_GENERIC_HANDLER

// Clients hear nothing of isNondestructing.
void GeneralStatus::GenericIf_::onIsNondestructing() {
   if (zelOnAttribute(isNondestructingAttrId, nullptr)) return;
   Zel::actsm();
}

// The key is kept only when it is the burst's first change, and only once the runtime has taken
// the change for later: a change delivered at once leaves the pending state as it was.
template <class Key, class Adapter>
void GeneralStatus::GenericIf_::zelOnMember(AttributeId id, Key const& key, Zel::ZelType* keyType,
                                            Adapter& a, Zel::U8 (Adapter::*count)() const,
                                            void (Adapter::*countIs)(Zel::U8),
                                            void (Adapter::*keyIs)(Key)) {
   // The count before and after tells whether this change joined a burst. With 0 before and 1
   // after, the key and the count 1 are stored; a second change that makes it 2 stores only the
   // count, and the first key stays but is no longer used. If after is left alone, nothing is
   // stored.
   Zel::U8 const before = (a.*count)();
   Zel::U8 after = before;
   if (zelOnAttribute(id, &after)) {
      if (after != before) {
         if (before == 0) (a.*keyIs)(key);
         (a.*countIs)(after);
      }
      return;
   }
   Zel::actsm();
   // The key goes over as an untyped pointer, so keyType must be the descriptor of Key.
   onAttribute(id, keyType->genericIf(static_cast<void const*>(&key), isConst()));
}

// Self is the class whose handler is passed in. The cast down to it is sound only if this object
// really is a Self, so a caller passes a handler of its own class.
template <class Key, class Adapter, class Self>
void GeneralStatus::GenericIf_::zelCoalesce(AttributeId id, bool forced, Adapter& a,
                                            Zel::U8 (Adapter::*count)() const,
                                            void (Adapter::*countIs)(Zel::U8),
                                            Key (Adapter::*key)() const,
                                            void (Self::*handler)(Key)) {
   // The count is read and cleared before any client is told, so a change that arrives meanwhile
   // starts a new burst instead of adding to this one.
   Zel::U8 const n = (a.*count)();
   (a.*countIs)(0);
   // A burst of three gives one notification without a key, which stands for the whole collection.
   // A single change with key 7 goes to the typed handler with 7. A count of 0 gives nothing
   // unless forced.
   if (n >= 2 || forced) {
      onAttribute(id);
   } else if (n == 1) {
      (static_cast<Self*>(this)->*handler)((a.*key)());
   }
}

void GeneralStatus::GenericIf_::onMacEventLog(Zel::U32 key) {
   // The burst's count and key live in the adapter, so without one the change is neither counted
   // nor passed on.
   if (!adapter_) return;
   zelOnMember(macEventLogAttrId, key, Zel::Builtin<unsigned int>::_fwkType(), *adapter_,
               &GeneralStatus::NotifieeConst::pendingMacEventLogCount,
               &GeneralStatus::NotifieeConst::pendingMacEventLogCountIs,
               &GeneralStatus::NotifieeConst::pendingMacEventLogKeyIs);
}

void GeneralStatus::GenericIf_::zelCoalesceMacEventLog(bool forced) {
   if (!adapter_) return;
   zelCoalesce(macEventLogAttrId, forced, *adapter_,
               &GeneralStatus::NotifieeConst::pendingMacEventLogCount,
               &GeneralStatus::NotifieeConst::pendingMacEventLogCountIs,
               &GeneralStatus::NotifieeConst::pendingMacEventLogKey, &GenericIf_::onMacEventLog);
}

// True means that the id had a typed handler and it was called; false leaves the id to
// zelRunDeferred.
bool GeneralStatus::GenericIf_::zelRunTypedHandler(AttributeId id) {
   switch (id) {
      case isNondestructingAttrId:
         onIsNondestructing();
         return true;
#define HOSTWATCH_GENERIC_CASE(name, Name, id, width, inc, bit) \
   case id:                                                     \
      on##Name();                                               \
      return true;
         HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_GENERIC_CASE)
#undef HOSTWATCH_GENERIC_CASE
      default:
         return false;
   }
}

void GeneralStatus::GenericIf_::zelDropPending() {
   // Clearing the count is enough: zelCoalesce reads the key only at a count of 1, and the next
   // burst stores its own key first.
   if (adapter_) adapter_->pendingMacEventLogCountIs(0);
}

void GeneralStatus::GenericIf_::zelRunDeferred(AttributeId id, Zel::ActivityStateMachine& sm,
                                               Zel::ActivityConfig* config) {
   if (zelRunTypedHandler(id)) return;
   if (id == macEventLogAttrId) {
      zelCoalesceMacEventLog(false);
      return;
   }
   // handleNotification has cleared the pending id, so it is set again for the base class's
   // handler.
   pendingAttrIdIs(id);
   Zel::PtrInterface::NotifieeConst::handleNotification(config);
   // From here on the run is for the whole entity: each attribute has its step in turn, with a
   // redispatch before each one.
   if (!isAllAttributes(id)) return;
   bool const forced = id == allAttributesForcedAttrId;
   redispatch(sm);
   onIsNondestructing();
#define HOSTWATCH_GENERIC_STEP(name, Name, id, width, inc, bit) \
   redispatch(sm);                                              \
   on##Name();
   HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_GENERIC_STEP)
   redispatch(sm);
   // Unlike the scalars, the collection is reported only if changes are pending or the run is
   // forced.
   zelCoalesceMacEventLog(forced);
   HOSTWATCH_LOG_ATTRS(HOSTWATCH_GENERIC_STEP)
#undef HOSTWATCH_GENERIC_STEP
}

void GeneralStatus::GenericIf_::handleNotification(Zel::ActivityConfig* config) {
   // A client may drop the last other reference while it is told.
   Zel::Ptr<GenericIf_> const self(this);
   // The id is taken and cleared before clients are told, so one that is set during the run is not
   // wiped out at its end.
   AttributeId const id = pendingAttrId();
   pendingAttrIdIs(0);
   Zel::ActivityStateMachine& sm = Zel::actsm();
   // With delivery off or the entity gone, the pending burst is dropped too, so that it is not
   // reported by a later run.
   if (!hasNotificationActive() || !entity()) {
      zelDropPending();
      return;
   }
   zelRunDeferred(id, sm, config);
}

void Status::GenericIf_::onIntfStatus(Linkos::IntfId key) {
   // Without a registered adapter there is nowhere to count the change, and it is dropped.
   if (Status::NotifieeConst* a = registeredAdapter()) {
      zelOnMember(intfStatusAttrId, key, Linkos::IntfId::_fwkType(), *a,
                  &Status::NotifieeConst::pendingIntfStatusCount,
                  &Status::NotifieeConst::pendingIntfStatusCountIs,
                  &Status::NotifieeConst::pendingIntfStatusKeyIs);
   }
}

void Status::GenericIf_::onFdbStatus(Bridging::Fid key) {
   if (Status::NotifieeConst* a = registeredAdapter()) {
      zelOnMember(fdbStatusAttrId, key, Bridging::Fid::_fwkType(), *a,
                  &Status::NotifieeConst::pendingFdbStatusCount,
                  &Status::NotifieeConst::pendingFdbStatusCountIs,
                  &Status::NotifieeConst::pendingFdbStatusKeyIs);
   }
}

void Status::GenericIf_::zelCoalesceIntfStatus(bool forced) {
   if (Status::NotifieeConst* a = registeredAdapter()) {
      zelCoalesce(intfStatusAttrId, forced, *a, &Status::NotifieeConst::pendingIntfStatusCount,
                  &Status::NotifieeConst::pendingIntfStatusCountIs,
                  &Status::NotifieeConst::pendingIntfStatusKey, &GenericIf_::onIntfStatus);
   }
}

void Status::GenericIf_::zelCoalesceFdbStatus(bool forced) {
   if (Status::NotifieeConst* a = registeredAdapter()) {
      zelCoalesce(fdbStatusAttrId, forced, *a, &Status::NotifieeConst::pendingFdbStatusCount,
                  &Status::NotifieeConst::pendingFdbStatusCountIs,
                  &Status::NotifieeConst::pendingFdbStatusKey, &GenericIf_::onFdbStatus);
   }
}

void Status::GenericIf_::zelDropPending() {
   // The inherited macEventLog count is cleared by the base; the two counts below belong to Status
   // alone.
   GeneralStatus::GenericIf_::zelDropPending();
   if (Status::NotifieeConst* a = registeredAdapter()) {
      a->pendingIntfStatusCountIs(0);
      a->pendingFdbStatusCountIs(0);
   }
}

void Status::GenericIf_::zelRunDeferred(AttributeId id, Zel::ActivityStateMachine& sm,
                                        Zel::ActivityConfig* config) {
   // The two collections of Status are picked out first, because the base run has no branch for
   // their ids.
   if (id == intfStatusAttrId) {
      zelCoalesceIntfStatus(false);
      return;
   }
   if (id == fdbStatusAttrId) {
      zelCoalesceFdbStatus(false);
      return;
   }
   // For a whole-entity id the inherited attributes go first and the two collections follow. For
   // other ids the base run is all there is.
   GeneralStatus::GenericIf_::zelRunDeferred(id, sm, config);
   if (!isAllAttributes(id)) return;
   bool const forced = id == allAttributesForcedAttrId;
   redispatch(sm);
   zelCoalesceIntfStatus(forced);
   redispatch(sm);
   zelCoalesceFdbStatus(forced);
}

}  // namespace Hostwatch
