// Zel::Entity::ZelNboAttrLogSa: the runtime's part of the stream adapter that streams one entity
// on one attribute-log output.
//
// An entity type derives its adapter from this class and adds the handlers of its attributes;
// this base holds what every adapter has (the output, the entity id it streams under, the
// scheduled flow-out, the sync mode, the message-channel entry) and the runtime's side of every
// operation the handlers call: whether a change may be written now (prepareImmediateTransmission,
// continueFlowOut), transaction markers, the read-only rules, entity-id binding, and the base
// versions of the handlers that a type extends.
//
// The rules a caller must know:
// - An adapter belongs to its output's connection: its demuxer (streamDemuxer()) is the one of
//   the input paired with its output, and that demuxer's reactor table holds the adapter while it
//   has an entity id there. An adapter with no output sends nothing; one whose output has no
//   connection (a bare output, as in codec tests) writes at once and never defers.
// - Every message goes through zelWriteMessage(), which writes a frame whole or not at all; a
//   write that the output refuses (its send buffer at its hard limit) stops the flow-out instead
//   of failing.
// - The model and its streaming belong to one thread, the connection's activity loop's.
#pragma once

#include <Zel/Entity.h>
#include <Zel/EntityId.h>
#include <Zel/Exception.h>
#include <Zel/MsgHeader.h>
#include <Zel/NboAttrLogFlow.h>
#include <Zel/Ptr.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Types.h>

#include <vector>

namespace Zel {

class ZelAttr;

namespace NboAttrLog {
class Out;
class In;
class Demuxer;
}  // namespace NboAttrLog

class Entity::ZelNboAttrLogSa : public StreamAdapter {
public:
   // The entity id this adapter streams under on its connection; unassigned (lowest bit clear)
   // until the runtime gives it one or binds it to the peer's.
   EntityId entityId() const { return entityId_; }
   // The output, or null.
   Ptr<NboAttrLog::Out> nboAttrLogOut() const;
   NboAttrLog::Out* rawNboAttrLogOut() const { return out_; }
   // The demuxer of the connection the output belongs to, or null.
   inline NboAttrLog::Demuxer* streamDemuxer() const;
   // The current scheduled flow-out, or null.
   Ptr<NboAttrLog::FlowOut> flowOut() const { return flowOut_; }
   NboAttrLog::FlowOut* rawFlowOut() const { return flowOut_.ptr(); }
   // Makes a flow-out of this adapter's type for `out`, with the dirty bits of every attribute
   // from `start` on; the runtime (Demuxer::createFlowOut) calls it and keeps the result.
   virtual Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out,
                                              NboAttrLog::ConnectDesc const& desc, bool flag,
                                              AttributeId start);
   // The runtime's, for Demuxer and the adapter's own use: the aborts the adapter owes go into a
   // new flow-out's pending aborts.
   void zelFlowOutIs(Ptr<NboAttrLog::FlowOut> const& f);

   // The caller's flags as an adapter keeps them: the caller-settable part, without the
   // adapter's own state bits.
   static Zel_BitSet zelCallerFlags(Zel_BitSet flags);
   // Replaces the caller-settable part of the flags.
   void zelCallerFlagsIs(Zel_BitSet flags);

   // The message-channel entry this adapter belongs to (held counted), or null.
   PtrInterface* msgChannelEntry() const { return entry_.ptr(); }
   unsigned int channel() const { return channel_; }

   // The entity streamed, or null (a weakly held entity that has gone).
   virtual Entity* zelNotifierEntity() const = 0;

   // Whether a flow-out may go on writing: the output has room.
   bool continueFlowOut() const;
   // Whether a change of attribute `id` is to be written now. `bufferShort` says the output has
   // no room: the change is then left to the scheduled flow-out, which the runtime makes sure
   // exists, and inside a running flow-out the refusal stops it (the attribute is resent from
   // its start on the next run). An adapter without a demuxer writes at once.
   bool prepareImmediateTransmission(AttributeId id, bool bufferShort);
   // Writes a begin, abort or end marker of attribute `id`'s transaction; an end or abort only
   // for a transaction this adapter began on its output (anything else is dropped).
   void sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned int n);
   // Whether the peer has a transaction of attribute `id` of this entity open on this connection.
   bool handlingFlowInFor(AttributeId id) const;

   // Whether this adapter may write although it is a read-only proxy: true once the owner has
   // converted it (convertedToWritable(true)); the argument false only asks.
   bool convertedToWritable(bool convert);
   // Reports a local write on a read-only proxy: throws an InternalException naming the entity
   // and the attribute (`attr` may be null when the type's attributes are not described).
   void doThrowReadOnly(Ptr<ZelAttr const> const& attr);
   // Whether a peer that may not write may still send attribute `id` (the sync mode, 135).
   bool readOnlyRemoteOk(AttributeId id) const;

   // Entity ids are per connection here: no id is shared by several connections.
   bool hasUnifiedEntityId() const { return false; }
   // Binds this adapter to `eid` in `demuxer`'s reactor table (when `bind` is true), after the
   // checks of Demuxer::reactorIs; an id of this adapter bound earlier is released.
   void doEntityIdIs(EntityId eid, NboAttrLog::Demuxer* demuxer, bool bind);
   // Gives a new child adapter the parent's scheduling flags (bits 20 and 27).
   void doFixChildFlags(ZelNboAttrLogSa* child) const;
   // Makes sure this adapter's whole state will be sent: a flow-out from attribute 0.
   void doThis();
   // Finishes a new adapter: an entity id from its demuxer when it has none. When the
   // connection's entity budget is spent the id stays unassigned, and writing an announcement of
   // the adapter raises an EntityIdUnavailableException until an id can be had.
   void zelOnInit();
   // Throws EntityIdUnavailableException unless the entity id is assigned (first trying to get
   // one, as zelOnInit does).
   EntityId zelAssignedEntityId();
   // What the runtime does with a message the type does not handle: a RangeException naming the
   // attribute, so the demuxer drops the message.
   void doBaseZelNboAttrLogSaMsg(AttributeId id, DeserializationOptions options, unsigned int n,
                                 Ptr<NboAttrLog::In> const& in);

   // Operations the runtime calls; a type overrides them and calls these base versions.
   virtual void handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                          unsigned int n, Ptr<NboAttrLog::In> const& in);
   // Base: closes the peer's flow-in at an end or abort.
   virtual void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n);
   // Base: the runtime streams no attribute of its own (ids below 6); returns 0.
   virtual AttributeId handleAttrFlowOut(AttributeId start);
   virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut);
   // Base: the runtime has no state of its own to send.
   virtual void zelInstantiateSerialize();
   // Writes the entity's announcement (an orphan: a root the peer is to mount); the type writes
   // its sections and then calls doThis().
   virtual void doSerializeOrphan();
   // Base: moves the adapter onto `out` (null: onto no output). Its flow-out is given up, its id
   // on the old connection released; on a new connection it gets a new id and, if it is a
   // mounted root, announces itself again.
   virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
   // Runtime-driven notification of attribute `id` (with the member key for a collection).
   virtual void doNotification(AttributeId id, void* key);
   virtual void zelDoZombieReactors(bool b);
   // The entity's references ran out: the adapter leaves its demuxer.
   void onZeroReferences() override;
   // A handler threw while the entity notified: counted, and kept for zelLastException().
   void onNotificationException(AttributeId id) override;
   U32 zelExceptionCount() const { return exceptionCount_; }
   String8 const& zelLastException() const { return lastException_; }

   // Writes one message: `header`, token 1, what `body(out)` writes, token 3. Whole or not at
   // all: when the output refuses the frame (its hard limit), nothing is left of it, the
   // flow-out (if any) is stopped and false is returned. Other exceptions propagate.
   template <class Body>
   bool zelWriteMessage(NboAttrLog::MsgHeader const& header, Body const& body);
   NboAttrLog::MsgHeader zelHeader(AttributeId id, bool variableLength, U32 payloadLength,
                                   U32 auxCode = 0) const;
   // The same for a scalar message: `length` (1, 4 or 8) bytes of `value`, written in one go.
   // Inside a WholeStateScope that collects, the value joins the scope's message instead.
   bool zelWriteScalar(AttributeId id, U64 value, U32 length) {
      if (zelFlag(collectingWholeStateBit)) return zelCollectScalar(id, value, length);
      return zelWriteScalarNow(id, value, length);
   }

   // Collects the scalar messages the adapter writes while it lasts into one whole-state message
   // (wholeStateAttrId), when the peer took that encoding; otherwise, or for a single value, they
   // go as scalar messages. The values collected are written by done(), or dropped with the scope.
   class WholeStateScope {
   public:
      explicit WholeStateScope(ZelNboAttrLogSa* sa);
      ~WholeStateScope();
      WholeStateScope(WholeStateScope const&) = delete;
      WholeStateScope& operator=(WholeStateScope const&) = delete;
      bool collecting() const { return collecting_; }
      // Writes what was collected and stops collecting; false when the output refused it: then
      // nothing was written, the flow-out is stopped, and the values are to be sent again.
      bool done();

   private:
      ZelNboAttrLogSa* sa_;
      bool collecting_ = false;
   };

   // Checks a value of scalar `id` that the peer sent in a whole state, as its reader would, from
   // `in`'s window (the value and its closing token), and keeps nothing. Throws a RangeException
   // for an attribute the type does not take that way or a value the reader refuses; every
   // attribute, unless the type says otherwise.
   virtual void zelCheckWholeStateValue(AttributeId id, NboAttrLog::In* in);

   // Clears isActive when the scope ends (whatever it was).
   class ClearIsActiveAnchor {
   public:
      explicit ClearIsActiveAnchor(StreamAdapter* sa) : sa_(sa) {}
      ~ClearIsActiveAnchor() { sa_->isActiveIs(false); }
      ClearIsActiveAnchor(ClearIsActiveAnchor const&) = delete;
      ClearIsActiveAnchor& operator=(ClearIsActiveAnchor const&) = delete;

   private:
      StreamAdapter* sa_;
   };
   // Sets isActive for the scope and puts back what it was.
   class IsActiveAnchor {
   public:
      explicit IsActiveAnchor(StreamAdapter* sa) : sa_(sa), saved_(sa->isActive()) {
         sa_->isActiveIs(true);
      }
      ~IsActiveAnchor() { sa_->isActiveIs(saved_); }
      IsActiveAnchor(IsActiveAnchor const&) = delete;
      IsActiveAnchor& operator=(IsActiveAnchor const&) = delete;

   private:
      StreamAdapter* sa_;
      bool saved_;
   };
   // Sets or clears handlingScheduledFlowOut for the scope and puts back what it was.
   class HandlingScheduledFlowOutAnchor {
   public:
      HandlingScheduledFlowOutAnchor(StreamAdapter* sa, bool on)
          : sa_(sa), saved_(sa->zelFlag(handlingScheduledFlowOutBit)) {
         sa_->zelFlagIs(handlingScheduledFlowOutBit, on);
      }
      ~HandlingScheduledFlowOutAnchor() { sa_->zelFlagIs(handlingScheduledFlowOutBit, saved_); }
      HandlingScheduledFlowOutAnchor(HandlingScheduledFlowOutAnchor const&) = delete;
      HandlingScheduledFlowOutAnchor& operator=(HandlingScheduledFlowOutAnchor const&) = delete;

   private:
      StreamAdapter* sa_;
      bool saved_;
   };

protected:
   // Told when readOnlyProxy or convertedToWritable may have changed.
   virtual void zelWritableChanged() {}
   // Gives the flow-out up (its walk state freed through freeResyncState). The transactions it
   // had begun on the output are owed an abort, which the next flow-out sends first.
   void zelAbandonFlowOut();
   // Gives up the transaction of `id` that a walk had begun: the walk's bookmark goes and the
   // peer is owed an abort.
   void zelAbortTransaction(AttributeId id);
   bool zelOwesAborts() const { return !owedAborts_.empty(); }

   // `flags` are the caller's: only its caller-settable part (notificationBitMask()) is kept,
   // and never the adapter's own state bits.
   ZelNboAttrLogSa(Zel_BitSet flags, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                   PtrInterface* entry);
   ~ZelNboAttrLogSa() override;

private:
   friend class NboAttrLog::Demuxer;
   bool zelWriteRefused();
   bool zelWriteScalarNow(AttributeId id, U64 value, U32 length);
   bool zelCollectScalar(AttributeId id, U64 value, U32 length);

   EntityId entityId_;
   NboAttrLog::Out* out_ = nullptr;  // counted
   std::vector<AttributeId> owedAborts_;
   Ptr<NboAttrLog::FlowOut> flowOut_;
   Ptr<PtrInterface> entry_;
   unsigned int channel_;
   bool writable_ = false;
   U32 exceptionCount_ = 0;
   String8 lastException_;
};

}  // namespace Zel

#include <Zel/Connection.h>
#include <Zel/NboAttrLogOut.h>

namespace Zel {

inline NboAttrLog::Demuxer* Entity::ZelNboAttrLogSa::streamDemuxer() const {
   Connection* c = out_ ? out_->connection() : nullptr;
   return c ? c->demuxer() : nullptr;
}

template <class Body>
bool Entity::ZelNboAttrLogSa::zelWriteMessage(NboAttrLog::MsgHeader const& header,
                                              Body const& body) {
   Ptr<NboAttrLog::Out> out(out_);
   if (!out) return false;
   try {
      NboAttrLog::Out::Frame frame(out.ptr(), header);
      out << NboAttrLog::Out::tokenBegin;
      body(out);
      out << NboAttrLog::Out::tokenEnd;
   } catch (SendBufferFullException const&) {
      return zelWriteRefused();
   }
   return true;
}

}  // namespace Zel
