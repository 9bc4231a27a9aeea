// The inbound side of a status adapter: the peer's messages applied through the entity's public
// writers (or answered), the peer's transactions of macEventLog, and the peer's sync mode.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/Connection.h>
#include <Zel/Dir.h>
#include <Zel/MsgChannel.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>

#include <optional>

#include "model/MacEventWire.h"

namespace Hostwatch {

using Sa = GeneralStatus::ZelNboAttrLogSa;
using Zel::AttributeId;
using Zel::Ptr;

Zel::NboAttrLog::In* Sa::zelInboundStart(Ptr<Zel::NboAttrLog::In> const& input,
                                         std::optional<IsActiveAnchor>& active) {
   if (input) return input.ptr();
   Zel::NboAttrLog::Out* out = rawNboAttrLogOut();
   Zel::NboAttrLog::In* in = out && out->connection() ? out->connection()->rawIn() : nullptr;
   if (!in) return nullptr;
   if (isActive()) Zel::throwInternalException("entity reactor is already active");
   // While it is set, this adapter's handlers do not send the change back.
   active.emplace(this);
   return in;
}

void Sa::zelCheckPeerMayWrite(AttributeId id) {
   if (zelFlag(peerReadOnlyBit) && !readOnlyRemoteOk(id) && !convertedToWritable(false)) {
      GeneralStatus* e = rawEntity();
      Zel::throwInternalException("write-update from readonly proxy: " +
                                  (e ? e->fullName() : Zel::String8("(gone)")));
   }
}

void Sa::handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                   Ptr<Zel::NboAttrLog::In> const& input) {
   std::optional<IsActiveAnchor> active;
   Zel::NboAttrLog::In* in = zelInboundStart(input, active);
   if (!in) return;
   bool const apply = !input;
   AnsweringAnchor answering(this, !apply);
   if (apply) zelCheckPeerMayWrite(id);
   if (!zelDeserializeGeneral(id, options, n, in, apply)) {
      doBaseZelNboAttrLogSaMsg(id, options, n, input);
   }
}

bool Sa::zelDeserializeGeneral(AttributeId id, DeserializationOptions, unsigned int,
                               Zel::NboAttrLog::In* in, bool apply) {
   GeneralStatus* e = rawEntity();
   if (!e) Zel::throwRangeException("attribute-log input: the streamed entity has gone");
   // An entity held weakly could go while its change is told; one held counted cannot.
   Ptr<GeneralStatus> keep(isWeakReference() ? e : nullptr);
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   Ptr<Zel::NboAttrLog::FlowIn> flow(
       demuxer && entityId().isAssigned() ? demuxer->flowIn(entityId(), id) : nullptr);
   GeneralStatus::InboundScope inbound(e);
   switch (id) {
      case Zel::Entity::isNondestructingAttrId: {
         bool const v = in->nextbool();
         in->expectPayloadEnd();
         apply ? e->isNondestructingIs(v) : onIsNondestructing();
         return true;
      }
#define HOSTWATCH_SA_IN(name, Name, id, width, inc, bit) \
   case id: {                                            \
      Zel::width const v = in->next##width();            \
      in->expectPayloadEnd();                            \
      apply ? e->name##Is(v) : on##Name();               \
      return true;                                       \
   }
         HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_IN)
#undef HOSTWATCH_SA_IN
      case macEventLogAttrId: {
         Zel::U32 const key = in->nextU32();
         if (!apply) {
            // Only asked about: its names must not take places in the process's table.
            skipMacEvent(in);
            in->expectPayloadEnd();
            onMacEventLog(key);
            return true;
         }
         MacEvent const value(in, Zel::StreamBogon::streamBogon);
         in->expectPayloadEnd();
         e->macEventLogIs(key, value);
         // Resent inside the peer's transaction: it survives the transaction's end. Only the
         // member with exactly this key (a notifiee may have removed it meanwhile).
         GeneralStatus::MacEventLogIterator it = e->macEventLogIterator(key);
         if (!it.done() && it.key() == key) it.member()->zelMarkedForDeletionIs(false);
         return true;
      }
      case -macEventLogAttrId: {
         Zel::U32 const key = in->nextU32();
         in->expectPayloadEnd();
         apply ? (void)e->macEventLogDel(key) : onMacEventLog(key);
         return true;
      }
      case Zel::NboAttrLog::syncModeAttrId: {
         SyncMode const mode = SyncModeInstance(in->nextU32());
         in->expectPayloadEnd();
         zelApplySyncMode(mode);
         return true;
      }
      default:
         return false;
   }
}

void Sa::zelCheckWholeStateValue(AttributeId id, Zel::NboAttrLog::In* in) {
   switch (id) {
      case Zel::Entity::isNondestructingAttrId:
         (void)in->nextbool();
         break;
#define HOSTWATCH_SA_CHECK(name, Name, id, width, inc, bit) \
   case id:                                                 \
      (void)in->next##width();                              \
      break;
         HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_CHECK)
#undef HOSTWATCH_SA_CHECK
      default:
         Zel::Entity::ZelNboAttrLogSa::zelCheckWholeStateValue(id, in);
   }
   in->expectPayloadEnd();
   zelCheckPeerMayWrite(id);
}

void Sa::zelApplySyncMode(SyncMode mode) {
   GeneralStatus* e = rawEntity();
   if (!e || !entityId().isAssigned()) return;
   // What a peer says of its side of this connection is about this adapter alone: the entity's
   // adapters on other connections stream to peers of their own.
   bool const muted = zelFlag(notificationMutedBit);
   zelFlagIs(notificationMutedBit, true);
   syncModeIs(mode);
   zelFlagIs(notificationMutedBit, muted);
   if (auto* channel = dynamic_cast<Zel::MsgChannel::Constrainer::ZelEntry*>(msgChannelEntry())) {
      channel->modeIs(Zel::MsgChannel::Constrainer::modeInSync);
   }
   if (mode != syncModeInSync) return;
   // A root mounted in a directory: its entry is in sync with the peer now, if this connection
   // is the one that streams the copy in. A subscriber's word says nothing of it.
   if (auto* dir = dynamic_cast<Zel::Dir*>(e->rawParent())) {
      isActiveIs(false);
      Ptr<Zel::Dir::Entry> entry = dir->entry(e->keyString());
      if (entry && entry->entity() == e && entry->isCopy() && streamDemuxer() &&
          entry->zelMountedBy() == streamDemuxer()) {
         entry->syncStateIs(Zel::Dir::syncStateInSync);
      }
   }
}

bool Sa::zelOpenFlowIn(AttributeId id, AttrTransactionType type) {
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   if (!demuxer || !entityId().isAssigned()) return false;
   Zel::NboAttrLog::FlowIn* flow = demuxer->flowIn(entityId(), id);
   bool const began = flow != nullptr;
   if (type == transactionBegin) {
      if (!zelFlag(notificationMutedBit) && !flow) demuxer->flowInIs(entityId(), id);
   } else if (flow && type == transactionEnd && flow->aid() == id) {
      flow->handlingTransactionIs(true);
   }
   return began;
}

void Sa::zelSweepMacEventLog(AttrTransactionType type, bool sawBegin) {
   GeneralStatus* e = rawEntity();
   if (!e) return;
   // An end deletes only what its own begin marked; an abort leaves every member.
   if (type == transactionEnd && !sawBegin) type = transactionAbort;
   Ptr<GeneralStatus> keep(e);
   GeneralStatus::InboundScope inbound(e);
   Zel::U32 before;
   do {
      before = e->macEventLogModCount();
      for (GeneralStatus::MacEventLogIterator it = e->macEventLogIterator(); !it.done(); ++it) {
         GeneralStatus::ZelMacEventLog* m = it.member();
         if (type == transactionBegin) {
            m->zelMarkedForDeletionIs(true);
         } else if (type == transactionAbort) {
            m->zelMarkedForDeletionIs(false);
         } else if (m->zelMarkedForDeletion()) {
            IsActiveAnchor active(this);  // not sent back to the peer that dropped it
            e->macEventLogDel(it);
         }
      }
   } while (type == transactionEnd && e->macEventLogModCount() != before);
}

void Sa::handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n) {
   bool const sawBegin = zelOpenFlowIn(id, type);
   if (id == macEventLogAttrId) zelSweepMacEventLog(type, sawBegin);
   Zel::Entity::ZelNboAttrLogSa::handleAttrTransaction(id, type, n);
}

void Sa::zelBeginOwnTransactions() {
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   if (!demuxer || demuxer->state() >= Zel::NboAttrLog::Demuxer::stateInSync || !isActive()) {
      return;
   }
   // A peer that may not write may not mark or unmark our members either: the marks may belong
   // to a resend that another peer of this entity has under way.
   if (zelFlag(peerReadOnlyBit) && !convertedToWritable(false)) return;
   zelOwnTransactionsIs(syncMode() == syncModeResync ? transactionBegin : transactionEnd);
}

void Sa::zelOwnTransactionsIs(AttrTransactionType type) {
   handleAttrTransaction(macEventLogAttrId, type, 0);
}

void Sa::syncModeIs(SyncMode mode) {
   Zel::Entity::ZelNboAttrLogSa::syncModeIs(mode);
   zelBeginOwnTransactions();
}

void Sa::freeResyncState(Ptr<Zel::NboAttrLog::FlowOut> const& f) {
   if (f && f->attrId() == macEventLogAttrId) f->bookmarkDel(macEventLogAttrId);
}

void Sa::zelInstantiateSerialize() { Zel::Entity::ZelNboAttrLogSa::zelInstantiateSerialize(); }

void Sa::doRemountSelf(Ptr<Zel::NboAttrLog::Out> const& out) {
   Zel::Entity::ZelNboAttrLogSa::doRemountSelf(out);
}

}  // namespace Hostwatch
