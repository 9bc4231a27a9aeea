// Status::ZelNboAttrLogSa: the stream adapter of a status tree's root on one attribute-log output.
//
// Everything a Status inherits streams as for a GeneralStatus. Its two child collections,
// intfStatus (386) and fdbStatus (387), stream by reference: the root's adapter announces each
// child (its key and the entity id of the child's own adapter, a nested adapter on the same
// output) or its deletion, and the child's attributes then travel through the child's adapter.
// A full state walks each collection as one transaction, resumable at any child, after the
// GeneralStatus attributes. Inbound, an announcement creates the child if need be and binds its
// adapter to the peer's entity id; a transaction of a collection deletes, at its end, the
// children that the peer did not announce again.
//
// The rule a caller must know: the root's adapter keeps no table of its children's adapters
// (fdbStatusNboAttrLogAdapter() is null); a child's adapter lives in its connection's demuxer,
// holds its child weakly, and leaves the connection when the child leaves its collection.
#pragma once

#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/KeyedStatusStreamAdapters.h>
#include <Hostwatch/Status.h>
#include <Zel/ByteConnectionIn.h>

namespace Hostwatch {

class Status::ZelNboAttrLogSa : public GeneralStatus::ZelNboAttrLogSa {
public:
   class ZelNboAttrLogSaAdapter_;
   class FlowOut;

   ZelNboAttrLogSa(Zel_BitSet bits, Zel::Ptr<Status> const& entity, unsigned int n,
                   Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);

   Zel::Ptr<Status> notifier() const;
   Status* rawStatus() const;
   Zel::Ptr<FlowOut> flowOut() const;
   Zel::Ptr<Zel::NboAttrLog::FlowOut> flowOutIs(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                Zel::NboAttrLog::ConnectDesc const& desc, bool flag,
                                                Zel::AttributeId start) override;

   Zel::AttributeId handleAttrFlowOut(Zel::AttributeId start) override;
   void freeResyncState(Zel::Ptr<Zel::NboAttrLog::FlowOut> const& flowOut) override;
   void zelInstantiateSerialize() override;
   void doSerializeOrphan() override;
   void doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out> const& out) override;
   void handleAttrDeserialization(Zel::AttributeId id, DeserializationOptions options,
                                  unsigned int n, Zel::Ptr<Zel::NboAttrLog::In> const& in) override;
   void handleAttrTransaction(Zel::AttributeId id, AttrTransactionType type,
                              unsigned int n) override;
   void doNotification(Zel::AttributeId id, void* key) override;

   // Change handlers of the child collections.
   virtual void onIntfStatus(Linkos::IntfId key);
   virtual void onFdbStatus(Bridging::Fid key);

   // One child (null: its deletion); the whole collection as one transaction, true when the
   // walk completed or there was nothing to do.
   void zelHandleIntfStatusSerializeSing(Linkos::IntfId key, Zel::Ptr<IntfStatus> const& member);
   void zelHandleFdbStatusSerializeSing(Bridging::Fid key, Zel::Ptr<FdbStatus> const& member);
   bool zelHandleIntfStatusSerializeColl();
   bool zelHandleFdbStatusSerializeColl();

   // The child's adapter on this adapter's output, made (and the child announced) if need be.
   // `out` is not used: a child streams on its parent's output.
   Zel::Ptr<IntfStatus::ZelNboAttrLogSa> intfStatusNboAttrLogAdapterIs(
       Zel_BitSet flags, Zel::Ptr<IntfStatus> const& child, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);
   Zel::Ptr<FdbStatus::ZelNboAttrLogSa> fdbStatusNboAttrLogAdapterIs(
       Zel_BitSet flags, Zel::Ptr<FdbStatus> const& child, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);
   // Takes the child's adapter off this adapter's output and returns it, or null.
   Zel::Ptr<IntfStatus::ZelNboAttrLogSa> intfStatusNboAttrLogAdapterDel(
       Zel::Ptr<IntfStatus> const& child);
   Zel::Ptr<FdbStatus::ZelNboAttrLogSa> fdbStatusNboAttrLogAdapterDel(
       Zel::Ptr<FdbStatus> const& child);
   // The adapter keeps no table of its children's adapters: always null.
   Zel::Ptr<IntfStatus::ZelNboAttrLogSa> intfStatusNboAttrLogAdapter(
       Zel::Ptr<IntfStatus const> const&) const {
      return nullptr;
   }
   Zel::Ptr<FdbStatus::ZelNboAttrLogSa> fdbStatusNboAttrLogAdapter(
       Zel::Ptr<FdbStatus const> const&) const {
      return nullptr;
   }

   // The flags a child's adapter gets: this adapter's caller-settable flags without its own
   // state (isActive, stale) and its root-only flags (10 to 13), holding the child weakly.
   Zel_BitSet zelChildFlags() const;

   // How many times a child's announcement is tried again after an AttrLogRecordException.
   static constexpr int recordRetries = 3;

protected:
   ~ZelNboAttrLogSa() override;
   void zelOwnTransactionsIs(AttrTransactionType type) override;

private:
   // Named instantiations of the templates below, for the collections' own operations.
   Zel::Ptr<IntfStatus::ZelNboAttrLogSa> zelIntfStatusAdapterIs(Zel_BitSet flags,
                                                                Zel::Ptr<IntfStatus> const& child,
                                                                unsigned int n,
                                                                Zel::PtrInterface* entry);
   Zel::Ptr<FdbStatus::ZelNboAttrLogSa> zelFdbStatusAdapterIs(Zel_BitSet flags,
                                                              Zel::Ptr<FdbStatus> const& child,
                                                              unsigned int n,
                                                              Zel::PtrInterface* entry);
   void zelDeserializeCollection(Zel::AttributeId id, Zel::NboAttrLog::In* in, bool apply,
                                 Zel::ByteConnection::In::Position mark, Zel::U16 eidAt);
   void zelSweepCollection(Zel::AttributeId id, AttrTransactionType type, bool sawBegin);

   // `key` is the collection's key, or the key a peer asked about as it came (C::PeerKey).
   template <class C, class Key = typename C::Key>
   Outcome zelSerializeChild(Key const& key, Zel::Ptr<typename C::Child> const& child);
   template <class C>
   bool zelSerializeChildren();
   // Makes or refreshes the child's adapter and writes its announcement; `written` says whether
   // the announcement went out.
   template <class C>
   Zel::Ptr<typename C::ChildSa> zelChildAdapterIs(Zel_BitSet flags,
                                                   Zel::Ptr<typename C::Child> const& child,
                                                   unsigned int n, Zel::PtrInterface* entry,
                                                   bool* written);
   template <class C>
   Zel::Ptr<typename C::ChildSa> zelChildAdapterDel(Zel::NboAttrLog::Out* out,
                                                    Zel::Ptr<typename C::Child> const& child);
   void zelChildAdapterOffIs(Zel::NboAttrLog::Out* out, Zel::Ptr<IntfStatus> const& child);
   void zelChildAdapterOffIs(Zel::NboAttrLog::Out* out, Zel::Ptr<FdbStatus> const& child);
   // The inbound side of a collection: an announcement, a deletion, a transaction's sweep.
   template <class C>
   void zelApplyAnnouncement(typename C::Key const& key, Zel::EntityId eid);
   template <class C>
   void zelBindChild(Zel::Ptr<typename C::Child> const& child, Zel::EntityId eid);
   template <class C>
   void zelSweepChildren(AttrTransactionType type, bool sawBegin);
   template <class C>
   void zelDeserializeChild(Zel::AttributeId id, Zel::NboAttrLog::In* in, bool apply,
                            Zel::ByteConnection::In::Position mark, Zel::U16 eidAt);
};

// Word 1 of a Status flow-out: bit 0 intfStatus, bit 1 fdbStatus.
class Status::ZelNboAttrLogSa::FlowOut : public GeneralStatus::ZelNboAttrLogSa::FlowOut {
public:
   static constexpr int intfStatusBit = 0;
   static constexpr int fdbStatusBit = 1;

   FlowOut(Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::NboAttrLog::ConnectDesc const& desc,
           bool flag, Zel::AttributeId start);
   Zel::U32 zelDirtyBitSet1() const { return dirty_[1]; }
   void zelIsIntfStatusDirtyIs(bool b) { zelIsDirtyIs(1, intfStatusBit, b); }
   void zelIsFdbStatusDirtyIs(bool b) { zelIsDirtyIs(1, fdbStatusBit, b); }
   bool hasDirtyAttributes() const override;
   void dirtyAttributesFromIs(Zel::AttributeId start) override;

protected:
   ~FlowOut() override;
};

class Status::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_
    : public StatusNotifieeAdapter<Status::Notifiee> {
public:
   void onIntfStatus(Linkos::IntfId key) override;
   void onFdbStatus(Bridging::Fid key) override;
};

}  // namespace Hostwatch
