// How a status adapter is made, linked to the notifiee it registers on its entity, and taken
// apart; the notifiee adapter that forwards the entity's changes; and the entity-side look-ups.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/Status.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>

#include "stream/StreamAdapterIs.h"

namespace Hostwatch {

using Sa = GeneralStatus::ZelNboAttrLogSa;
using Zel::Ptr;

// ---- the adapter

Sa::ZelNboAttrLogSa(Zel_BitSet bits, Ptr<GeneralStatus> const& entity, unsigned int n,
                    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry)
    : Zel::Entity::ZelNboAttrLogSa(bits, n, out, entry) {
   zelAttach(entity, zelNotifieeAdapterIs<ZelNboAttrLogSaAdapter_>(entity, this));
}

// Leaves the adapter without entity or notifiee: the derived constructor has to call zelAttach
// itself, with its own notifiee type.
Sa::ZelNboAttrLogSa(DerivedTag, Zel_BitSet bits, unsigned int n,
                    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry)
    : Zel::Entity::ZelNboAttrLogSa(bits, n, out, entry) {}

void Sa::zelAttachLink(Ptr<GeneralStatus> const& entity,
                       Ptr<GeneralStatus::NotifieeConst> const& notifiee,
                       StatusNotifieeLink* link) {
   // Set before notifierIs below, which hands the entity on to adapter_ as well.
   adapter_ = notifiee;
   link_ = link;
   if (zelFlag(weakReferenceBit)) isWeakReferenceIs(true);
   // The adapter itself stays unregistered on the entity; changes reach it through the notifiee,
   // so one change is not handled twice.
   Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
   notifierIs(Ptr<Zel::PtrInterface const>(entity.ptr()));
   zelWritableChanged();
   zelBeginOwnTransactions();
}

Sa::~ZelNboAttrLogSa() {
   // Taken back first, while rawEntity still gives the entity that was counted on.
   zelProxyCountsIs(rawEntity(), false, false);
   isWeakReferenceIs(false);
   if (adapter_) {
      adapter_->isRegisteredNotifieeIs(false);
      adapter_->notifierIs(nullptr);
      // Done before adapter_ is released, since that may destroy what the raw pointer link_ points
      // to. The notifiee may also outlive this adapter and must stop referring to it.
      link_->zelReactorAdapterIs(nullptr);
      adapter_ = nullptr;
      link_ = nullptr;
   }
}

GeneralStatus* Sa::rawEntity() const {
   // The unchecked cast holds because notifierIs stores a GeneralStatus or null and nothing else.
   return static_cast<GeneralStatus*>(const_cast<Zel::PtrInterface*>(rawNotifier()));
}

GeneralStatus::NotifieeConst* Sa::notifieeAdapter() const { return adapter_.ptr(); }

void Sa::notifierIs(Ptr<Zel::PtrInterface const> const& entity) {
   auto const* status = dynamic_cast<GeneralStatus const*>(entity.ptr());
   GeneralStatus* old = rawEntity();
   // The old entity gives up its counts before the switch, and zelWritableChanged at the end
   // counts on the new one. With the same entity the counts stand.
   if (old != status) zelProxyCountsIs(old, false, false);
   if (adapter_) adapter_->notifierIs(Ptr<Zel::PtrInterface const>(status));
   Zel::PtrInterface::NotifieeConst::notifierIs(Ptr<Zel::PtrInterface const>(status));
   Zel::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
   zelWritableChanged();
}

// Counts the adapter as one kind of proxy at most: a read-only proxy gives (true, false), one
// converted to writable (false, true), no proxy (false, false).
void Sa::zelWritableChanged() {
   bool const proxy = zelFlag(readOnlyProxyBit);
   bool const converted = proxy && convertedToWritable(false);
   if (GeneralStatus* e = rawEntity()) zelProxyCountsIs(e, proxy && !converted, converted);
}

// Without an entity, nothing is counted anywhere.
void Sa::zelProxyCountsIs(GeneralStatus* e, bool readOnly, bool writer) {
   // The two flags record what this adapter has added to the entity, so a repeated call with the
   // same values changes nothing.
   if (readOnly != readOnlyCounted_) {
      if (e) e->zelReadOnlyProxyIs(readOnly);
      readOnlyCounted_ = readOnly && e;
   }
   if (writer != writerCounted_) {
      if (e) e->zelWriterProxyIs(writer);
      writerCounted_ = writer && e;
   }
}

void Sa::hasNotificationActiveIs(bool b) {
   if (b == hasNotificationActive()) return;
   // Own state first: the notifiee calls back into this method, and the equality test above then
   // ends the round.
   Zel::Entity::ZelNboAttrLogSa::hasNotificationActiveIs(b);
   if (adapter_) adapter_->hasNotificationActiveIs(b);
}

void Sa::zelDoZombieReactors(bool b) {
   if (b == zelMarkedForDeletion()) return;
   if (link_) link_->zelDoZombieReactors(b);
   zelMarkedForDeletionIs(b);
}

void Sa::zelOnParent() {
   // A child adapter streams its child only while the child is in its collection: once it has
   // left, the adapter leaves its connection (and the peer has been told by the parent).
   GeneralStatus* e = rawEntity();
   if (!zelChild_ || !e || e->rawParent()) return;
   // Leaving the connection may drop the last other reference, so this one keeps the adapter alive
   // until the method returns.
   Ptr<Sa> self(this);
   hasNotificationActiveIs(false);
   doRemountSelf(nullptr);
}

// ---- the notifiee adapter

Ptr<Sa::ZelNboAttrLogSaAdapter_> Sa::ZelNboAttrLogSaAdapter_::ZelNboAttrLogSaAdapter_Is(
    Ptr<GeneralStatus> const& entity, Ptr<GeneralStatus::ZelNboAttrLogSa> const& sa) {
   if (!sa) Zel::throwRangeException("null ValidPtr");
   return zelNotifieeAdapterIs<ZelNboAttrLogSaAdapter_>(entity, sa.ptr());
}

template <class Base>
void StatusNotifieeAdapter<Base>::hasNotificationActiveIs(bool b) {
   if (b == this->hasNotificationActive()) return;
   if (b) {
      Base::hasNotificationActiveIs(true);
      // An adapter that was registered when notification went off is registered again; one that
      // was not stays unregistered.
      if (this->zelFlag(Zel::StreamAdapter::registerWhenActiveBit)) {
         this->isRegisteredNotifieeIs(true);
      }
   } else {
      Base::hasNotificationActiveIs(false);
      // Remembered, so that turning notification on again registers the adapter again.
      this->zelFlagIs(Zel::StreamAdapter::registerWhenActiveBit, this->isRegisteredNotifiee());
      this->isRegisteredNotifieeIs(false);
   }
   if (sa_ && !this->zelMarkedForDeletion()) sa_->hasNotificationActiveIs(b);
}

template <class Base>
void StatusNotifieeAdapter<Base>::zelDoZombieReactors(bool b) {
   if (b == this->zelMarkedForDeletion()) return;
   // Runs before the mark changes, because hasNotificationActiveIs reads it. When b is true the
   // mark is still clear, so the stream adapter is switched off too; when b is false it is still
   // set, and only the notifiee is switched on.
   if (this->rawNotifier()) hasNotificationActiveIs(!b);
   this->zelMarkedForDeletionIs(b);
}

template <class Base>
void StatusNotifieeAdapter<Base>::onZeroReferences() {
   // The qualified name bypasses virtual dispatch, so the Entity adapter's own handling runs and
   // no override of it.
   if (sa_) sa_->Zel::Entity::ZelNboAttrLogSa::onZeroReferences();
   hasNotificationActiveIs(false);
}

template <class Base>
void StatusNotifieeAdapter<Base>::onNotificationException(Zel::AttributeId id) {
   if (sa_) sa_->Zel::Entity::ZelNboAttrLogSa::onNotificationException(id);
}

template <class Base>
void StatusNotifieeAdapter<Base>::onParent() {
   if (sa_) sa_->zelOnParent();
}

// True means the change must not be sent back to the peer. This uses isActive up: of two changes
// under one setting, the first is swallowed and the second reaches the handler. A muted adapter
// keeps isActive and gets the call. Callers test sa_ first, as it is dereferenced here unchecked.
template <class Base>
bool StatusNotifieeAdapter<Base>::zelOwnInboundChange() const {
   // The adapter applying the peer's change hears it first: its handler would only clear
   // isActive and leave, so that is done here without the call.
   if (!sa_->isActive() || sa_->zelFlag(Zel::StreamAdapter::notificationMutedBit)) return false;
   sa_->isActiveIs(false);
   return true;
}

template <class Base>
void StatusNotifieeAdapter<Base>::onVersion() {
   if (sa_ && !zelOwnInboundChange()) sa_->onVersion();
}

template <class Base>
void StatusNotifieeAdapter<Base>::onIsNondestructing() {
   if (sa_ && !zelOwnInboundChange()) sa_->onIsNondestructing();
}

#define HOSTWATCH_SA_FORWARD(name, Name, id, width, inc, bit) \
   template <class Base>                                      \
   void StatusNotifieeAdapter<Base>::on##Name() {             \
      if (sa_ && !zelOwnInboundChange()) sa_->on##Name();     \
   }
// One forwarder for each row of the counter table. Only Name is used, but the macro must take as
// many columns as the table passes.
HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_SA_FORWARD)
#undef HOSTWATCH_SA_FORWARD

template <class Base>
void StatusNotifieeAdapter<Base>::onMacEventLog(Zel::U32 key) {
   if (sa_ && !zelOwnInboundChange()) sa_->onMacEventLog(key);
}

template <class Base>
void StatusNotifieeAdapter<Base>::onLogFirst() {
   if (sa_ && !zelOwnInboundChange()) sa_->onLogFirst();
}

template <class Base>
void StatusNotifieeAdapter<Base>::onLogLast() {
   if (sa_ && !zelOwnInboundChange()) sa_->onLogLast();
}

// The members are defined in this source file alone, so a new status type needs its own line here
// or its adapter will not link.
template class StatusNotifieeAdapter<GeneralStatus::Notifiee>;
template class StatusNotifieeAdapter<FdbStatus::Notifiee>;
template class StatusNotifieeAdapter<IntfStatus::Notifiee>;
template class StatusNotifieeAdapter<Status::Notifiee>;

// ---- the entity side

namespace {

Zel::Entity::ZelNboAttrLogSa* adapterOf(GeneralStatus::NotifieeConst const* n) {
   Zel::PtrInterface::NotifieeConst* r = n->zelRawReactor();
   return r && r->isStreamAdapter() ? dynamic_cast<Zel::Entity::ZelNboAttrLogSa*>(r) : nullptr;
}

}  // namespace

Ptr<Zel::Entity::ZelNboAttrLogSa> GeneralStatus::zelNboAttrLogSaIs(
    Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) {
   return zelStreamAdapterIs<ZelNboAttrLogSa>(this, bits, n, out, entry);
}

Ptr<Zel::Entity::ZelNboAttrLogSa> GeneralStatus::zelNboAttrLogSa(
    Ptr<Zel::NboAttrLog::Out const> const& out) {
   // The adapter on exactly this output comes first, so that adapters on two outputs are never
   // taken for each other.
   for (NotifieeConst* n = firstNotifiee(); n; n = nextNotifiee(n)) {
      Zel::Entity::ZelNboAttrLogSa* sa = adapterOf(n);
      if (sa && sa->rawNboAttrLogOut() == out.ptr()) return Ptr<Zel::Entity::ZelNboAttrLogSa>(sa);
   }
   // With a null out the loop above may still have matched an adapter that has no output; there is
   // no connection to search beyond that.
   if (!out) return nullptr;
   Zel::NboAttrLog::Demuxer* demuxer = Zel::NboAttrLog::demuxFor(*out);
   if (!demuxer) return nullptr;
   for (NotifieeConst* n = firstNotifiee(); n; n = nextNotifiee(n)) {
      Zel::Entity::ZelNboAttrLogSa* sa = adapterOf(n);
      if (!sa || !sa->entityId().isAssigned()) continue;
      // The id is only a lead, since ids are per connection: if an adapter elsewhere has id 5 and
      // 5 is bound here to another entity, the test below rejects it. The adapter returned is the
      // one bound on this connection.
      Zel::Entity::ZelNboAttrLogSa* bound = demuxer->reactor(sa->entityId());
      if (bound && bound->zelNotifierEntity() == this) {
         return Ptr<Zel::Entity::ZelNboAttrLogSa>(bound);
      }
   }
   return nullptr;
}

Ptr<Zel::Entity::ZelNboAttrLogSa> GeneralStatus::zelNboAttrLogSaDel(
    Ptr<Zel::NboAttrLog::Out const> const& out) {
   Zel::NboAttrLog::Demuxer* demuxer = out ? Zel::NboAttrLog::demuxFor(*out) : nullptr;
   if (!demuxer) return nullptr;
   Ptr<Zel::Entity::ZelNboAttrLogSa> sa = zelNboAttrLogSa(out);
   if (!sa) return nullptr;
   // The id is released only when it is bound to this very adapter; sa keeps the adapter alive
   // past reactorDel for the caller.
   if (sa->entityId().isAssigned() && demuxer->reactor(sa->entityId()) == sa.ptr()) {
      demuxer->reactorDel(sa->entityId());
   }
   return sa;
}

Ptr<Zel::Entity::ZelNboAttrLogSa> GeneralStatus::zelNboAttrLogSaForMsgChannel(
    Ptr<Zel::Entity::ZelNboAttrLogSa> const& other) const {
   for (NotifieeConst* n = firstNotifiee(); n; n = nextNotifiee(n)) {
      Zel::Entity::ZelNboAttrLogSa* sa = adapterOf(n);
      if (!sa || sa == other.ptr() || !sa->entityId().isAssigned()) continue;
      // Entity ids here are per connection, so only an adapter on the same channel qualifies.
      if (!other || !other->msgChannelEntry()) {
         // Without a channel to compare, an adapter qualifies by its unified id instead.
         if (sa->hasUnifiedEntityId()) return Ptr<Zel::Entity::ZelNboAttrLogSa>(sa);
         continue;
      }
      if (sa->msgChannelEntry() == other->msgChannelEntry()) {
         return Ptr<Zel::Entity::ZelNboAttrLogSa>(sa);
      }
   }
   return nullptr;
}

}  // namespace Hostwatch
