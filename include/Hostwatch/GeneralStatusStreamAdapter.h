// GeneralStatus::ZelNboAttrLogSa: the stream adapter of one status entity on one attribute-log
// output, with its notifiee (ZelNboAttrLogSaAdapter_) and its scheduled flow-out (FlowOut).
//
// The adapter sends every change of the entity: each scalar as one message with the entity's
// value at the time of writing, each macEventLog member as a member message (or its deletion).
// A change that cannot be written at once (the output is full, or the adapter uses its scheduled
// flow-out) sets the attribute's dirty bit; the flow-out later sends the dirty attributes in a
// fixed order (isNondestructing, 258 to 278, version), the event log as one transaction. A full
// state is a flow-out with every bit set, resumable at any attribute and any member. Inbound,
// the adapter applies the peer's messages through the entity's public writers, so local
// observers and the entity's other adapters see them as local changes, while this adapter does
// not send them back.
//
// Rules a caller must know:
// - Get an adapter with the entity's zelNboAttrLogSaIs(flags, n, out, entry); one per entity and
//   output. It lives while the runtime (its connection's demuxer) or a caller holds it.
// - A read-only proxy (flag readOnlyProxy) mirrors its peer: local writes to its entity are
//   refused before anything changes; only the peer's changes apply.
// - FdbStatus and IntfStatus have twins of this adapter (their own notifiee class, their own
//   announcement); Status adds its child collections.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/EntityStreamAdapter.h>
#include <Zel/NboAttrLogFlow.h>

#include <optional>

namespace Hostwatch {

class StatusNotifieeLink;

class GeneralStatus::ZelNboAttrLogSa : public Zel::Entity::ZelNboAttrLogSa {
public:
   class ZelNboAttrLogSaAdapter_;
   class FlowOut;

   ZelNboAttrLogSa(Zel_BitSet bits, Zel::Ptr<GeneralStatus> const& entity, unsigned int n,
                   Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);

   // The flow-out, typed; null when there is none.
   Zel::Ptr<FlowOut> flowOut() const;
   FlowOut* rawFlowOut() const;
   Zel::Ptr<Zel::NboAttrLog::FlowOut> flowOutIs(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                Zel::NboAttrLog::ConnectDesc const& desc, bool flag,
                                                Zel::AttributeId start) override;

   // The streamed entity (counted), or null once a weakly held entity has gone.
   Zel::Ptr<GeneralStatus> notifier() const { return Zel::Ptr<GeneralStatus>(rawEntity()); }
   GeneralStatus* rawEntity() const;
   Zel::Entity* zelNotifierEntity() const override { return rawEntity(); }
   // The notifiee registered on the entity for this adapter.
   GeneralStatus::NotifieeConst* notifieeAdapter() const;

   void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& entity) override;
   void hasNotificationActiveIs(bool b) override;
   void zelDoZombieReactors(bool b) override;
   void syncModeIs(SyncMode mode) override;
   // A root not announced on its connection yet sends nothing: the peer would not know its id,
   // and its whole state follows the announcement anyway.
   bool zelAwaitsAnnouncement() const { return zelFlag(mountedRootBit) && !zelFlag(announcedBit); }
   // Whether a change of the scalar with dirty bit `bit` only repeats what its dirty bit says.
   bool zelCoalesces(int bit) const;
   // Whether this adapter streams a child of a Status (made for it by the parent's adapter).
   bool zelIsChildAdapter() const { return zelChild_; }
   void zelIsChildAdapterIs(bool b) { zelChild_ = b; }

   Zel::AttributeId handleAttrFlowOut(Zel::AttributeId start) override;
   void freeResyncState(Zel::Ptr<Zel::NboAttrLog::FlowOut> const& flowOut) override;
   void zelInstantiateSerialize() override;
   void doSerializeOrphan() override;
   void doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out> const& out) override;
   void handleAttrDeserialization(Zel::AttributeId id, DeserializationOptions options,
                                  unsigned int n, Zel::Ptr<Zel::NboAttrLog::In> const& in) override;
   void handleAttrTransaction(Zel::AttributeId id, AttrTransactionType type,
                              unsigned int n) override;
   // The stored scalars and isNondestructing travel in whole states.
   void zelCheckWholeStateValue(Zel::AttributeId id, Zel::NboAttrLog::In* in) override;
   void doNotification(Zel::AttributeId id, void* key) override;

   // Change handlers: each sends the entity's current value, or leaves it to the flow-out.
   virtual void onIsNondestructing();
#define HOSTWATCH_SA_HANDLER(name, Name, id, width, inc, bit) virtual void on##Name();
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_HANDLER)
#undef HOSTWATCH_SA_HANDLER
   virtual void onMacEventLog(Zel::U32 key);

   // One member of macEventLog (deleted: its deletion); and the whole log as one transaction,
   // or the part the output takes: true when the walk completed or there was nothing to do.
   void zelHandleMacEventLogSerializeSing(Zel::U32 key, MacEvent const& value, bool deleted);
   bool zelHandleMacEventLogSerializeColl();

   // What one attempt to send an attribute or member did.
   enum class Outcome {
      written,    // on the output
      deferred,   // left to the flow-out (dirty bit set)
      dropped,    // not for this adapter (no output, disabled, stale, the peer's own change)
      postponed,  // not now: muted, or the peer has a transaction of it open
   };
   // One attribute (by id), or one member (a null value: its deletion), as its handler sends it.
   Outcome zelSerializeAttr(Zel::AttributeId id);
   Outcome zelSerializeMember(Zel::U32 key, MacEvent const* value);
   Outcome zelSerializeIsNondestructing();
#define HOSTWATCH_SA_SERIALIZE(name, Name, id, width, inc, bit) Outcome zelSerialize##Name();
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_SERIALIZE)
#undef HOSTWATCH_SA_SERIALIZE

protected:
   // For the adapters of derived types, which make and register a notifiee adapter of their own.
   struct DerivedTag {};
   ZelNboAttrLogSa(DerivedTag, Zel_BitSet bits, unsigned int n,
                   Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);
   ~ZelNboAttrLogSa() override;

   // Construction steps shared with the derived types' adapters: link the notifiee adapter,
   // hold the entity (weakly when asked), and start the adapter's own transactions.
   template <class A>
   void zelAttach(Zel::Ptr<GeneralStatus> const& entity, Zel::Ptr<A> const& adapter) {
      zelAttachLink(entity, Zel::Ptr<GeneralStatus::NotifieeConst>(adapter.ptr()), adapter.ptr());
   }
   void zelAttachLink(Zel::Ptr<GeneralStatus> const& entity,
                      Zel::Ptr<GeneralStatus::NotifieeConst> const& notifiee,
                      StatusNotifieeLink* link);
   void zelBeginOwnTransactions();
   virtual void zelOwnTransactionsIs(AttrTransactionType type);

   // The inbound messages that every status type handles; false for any other id.
   bool zelDeserializeGeneral(Zel::AttributeId id, DeserializationOptions options, unsigned int n,
                              Zel::NboAttrLog::In* in, bool apply);
   // The input to read from (the one passed, or, on the apply path, the connection's), or null;
   // on the apply path it refuses re-entry and sets isActive for the scope of `active`.
   Zel::NboAttrLog::In* zelInboundStart(Zel::Ptr<Zel::NboAttrLog::In> const& input,
                                        std::optional<IsActiveAnchor>& active);
   void zelCheckPeerMayWrite(Zel::AttributeId id);
   // Whether a handler is to report a change it sends as a local write on a read-only proxy:
   // not while it answers a peer's query, which reads the entity and changes nothing.
   bool zelIsLocalWriteOnProxy() {
      return zelFlag(readOnlyProxyBit) && !answering_ && !convertedToWritable(false);
   }
   // Marks the scope of an answer to a peer's query (`on` false: not one).
   class AnsweringAnchor {
   public:
      AnsweringAnchor(ZelNboAttrLogSa* sa, bool on) : sa_(sa), saved_(sa->answering_) {
         sa_->answering_ = saved_ || on;
      }
      ~AnsweringAnchor() { sa_->answering_ = saved_; }
      AnsweringAnchor(AnsweringAnchor const&) = delete;
      AnsweringAnchor& operator=(AnsweringAnchor const&) = delete;

   private:
      ZelNboAttrLogSa* sa_;
      bool saved_;
   };
   void zelApplySyncMode(SyncMode mode);
   // The members of macEventLog: marked at a peer's begin, deleted at its end if still marked,
   // unmarked at its abort.
   void zelSweepMacEventLog(AttrTransactionType type, bool sawBegin);
   // Whether the peer had begun a transaction of `id` before this marker, and the flow-in
   // bookkeeping of the marker.
   bool zelOpenFlowIn(Zel::AttributeId id, AttrTransactionType type);

   // The walk of a whole collection as one transaction (stream/CollectionWalk.h): `first()` and
   // `at(key)` position an iterator, `send(it)` sends the member it stands on.
   template <class Key, class First, class At, class Send>
   bool zelWalk(Zel::AttributeId id, char const* type, char const* name, First const& first,
                At const& at, Send const& send);

   // Writes an announcement with these type names and the constructor argument `args`.
   template <class Args>
   void zelSerializeOrphan(std::initializer_list<char const*> typeNames, Args const& args);

   // The descriptor of attribute `name` of GeneralStatus, for doThrowReadOnly.
   static Zel::Ptr<Zel::ZelAttr const> zelAttr(char const* name);
   // The common start of every handler: what it may do now (written meaning "go on").
   Outcome zelMayWrite(Zel::AttributeId id, char const* attrName);
   // The common end: write now, or leave it to the flow-out with `dirtyBit` set. A member's
   // write leaves its collection's bit alone.
   template <class Write>
   Outcome zelWriteOrDefer(Zel::AttributeId id, int dirtyWord, int dirtyBit, Write const& write,
                           bool member = false);

   void zelWritableChanged() override;

private:
   template <class B>
   friend class StatusNotifieeAdapter;
   // The entity's parent changed: a child adapter whose child left its collection goes.
   void zelOnParent();

   Zel::Ptr<GeneralStatus::NotifieeConst> adapter_;
   StatusNotifieeLink* link_ = nullptr;
   // What this adapter counts on its entity (zelReadOnlyProxyIs, zelWriterProxyIs).
   void zelProxyCountsIs(GeneralStatus* e, bool readOnly, bool writer);
   bool readOnlyCounted_ = false;
   bool writerCounted_ = false;
   bool answering_ = false;

protected:
   // Set on the adapters a Status makes for its children.
   bool zelChild_ = false;
};

// The flow-out of a status adapter: one dirty bit per streamed attribute (isNondestructing bit 0,
// the counters 1 to 18, macEventLog 19, logFirst 20, logLast 21, version 22) in word 0; Status
// adds word 1 for its collections.
class GeneralStatus::ZelNboAttrLogSa::FlowOut : public Zel::NboAttrLog::FlowOut {
public:
   static constexpr int macEventLogBit = 19;

   Zel::U32 zelDirtyBitSet0() const { return dirty0_; }
   bool zelIsDirty(int word, int bit) const;
   virtual void zelIsDirtyIs(int word, int bit, bool b);
#define HOSTWATCH_DIRTY_SETTER(name, Name, id, width, inc, bit) \
   void zelIs##Name##DirtyIs(bool b) { zelIsDirtyIs(0, bit, b); }
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_DIRTY_SETTER)
#undef HOSTWATCH_DIRTY_SETTER
   void zelIsIsNondestructingDirtyIs(bool b) { zelIsDirtyIs(0, 0, b); }
   void zelIsMacEventLogDirtyIs(bool b) { zelIsDirtyIs(0, macEventLogBit, b); }

   // A collection that changed while its walk was under way is walked again once the walk
   // completes (word, bit of the collection).
   bool zelChangedDuringWalk(int word, int bit) const;
   void zelChangedDuringWalkIs(int word, int bit, bool b);

   // A scalar changed while a collection of the entity still waits for its walk: it owes its
   // value after the walk, not in the scalars before it, so that the peer hears the changes in
   // the order they were made. zelLateDirtyIs() leaves bit `bit` of word 0 for then,
   // zelLateDirtyDone() makes the bits left so dirty (the walks are done).
   Zel::U32 zelDirtyBitSet1() const { return dirty_[1]; }
   void zelLateDirtyIs(int bit) { late_ |= 1u << bit; }
   void zelLateDirtyDone() {
      dirty_[0] |= late_;
      late_ = 0;
   }

   bool hasDirtyAttributes() const override;
   void dirtyAttributesFromIs(Zel::AttributeId start) override;

   FlowOut(Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::NboAttrLog::ConnectDesc const& desc,
           bool flag, Zel::AttributeId start);

protected:
   ~FlowOut() override;
   Zel::U32 dirty_[2] = {0, 0};
   Zel::U32 changedDuringWalk_[2] = {0, 0};
   Zel::U32 late_ = 0;
   Zel::U32& dirty0_ = dirty_[0];
};

// What a status adapter needs of the notifiee it registers on its entity, whatever that
// notifiee's class (each status type has its own).
class StatusNotifieeLink {
public:
   virtual GeneralStatus::NotifieeConst* zelNotifiee() = 0;
   virtual void zelReactorAdapterIs(GeneralStatus::ZelNboAttrLogSa* sa) = 0;
   virtual void zelDoZombieReactors(bool b) = 0;

protected:
   ~StatusNotifieeLink() = default;
};

// The notifiee that a status adapter registers on its entity: it forwards each change to the
// adapter's handler of the same name while its back reference is set. `Base` is the status
// type's Notifiee class.
template <class Base>
class StatusNotifieeAdapter : public Base, public StatusNotifieeLink {
public:
   Zel::Ptr<GeneralStatus::ZelNboAttrLogSa> zelReactorAdapter() const {
      return Zel::Ptr<GeneralStatus::ZelNboAttrLogSa>(sa_);
   }
   Zel::PtrInterface::NotifieeConst* zelRawReactor() const override { return sa_; }
   void zelReactorAdapterIs(GeneralStatus::ZelNboAttrLogSa* sa) override { sa_ = sa; }
   GeneralStatus::NotifieeConst* zelNotifiee() override { return this; }

   void hasNotificationActiveIs(bool b) override;
   void zelDoZombieReactors(bool b) override;
   void onZeroReferences() override;
   void onNotificationException(Zel::AttributeId id) override;
   void onParent() override;

   void onVersion() override;
   void onIsNondestructing() override;
#define HOSTWATCH_SA_FORWARD(name, Name, id, width, inc, bit) void on##Name() override;
   HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_SA_FORWARD)
#undef HOSTWATCH_SA_FORWARD
   void onMacEventLog(Zel::U32 key) override;
   void onLogFirst() override;
   void onLogLast() override;

protected:
   StatusNotifieeAdapter() = default;
   ~StatusNotifieeAdapter() override = default;
   // Whether the change is the one the adapter is applying (see the definition).
   bool zelOwnInboundChange() const;

   GeneralStatus::ZelNboAttrLogSa* sa_ = nullptr;  // the owner; uncounted
};

class GeneralStatus::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_
    : public StatusNotifieeAdapter<GeneralStatus::Notifiee> {
public:
   // A new notifiee adapter for `sa`, registered on `entity`, holding it weakly, active.
   static Zel::Ptr<ZelNboAttrLogSaAdapter_> ZelNboAttrLogSaAdapter_Is(
       Zel::Ptr<GeneralStatus> const& entity, Zel::Ptr<GeneralStatus::ZelNboAttrLogSa> const& sa);
};

// Makes, links, registers and activates a notifiee adapter of class `A` for `sa` on `entity`; it
// holds the entity weakly (the stream adapter decides whether the entity is kept alive).
template <class A>
Zel::Ptr<A> zelNotifieeAdapterIs(Zel::Ptr<GeneralStatus> const& entity,
                                 GeneralStatus::ZelNboAttrLogSa* sa) {
   Zel::Ptr<A> a(new A);
   a->zelReactorAdapterIs(sa);
   a->zelFlagIs(Zel::StreamAdapter::registerWhenActiveBit, true);
   a->isRegisteredNotifieeIs(true);
   a->notifierIs(Zel::Ptr<Zel::PtrInterface const>(entity.ptr()));
   a->isWeakReferenceIs(true);
   a->hasNotificationActiveIs(true);
   return a;
}

}  // namespace Hostwatch
