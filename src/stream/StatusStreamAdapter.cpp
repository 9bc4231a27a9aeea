// The stream adapter of a Status: its construction and notifiee, its flow-out (the GeneralStatus
// attributes, then intfStatus, then fdbStatus), its transactions on the receiving side, its
// inbound messages (the wrapped form included), remount and announcement.
#include <Hostwatch/Introspection.h>
#include <Hostwatch/StatusStreamAdapter.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include <optional>

#include "introspection/TypeDescriptors.h"
#include "stream/StatusCollections.h"
#include "stream/StreamAdapterIs.h"

namespace Hostwatch {

using Sa = Status::ZelNboAttrLogSa;
using Zel::AttributeId;
using Zel::Ptr;

// Streams one Status to one peer and applies the messages that peer sends. Child changes reach the
// adapter through its notifiee; the flow-out sends whatever its dirty bits still mark, with the
// scalars and macEventLog in word 0 and the two collections in word 1. handleAttrFlowOut can stop
// part way and returns the attribute id at which the next call must resume. In the other
// direction, handleAttrDeserialization unwraps a message, checks the peer's right to write and
// passes it to the collection code or to the GeneralStatus code. Transactions opened by the peer
// drive a sweep over the children of the collection concerned.
Ptr<Zel::Entity::ZelNboAttrLogSa> Status::zelNboAttrLogSaIs(
    Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) {
   return zelStreamAdapterIs<ZelNboAttrLogSa>(this, bits, n, out, entry);
}

Sa::ZelNboAttrLogSa(Zel_BitSet bits, Ptr<Status> const& entity, unsigned int n,
                    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry)
    : GeneralStatus::ZelNboAttrLogSa(DerivedTag(), bits, n, out, entry) {
   // The base constructor is not given the entity, so it is attached here, along with the notifiee
   // that calls back into this adapter.
   zelAttach(entity, zelNotifieeAdapterIs<ZelNboAttrLogSaAdapter_>(entity, this));
}

Sa::~ZelNboAttrLogSa() = default;

Ptr<Status> Sa::notifier() const { return Ptr<Status>(rawStatus()); }

// The cast relies on the constructor, which accepts nothing but a Status as the entity. A null
// entity stays null, so callers test the result.
Status* Sa::rawStatus() const { return static_cast<Status*>(rawEntity()); }

void Sa::ZelNboAttrLogSaAdapter_::onIntfStatus(Linkos::IntfId key) {
   // A change is dropped here when the adapter is detached (`sa_` is null) or when
   // zelOwnInboundChange() claims it.
   if (sa_ && !zelOwnInboundChange()) static_cast<Sa*>(sa_)->onIntfStatus(key);
}

void Sa::ZelNboAttrLogSaAdapter_::onFdbStatus(Bridging::Fid key) {
   if (sa_ && !zelOwnInboundChange()) static_cast<Sa*>(sa_)->onFdbStatus(key);
}

// ---- the flow-out

Sa::FlowOut::FlowOut(Ptr<Zel::NboAttrLog::Out> const& out, Zel::NboAttrLog::ConnectDesc const& desc,
                     bool flag, AttributeId start)
    : GeneralStatus::ZelNboAttrLogSa::FlowOut(out, desc, flag, start) {
   // While the base constructor runs, a virtual call cannot reach this class, so the collection
   // bits have to be set here. Setting the scalar bits a second time changes nothing.
   dirtyAttributesFromIs(start);
}

Sa::FlowOut::~FlowOut() = default;

bool Sa::FlowOut::hasDirtyAttributes() const {
   // Mask 3 is bits 0 and 1 of word 1: intfStatus and fdbStatus.
   return GeneralStatus::ZelNboAttrLogSa::FlowOut::hasDirtyAttributes() || (dirty_[1] & 3u) != 0;
}

// Marks everything from `start` on as owed. It only sets bits, so what was already dirty below
// `start` stays dirty.
void Sa::FlowOut::dirtyAttributesFromIs(AttributeId start) {
   GeneralStatus::ZelNboAttrLogSa::FlowOut::dirtyAttributesFromIs(start);
   if (start <= Status::intfStatusAttrId) zelIsDirtyIs(1, intfStatusBit, true);
   if (start <= Status::fdbStatusAttrId) zelIsDirtyIs(1, fdbStatusBit, true);
}

Ptr<Sa::FlowOut> Sa::flowOut() const {
   // The cast holds because flowOutIs below creates flow-outs of this class.
   return Ptr<FlowOut>(static_cast<FlowOut*>(GeneralStatus::ZelNboAttrLogSa::rawFlowOut()));
}

Ptr<Zel::NboAttrLog::FlowOut> Sa::flowOutIs(Ptr<Zel::NboAttrLog::Out> const& out,
                                            Zel::NboAttrLog::ConnectDesc const& desc, bool flag,
                                            AttributeId start) {
   return Ptr<Zel::NboAttrLog::FlowOut>(new FlowOut(out, desc, flag, start));
}

// Returns 0 when this pass is finished, otherwise the id to pass as `start` next time. The counted
// pointer keeps the flow-out alive while the code below sends.
AttributeId Sa::handleAttrFlowOut(AttributeId start) {
   Ptr<FlowOut> f = flowOut();
   HandlingScheduledFlowOutAnchor handling(this, f != nullptr);
   if (!f) return 0;
   f->stoppedIs(false);
   // Iterates over a copy, because pendingAbortDel changes the list. An abort is removed only
   // after the output took it; if the output stopped, it stays owed and `start` is returned
   // unchanged.
   for (AttributeId id : std::vector<AttributeId>(f->pendingAborts())) {
      sendTransactionMarker(id, transactionAbort, 0);
      if (f->stopped()) return start;
      f->pendingAbortDel(id);
   }
   // The scalars that changed after a collection are sent once no collection waits.
   if (start == 0 && (f->zelDirtyBitSet1() & 3u) == 0) f->zelLateDirtyDone();
   // Any start below intfStatus belongs to the GeneralStatus part. A nonzero result from it means
   // that part is unfinished, so the collections must wait.
   if (start <= Status::intfStatusAttrId - 1) {
      if (AttributeId next = GeneralStatus::ZelNboAttrLogSa::handleAttrFlowOut(start)) return next;
      if (!continueFlowOut()) return Status::intfStatusAttrId;
      start = Status::intfStatusAttrId;
   }
   if (start != Status::intfStatusAttrId && start != Status::fdbStatusAttrId) return 0;
   // One collection's step: walk it if it is dirty; a walk that did not complete (or stopped)
   // is where the next call resumes.
   auto walk = [&](AttributeId id, int bit, bool (Sa::*coll)()) {
      f->attrIdIs(id);
      // A clean collection counts as complete, so the flow-out moves past it.
      if (!f->zelIsDirty(1, bit)) return true;
      bool const complete = (this->*coll)();
      if (complete) {
         // A child changed during the walk may lie behind the walk's position. With the changed
         // bit at 1, the dirty bit stays 1 and the changed bit drops to 0, so the collection is
         // still owed; with 0, both end at 0. An incomplete walk touches neither bit.
         f->zelIsDirtyIs(1, bit, f->zelChangedDuringWalk(1, bit));
         f->zelChangedDuringWalkIs(1, bit, false);
      }
      return complete;
   };
   if (start == Status::intfStatusAttrId) {
      bool const complete = walk(Status::intfStatusAttrId, FlowOut::intfStatusBit,
                                 &Sa::zelHandleIntfStatusSerializeColl);
      if (f->stopped() || !complete) return Status::intfStatusAttrId;
      // Out of turn with intfStatus done: resume at fdbStatus if anything is still dirty,
      // otherwise finish.
      if (!continueFlowOut()) return f->hasDirtyAttributes() ? Status::fdbStatusAttrId : 0;
   }
   bool const complete =
       walk(Status::fdbStatusAttrId, FlowOut::fdbStatusBit, &Sa::zelHandleFdbStatusSerializeColl);
   if (f->stopped() || !complete) return Status::fdbStatusAttrId;
   return 0;
}

void Sa::freeResyncState(Ptr<Zel::NboAttrLog::FlowOut> const& f) {
   if (!f) return;
   // The flow-out's current attribute tells which bookmark to drop. Id 0 and ids past fdbStatus
   // have none here.
   AttributeId const id = f->attrId();
   if (id == 0 || id > Status::fdbStatusAttrId) return;
   if (id < Status::intfStatusAttrId) {
      GeneralStatus::ZelNboAttrLogSa::freeResyncState(f);
      return;
   }
   f->bookmarkDel(id);
}

void Sa::zelInstantiateSerialize() {
   GeneralStatus::ZelNboAttrLogSa::zelInstantiateSerialize();
   zelHandleIntfStatusSerializeColl();
   zelHandleFdbStatusSerializeColl();
}

void Sa::doNotification(AttributeId id, void* key) {
   switch (id) {
      case Status::intfStatusAttrId:
      // Both signs of an id lead to the same handler, which gets just the key. `key` is untyped,
      // so it must point to the key type of that collection; null is ignored.
      case -Status::intfStatusAttrId:
         if (key) onIntfStatus(*static_cast<Linkos::IntfId const*>(key));
         return;
      case Status::fdbStatusAttrId:
      case -Status::fdbStatusAttrId:
         if (key) onFdbStatus(*static_cast<Bridging::Fid const*>(key));
         return;
      default:
         GeneralStatus::ZelNboAttrLogSa::doNotification(id, key);
   }
}

// ---- transactions, remount, announcement

void Sa::zelOwnTransactionsIs(AttrTransactionType type) {
   // Runs the same marker over macEventLog, then each collection, as though the peer had sent one
   // for each.
   GeneralStatus::ZelNboAttrLogSa::zelOwnTransactionsIs(type);
   handleAttrTransaction(Status::intfStatusAttrId, type, 0);
   handleAttrTransaction(Status::fdbStatusAttrId, type, 0);
}

void Sa::handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n) {
   if (id == Status::intfStatusAttrId || id == Status::fdbStatusAttrId) {
      // Must precede the sweep: it reports whether a flow-in was already open before this marker,
      // and at a begin it may open one itself.
      bool const sawBegin = zelOpenFlowIn(id, type);
      zelSweepCollection(id, type, sawBegin);
   }
   GeneralStatus::ZelNboAttrLogSa::handleAttrTransaction(id, type, n);
}

void Sa::doRemountSelf(Ptr<Zel::NboAttrLog::Out> const& out) {
   Ptr<Sa> self(this);
   Ptr<Status> s = notifier();
   // Read before the base call, after which the adapter's output may already be the new one.
   Ptr<Zel::NboAttrLog::Out> const old = nboAttrLogOut();
   GeneralStatus::ZelNboAttrLogSa::doRemountSelf(out);
   // With the output unchanged, the children's adapters are already where they belong.
   if (!s || old == out) return;
   // The children's adapters stay on the old output: take each off it. The new output gets the
   // children announced again by the full state of this adapter.
   for (auto it = s->intfStatusIterator(); !it.done(); ++it) {
      zelChildAdapterOffIs(old.ptr(), it.memberPtr());
   }
   for (auto it = s->fdbStatusIterator(); !it.done(); ++it) {
      zelChildAdapterOffIs(old.ptr(), it.memberPtr());
   }
}

void Sa::doSerializeOrphan() {
   if (Status* s = rawStatus()) {
      zelSerializeOrphan({"Hostwatch::Status", "Hostwatch::GeneralStatus"},
                         Zel::String8(s->name()));
   }
}

// ---- inbound

namespace {

bool isCollectionId(AttributeId id) {
   return id == Status::intfStatusAttrId || id == -Status::intfStatusAttrId ||
          id == Status::fdbStatusAttrId || id == -Status::fdbStatusAttrId;
}

}  // namespace

// Without `input`, the message is read from the connection and applied; with one, it is only
// answered.
void Sa::handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                   Ptr<Zel::NboAttrLog::In> const& input) {
   std::optional<IsActiveAnchor> active;
   Zel::NboAttrLog::In* in = zelInboundStart(input, active);
   if (!in) return;
   bool const apply = !input;
   AnsweringAnchor answering(this, !apply);
   // Both are taken before anything is read, since the wrapped lengths count from the start of the
   // payload.
   auto const mark = in->readPosition();
   std::size_t const unread = in->unreadBytes();
   AttributeId target = id;
   Zel::U16 eidAt = 0;
   if (id == Zel::NboAttrLog::wrappedAttrId || id == -Zel::NboAttrLog::wrappedAttrId) {
      // `a` is the region's length, including these two fields, hence at least 4. `b` is the
      // offset of the announced id in it, or 0 for none; 8 bytes must fit from there, so with a =
      // 20, b may be at most 12.
      Zel::U16 const a = in->nextU16();
      Zel::U16 const b = in->nextU16();
      // The lengths are the peer's: the region lies within the message, the announced id
      // within the region.
      if (a < 4 || a > unread || (b != 0 && (b < 4 || std::size_t{b} + 8 > a))) {
         Zel::throwRangeException(Zel::format(
             "attribute-log input: a wrapped region of %u bytes (id at %u) in %zu", a, b, unread));
      }
      // Tries each whole 4-byte integer left in the region and stops at the first collection id.
      // With a = 20 that is at most four integers, at offsets 4, 8, 12 and 16.
      while (in->readPosition() + 4 <= mark + a) {
         AttributeId const x = in->nextint();
         if (isCollectionId(x)) {
            target = x;
            break;
         }
      }
      if (target == id) {
         in->readPositionIs(mark);  // handed on whole
      } else {
         // Jumps to the region's end wherever the search stopped; the rest of the message follows
         // there.
         in->readPositionIs(mark + a);
         if (target > 0) in->nextU32();  // the wrapped announcement's aux code
         eidAt = target > 0 ? b : 0;
         if (target > 0 && b == 0) {
            Zel::throwRangeException("attribute-log input: a wrapped announcement without its id");
         }
      }
   }
   // A peer that may not write is refused by what it sent, wrapped or not.
   if (apply) zelCheckPeerMayWrite(target);
   if (isCollectionId(target)) {
      Zel::Expect expect(Zel::Exception::nameInUseId);
      zelDeserializeCollection(target, in, apply, mark, eidAt);
      return;
   }
   // `target` still equals `id` here, as the search replaces it only with a collection id. Calling
   // the base handleAttrDeserialization instead would run zelInboundStart again, which throws
   // while this adapter is active.
   if (!zelDeserializeGeneral(target, options, n, in, apply)) {
      doBaseZelNboAttrLogSaMsg(id, options, n, input);
   }
}

// ---- the descriptor's hook

void Status::_Type::childAttrLogIs(Ptr<Zel::ZelAttr const> const& attr,
                                   Ptr<Zel::Entity> const& child,
                                   Ptr<Zel::NboAttrLog::Out> const& out) const {
   Zel::Name const name = attr ? attr->name() : Zel::Name();
   if (name != "intfStatus" && name != "fdbStatus") {
      Zel::ZelType::childAttrLogIs(attr, child, out);
      return;
   }
   if (!child || !out) Zel::throwRangeException("null ValidPtr");
   // The adapter is found through the child's parent and this output. If the parent is not a
   // Status, or has no such adapter on `out`, nothing is announced.
   auto* parent = dynamic_cast<Status*>(child->rawParent());
   if (!parent) return;
   Ptr<Sa> sa(
       dynamic_cast<Sa*>(parent->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(out)).ptr()));
   if (!sa) return;
   Zel::PtrInterface::NotifieeConst::Zel_BitSet flags = sa->zelChildFlags();
   // The child takes over its parent's flags except this one, because it is streamed beneath its
   // parent and not as a mounted root.
   flags.bitIs(Zel::StreamAdapter::mountedRootBit, false);
   if (name == "intfStatus") {
      sa->intfStatusNboAttrLogAdapterIs(flags,
                                        Ptr<IntfStatus>(dynamic_cast<IntfStatus*>(child.ptr())), 1,
                                        out, sa->msgChannelEntry());
   } else {
      sa->fdbStatusNboAttrLogAdapterIs(flags, Ptr<FdbStatus>(dynamic_cast<FdbStatus*>(child.ptr())),
                                       1, out, sa->msgChannelEntry());
   }
}

}  // namespace Hostwatch
