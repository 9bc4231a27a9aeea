// The runtime's part of every stream adapter (EntityStreamAdapter.h), and the streaming slots of
// Zel::Entity, which stream nothing until a type overrides them.
#include <Zel/Connection.h>
#include <Zel/EntityStreamAdapter.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include <algorithm>
#include <exception>

namespace Zel {

using NboAttrLog::Demuxer;
using NboAttrLog::FlowOut;

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet,
                                                       unsigned int,
                                                       Ptr<NboAttrLog::Out> const& out,
                                                       PtrInterface*) {
   // A null output is refused even though the base creates no adapter, so the precondition is the
   // same for every type.
   if (!out) throwRangeException("null ValidPtr");
   return nullptr;
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const&) {
   return nullptr;
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
   // The const lookup goes through the non-const one, so a type that overrides that one serves
   // both.
   return const_cast<Entity*>(this)->zelNboAttrLogSa(out);
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const&) {
   return nullptr;
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaForMsgChannel(
    Ptr<ZelNboAttrLogSa> const&) const {
   return nullptr;
}

// Only the caller's own bits are taken from `flags`; the two registration bits are then forced on.
// `out_` is a raw pointer with a hand-kept reference: the newRef here is paired with a deleteRef
// in the destructor or in doRemountSelf.
Entity::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet flags, unsigned int n,
                                         Ptr<NboAttrLog::Out> const& out, PtrInterface* entry)
    : entry_(entry), channel_(n) {
   zelFlagsIs(Zel_BitSet(zelCallerFlags(flags).value() | (1u << notificationEnabledBit) |
                         (1u << registerWhenActiveBit)));
   if (out) {
      out_ = out.ptr();
      out_->newRef();
   }
}

Entity::ZelNboAttrLogSa::~ZelNboAttrLogSa() {
   if (out_) out_->deleteRef();
}

PtrInterface::NotifieeConst::Zel_BitSet Entity::ZelNboAttrLogSa::zelCallerFlags(Zel_BitSet f) {
   return Zel_BitSet(f.value() & notificationBitMask() & ~internalBits());
}

void Entity::ZelNboAttrLogSa::zelCallerFlagsIs(Zel_BitSet flags) {
   U32 const mask = notificationBitMask() & ~internalBits();
   // Replaces the caller's bits and keeps the internal ones. If the mask were 0x0F, current flags
   // 0x35 and an argument of 0xFA would give 0x0A | 0x30 = 0x3A.
   Zel_BitSet const next((flags.value() & mask) | (zelFlags().value() & ~mask));
   if (next == zelFlags()) return;
   zelFlagsIs(next);
   zelWritableChanged();
}

Ptr<NboAttrLog::Out> Entity::ZelNboAttrLogSa::nboAttrLogOut() const {
   return Ptr<NboAttrLog::Out>(out_);
}

Ptr<FlowOut> Entity::ZelNboAttrLogSa::flowOutIs(Ptr<NboAttrLog::Out> const& out,
                                                NboAttrLog::ConnectDesc const& desc, bool flag,
                                                AttributeId start) {
   // An adapter whose type keeps no dirty bits: only pending aborts to send.
   struct Plain : FlowOut {
      Plain(Ptr<NboAttrLog::Out> const& o, NboAttrLog::ConnectDesc const& d, bool f, AttributeId s)
          : FlowOut(o, d, f, s) {}
   };
   return Ptr<FlowOut>(new Plain(out, desc, flag, start));
}

bool Entity::ZelNboAttrLogSa::continueFlowOut() const {
   // False without an output, when the output is short of room, or once the current flow-out was
   // stopped by prepareImmediateTransmission or zelWriteRefused. Having no flow-out does not stop
   // anything.
   return out_ && out_->hasSufficientBuffer() && !(flowOut_ && flowOut_->stopped());
}

// True tells the caller to write the change now; false means that it must not, because a flow-out
// has been created, requeued or stopped to carry the change later.
bool Entity::ZelNboAttrLogSa::prepareImmediateTransmission(AttributeId, bool bufferShort) {
   Demuxer* demuxer = streamDemuxer();
   // Nothing could send it later: write now, the output bounds what it holds.
   if (!demuxer) return true;
   bool const inFlowOut = zelFlag(handlingScheduledFlowOutBit);
   if (!bufferShort) {
      // The running flow-out writes what it holds; any other change waits behind the flow-outs
      // scheduled before it, or it would reach the peer ahead of older changes (a peer that
      // takes one value as the mark of all before it, as a relay's subscriber does, would be
      // told too early).
      if (inFlowOut || !demuxer->hasQueuedFlowOutsBesides(this)) return true;
      if (!flowOut_) {
         demuxer->createFlowOut(Ptr<ZelNboAttrLogSa>(this), {}, false, 0x7fffffff);
      } else {
         // An adapter that already has a flow-out gets no second one; the one it has moves behind
         // the others.
         demuxer->requeueLast(this);
      }
      return false;
   }
   if (!flowOut_) {
      demuxer->createFlowOut(Ptr<ZelNboAttrLogSa>(this), {}, false, 0x7fffffff);
   } else if (!inFlowOut) {
      demuxer->requeueLast(this);
   }
   // A flow-out that is running is not requeued from within itself. Marking it stopped makes
   // continueFlowOut answer false, which tells the walk to break off.
   if (flowOut_ && inFlowOut) flowOut_->stoppedIs(true);
   return false;
}

// The common path for a message the full output did not take: the existing flow-out is stopped, or
// a new one is created if there is a demuxer. The result is false in every case, so that a writer
// can return it directly.
bool Entity::ZelNboAttrLogSa::zelWriteRefused() {
   if (flowOut_) {
      flowOut_->stoppedIs(true);
   } else if (Demuxer* demuxer = streamDemuxer()) {
      demuxer->createFlowOut(Ptr<ZelNboAttrLogSa>(this), {}, false, 0x7fffffff);
   }
   return false;
}

NboAttrLog::MsgHeader Entity::ZelNboAttrLogSa::zelHeader(AttributeId id, bool variableLength,
                                                         U32 payloadLength, U32 auxCode) const {
   NboAttrLog::MsgHeader h;
   h.entityId = entityId_;
   h.attrId = id;
   h.variableLength = variableLength;
   h.payloadLength = payloadLength;
   h.auxCode = auxCode;
   return h;
}

// Sends the low `length` bytes of the value, most significant first, between two token bytes. For
// 0x0102 and length 2 the payload is tokenBegin, 0x01, 0x02, tokenEnd. `length` must not exceed 8,
// since the array has room for 8 bytes and the tokens. The header counts only the value's bytes,
// while messageIs gets `length` + 2.
bool Entity::ZelNboAttrLogSa::zelWriteScalarNow(AttributeId id, U64 value, U32 length) {
   if (!out_) return false;
   U8 payload[10];
   payload[0] = NboAttrLog::Out::tokenBegin;
   for (U32 i = 0; i < length; ++i)
      payload[1 + i] = static_cast<U8>(value >> (8 * (length - 1 - i)));
   payload[1 + length] = NboAttrLog::Out::tokenEnd;
   try {
      Expect expect(Exception::rangeId);
      out_->messageIs(zelHeader(id, false, length), payload, length + 2);
   } catch (SendBufferFullException const&) {
      return zelWriteRefused();
   }
   return true;
}

void Entity::ZelNboAttrLogSa::sendTransactionMarker(AttributeId id, AttrTransactionType type,
                                                    unsigned int n) {
   bool const begin = type == transactionBegin;
   // An end or an abort only closes what this adapter opened on its output (an abort also what
   // it owes the peer for a walk it gave up).
   bool const owed = type == transactionAbort && flowOut_ &&
                     std::find(flowOut_->pendingAborts().begin(), flowOut_->pendingAborts().end(),
                               id) != flowOut_->pendingAborts().end();
   if (!begin && !owed && !(flowOut_ && flowOut_->transactionOpen(id))) return;
   bool const written = zelWriteMessage(zelHeader(NboAttrLog::transactionMarkerAttrId, true, 0),
                                        [&](Ptr<NboAttrLog::Out> const& o) {
                                           o << id;
                                           o << static_cast<U8>(type);
                                           o << n;
                                        });
   // The open state follows what was really written: a begin that was refused opens nothing, and a
   // refused end leaves the transaction open. An owed abort is not taken out of pendingAborts
   // here.
   if (written && flowOut_) flowOut_->transactionOpenIs(id, begin);
}

// Flow-ins are looked up by entity id and attribute together, so an adapter without an id cannot
// have one.
bool Entity::ZelNboAttrLogSa::handlingFlowInFor(AttributeId id) const {
   Demuxer* demuxer = streamDemuxer();
   return demuxer && entityId_.isAssigned() && demuxer->flowIn(entityId_, id);
}

// With false this only reads the state. The first call with true makes the adapter writable and
// calls zelWritableChanged once; later calls change nothing, and no argument turns it back.
bool Entity::ZelNboAttrLogSa::convertedToWritable(bool convert) {
   if (convert && !writable_) {
      writable_ = true;
      zelWritableChanged();
   }
   return writable_;
}

void Entity::ZelNboAttrLogSa::doThrowReadOnly(Ptr<ZelAttr const> const& attr) {
   Entity* e = zelNotifierEntity();
   String8 what = e ? e->fullName() : String8("(gone)");
   if (attr) what += String8(" ") + attr->name();
   throwInternalException("write to readonly proxy: " + what);
}

bool Entity::ZelNboAttrLogSa::readOnlyRemoteOk(AttributeId id) const {
   return id == NboAttrLog::syncModeAttrId;
}

// Without `bind` only the number is recorded and the demuxer's table stays as it is. With it,
// going from id 5 to 9 registers 9 first, then frees 5 if that slot still holds this adapter, and
// stores 9 last. Were reactorIs to throw, `entityId_` would still name the old slot.
void Entity::ZelNboAttrLogSa::doEntityIdIs(EntityId eid, Demuxer* demuxer, bool bind) {
   if (!bind) {
      entityId_ = eid;
      return;
   }
   if (!demuxer) throwRangeException("null ValidPtr");
   if (entityId_ == eid && demuxer->reactor(eid) == this) return;
   demuxer->reactorIs(eid, this);
   if (entityId_.isAssigned() && entityId_ != eid && demuxer->reactor(entityId_) == this) {
      demuxer->reactorDel(entityId_);
   }
   entityId_ = eid;
}

// Copies both settings as they are, so a bit that is clear here is also cleared in the child.
void Entity::ZelNboAttrLogSa::doFixChildFlags(ZelNboAttrLogSa* child) const {
   if (!child) return;
   child->zelFlagIs(usesScheduledFlowOutBit, zelFlag(usesScheduledFlowOutBit));
   child->zelFlagIs(deferFlowOutBit, zelFlag(deferFlowOutBit));
}

void Entity::ZelNboAttrLogSa::doThis() {
   if (Demuxer* demuxer = streamDemuxer()) {
      demuxer->createFlowOut(Ptr<ZelNboAttrLogSa>(this), {}, false, 0);
   }
}

// May be called repeatedly: it returns at once when an id is assigned, and tries again after an
// earlier failure or a time without a demuxer.
void Entity::ZelNboAttrLogSa::zelOnInit() {
   if (entityId_.isAssigned()) return;
   Demuxer* demuxer = streamDemuxer();
   if (!demuxer) return;
   try {
      Expect expect(Exception::attrLogId);
      doEntityIdIs(demuxer->entityIdNew(), demuxer, true);
   } catch (EntityIdUnavailableException const&) {
      // Left unassigned: announcing this adapter raises until an id can be had.
   }
}

// Makes one more attempt to get an id, then throws if there is still none, so a caller never
// receives an unassigned id. Lack of a demuxer ends in the same exception.
EntityId Entity::ZelNboAttrLogSa::zelAssignedEntityId() {
   zelOnInit();
   if (!entityId_.isAssigned()) {
      Entity* e = zelNotifierEntity();
      throw EntityIdUnavailableException("no entity id can be had yet for " +
                                         (e ? e->fullName() : String8("(gone)")));
   }
   return entityId_;
}

// The end of the line for input: an attribute that reaches the base has no handler, and raises a
// range exception naming the entity and the id.
void Entity::ZelNboAttrLogSa::doBaseZelNboAttrLogSaMsg(AttributeId id, DeserializationOptions,
                                                       unsigned int, Ptr<NboAttrLog::In> const&) {
   Entity* e = zelNotifierEntity();
   throwRangeException(format("attribute-log input: %s has no streamed attribute %d",
                              e ? e->fullName().c_str() : "(gone)", id));
}

void Entity::ZelNboAttrLogSa::handleAttrDeserialization(AttributeId id,
                                                        DeserializationOptions options,
                                                        unsigned int n,
                                                        Ptr<NboAttrLog::In> const& in) {
   doBaseZelNboAttrLogSaMsg(id, options, n, in);
}

void Entity::ZelNboAttrLogSa::handleAttrTransaction(AttributeId id, AttrTransactionType type,
                                                    unsigned int) {
   if (type == transactionBegin) return;
   // End and abort are treated alike: either one removes the flow-in for this attribute, if the
   // adapter has an id and a demuxer.
   if (Demuxer* demuxer = streamDemuxer(); demuxer && entityId_.isAssigned()) {
      demuxer->flowInDel(entityId_, id);
   }
}

AttributeId Entity::ZelNboAttrLogSa::handleAttrFlowOut(AttributeId) { return 0; }

void Entity::ZelNboAttrLogSa::freeResyncState(Ptr<FlowOut> const&) {}

void Entity::ZelNboAttrLogSa::zelInstantiateSerialize() {}

void Entity::ZelNboAttrLogSa::doSerializeOrphan() { doThis(); }

// Gives up the current flow-out without losing what the peer must still be told. With transaction
// 7 open and an abort of 3 pending, `owedAborts_` gains 7 and 3, which zelFlowOutIs hands to the
// next flow-out.
void Entity::ZelNboAttrLogSa::zelAbandonFlowOut() {
   if (!flowOut_) return;
   Ptr<FlowOut> f = std::move(flowOut_);
   for (AttributeId id : f->openTransactions()) owedAborts_.push_back(id);
   for (AttributeId id : f->pendingAborts()) owedAborts_.push_back(id);
   freeResyncState(f);
}

// Drops this walk's bookmark even when no transaction is open. An open one moves from the open
// list to the pending aborts, which is what lets sendTransactionMarker accept the abort
// afterwards.
void Entity::ZelNboAttrLogSa::zelAbortTransaction(AttributeId id) {
   if (!flowOut_) return;
   flowOut_->bookmarkDel(id);
   if (!flowOut_->transactionOpen(id)) return;
   flowOut_->transactionOpenIs(id, false);
   flowOut_->pendingAbortIs(id);
}

void Entity::ZelNboAttrLogSa::zelFlowOutIs(Ptr<FlowOut> const& f) {
   flowOut_ = f;
   // Setting null keeps the owed aborts for a later flow-out. A repeated id is harmless, as
   // pendingAbortIs ignores duplicates.
   if (!f) return;
   for (AttributeId id : owedAborts_) f->pendingAbortIs(id);
   owedAborts_.clear();
}

void Entity::ZelNboAttrLogSa::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
   if (out.ptr() == out_) return;
   // Holds a reference to the end, so that nothing released below can be the last one.
   Ptr<ZelNboAttrLogSa> self(this);
   zelAbandonFlowOut();
   // The demuxer being left is asked for before `out_` changes; its slot is cleared only if it
   // still holds this adapter.
   if (Demuxer* old = streamDemuxer();
       old && entityId_.isAssigned() && old->reactor(entityId_) == this) {
      old->reactorDel(entityId_);
   }
   // The id must be cleared, because zelOnInit returns early when one is assigned and would not
   // get one from the new demuxer.
   entityId_ = EntityId();
   owedAborts_.clear();  // the old peer has lost this adapter anyway
   if (out_) out_->deleteRef();
   out_ = out.ptr();
   if (out_) out_->newRef();
   zelFlagIs(announcedBit, false);
   zelFlagIs(syncReportedBit, false);
   // A null output leaves the adapter detached, with no id and no flow-out.
   if (!out_) return;
   zelOnInit();
   if (zelFlag(mountedRootBit)) {
      if (Demuxer* d = streamDemuxer()) d->zelMountedIs(self);
   }
}

void Entity::ZelNboAttrLogSa::doNotification(AttributeId, void*) {}

void Entity::ZelNboAttrLogSa::zelDoZombieReactors(bool b) {
   if (b == zelMarkedForDeletion()) return;
   zelMarkedForDeletionIs(b);
}

// Before the adapter goes, its walk state is freed and its slot in the demuxer's table is emptied,
// so the table keeps no pointer to it. A slot that another adapter has taken is left alone.
void Entity::ZelNboAttrLogSa::onZeroReferences() {
   Ptr<ZelNboAttrLogSa> self(this);
   zelAbandonFlowOut();
   if (Demuxer* d = streamDemuxer(); d && entityId_.isAssigned() && d->reactor(entityId_) == this) {
      d->reactorDel(entityId_);
   }
}

// Meant to be called while an exception is being handled: its text is read by rethrowing it here.
// Outside a handler only the attribute is recorded. The count grows each time, but only the latest
// text is kept.
void Entity::ZelNboAttrLogSa::onNotificationException(AttributeId id) {
   ++exceptionCount_;
   std::exception_ptr current = std::current_exception();
   if (!current) {
      lastException_ = format("attribute %d", id);
      return;
   }
   try {
      std::rethrow_exception(current);
   } catch (Exception const& e) {
      lastException_ = format("attribute %d: ", id) + e.message();
   } catch (std::exception const& e) {
      lastException_ = format("attribute %d: ", id) + e.what();
   } catch (...) {
      lastException_ = format("attribute %d: an unknown exception", id);
   }
}

}  // namespace Zel
