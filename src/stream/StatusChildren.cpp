// The child collections of a Status on its stream adapter's output: one child at a time (an
// announcement through the child's nested adapter, or a deletion), the whole collection as one
// resumable transaction, and the inbound side (announcements bound to the peer's ids, deletions,
// the sweep at a transaction's end). Written once for both collections.
#include <Hostwatch/Introspection.h>
#include <Hostwatch/StatusStreamAdapter.h>
#include <Zel/Connection.h>
#include <Zel/MsgChannel.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include "stream/CollectionWalk.h"
#include "stream/StatusCollections.h"
#include "stream/WriteOrDefer.h"

namespace Hostwatch {

using Sa = Status::ZelNboAttrLogSa;
using Zel::AttributeId;
using Zel::Ptr;

namespace {

template <class C>
Ptr<typename C::ChildSa> childAdapterOn(typename C::Child& child, Zel::NboAttrLog::Out* out) {
   Ptr<Zel::Entity::ZelNboAttrLogSa> sa =
       child.zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(out));
   return Ptr<typename C::ChildSa>(dynamic_cast<typename C::ChildSa*>(sa.ptr()));
}

// Deletes a child on the peer's word. The peer's isNondestructing must not outlive the child's
// place in the tree: a nondestructing child is never destroyed by counting, so every child the
// peer made so, and then deleted, would be kept for good.
template <class C>
void delFromPeer(Status& s, typename C::Key const& key) {
   Ptr<typename C::Child> const gone = C::del(s, key);
   if (!gone || !gone->isNondestructing()) return;
   GeneralStatus::InboundScope inbound(gone.ptr());
   gone->isNondestructingIs(false);
}

}  // namespace

Sa::Zel_BitSet Sa::zelChildFlags() const {
   Zel::U32 const own = (1u << isActiveBit) | (1u << staleBit) | (1u << mountedRootBit) |
                        (1u << announcedBit) | (1u << syncReportedBit) |
                        (1u << notificationMutedBit);
   // A child belongs to its collection: its adapter must not keep it alive once it has left.
   return Zel_BitSet(((zelFlags().value() & notificationBitMask()) & ~own) |
                     (1u << weakReferenceBit));
}

template <class C>
Ptr<typename C::ChildSa> Sa::zelChildAdapterIs(Zel_BitSet flags,
                                               Ptr<typename C::Child> const& child, unsigned int n,
                                               Zel::PtrInterface* entry, bool* written) {
   if (written) *written = false;
   if (!child) Zel::throwRangeException("null ValidPtr");
   Zel::NboAttrLog::Out* out = rawNboAttrLogOut();
   Ptr<typename C::ChildSa> sa = childAdapterOn<C>(*child, out);
   bool made = false;
   if (sa) {
      sa->zelCallerFlagsIs(flags);
      if (sa->zelFlag(keepAnnouncementBit)) return sa;
   } else {
      sa = Ptr<typename C::ChildSa>(new
                                    typename C::ChildSa(flags, child, n, nboAttrLogOut(), entry));
      sa->zelIsChildAdapterIs(true);
      sa->hasNotificationActiveIs(true);
      sa->zelOnInit();
      made = true;
   }
   // An id that is not assigned yet is never written: the announcement waits for one.
   Zel::EntityId const childId = sa->zelAssignedEntityId();
   typename C::Key const key = C::keyOf(*child);
   bool const ok =
       zelWriteMessage(zelHeader(C::id, true, 0, Zel::NboAttrLog::childAnnouncementAuxCode),
                       [&](Ptr<Zel::NboAttrLog::Out> const& o) {
                          o << key;
                          o << childId;
                       });
   if (written) *written = ok;
   // A new adapter has sent nothing of its child yet: the child's whole state follows.
   if (ok && made) sa->doThis();
   return sa;
}

template <class C, class Key>
Sa::Outcome Sa::zelSerializeChild(Key const& key, Ptr<typename C::Child> const& child) {
   if (zelFlag(notificationMutedBit)) return Outcome::postponed;
   if (!isActive() && handlingFlowInFor(C::id)) return Outcome::postponed;
   bool const active = isActive();
   isActiveIs(false);
   // The peer's own announcement or deletion being applied: the inbound side binds the child
   // itself, outside this dispatch, so that a failure reaches it.
   if (active) return Outcome::dropped;
   if (zelFlag(staleBit) || zelFlag(streamDisabledBit) || !zelFlag(notificationEnabledBit) ||
       !rawNboAttrLogOut() || !rawStatus() || zelAwaitsAnnouncement()) {
      return Outcome::dropped;
   }
   if (zelIsLocalWriteOnProxy())
      doThrowReadOnly(Ptr<Zel::ZelAttr const>(attributeHandle("Hostwatch::Status", C::name)));
   return zelWriteOrDefer(
       C::id, 1, C::bit,
       [&] {
          if (!child) {
             return zelWriteMessage(zelHeader(-C::id, true, 0),
                                    [&](Ptr<Zel::NboAttrLog::Out> const& o) { o << key; });
          }
          for (int attempt = 0;; ++attempt) {
             try {
                Zel::Expect expect(Zel::Exception::attrLogId);
                bool written = false;
                Ptr<typename C::ChildSa> sa =
                    zelChildAdapterIs<C>(zelChildFlags(), child, 1, msgChannelEntry(), &written);
                if (!written) return false;
                doFixChildFlags(sa.ptr());
                if (syncMode() == syncModeResync || zelFlag(handlingScheduledFlowOutBit)) {
                   sa->doThis();
                }
                return true;
             } catch (Zel::AttrLogRecordException const&) {
                if (attempt + 1 >= recordRetries) throw;
             } catch (Zel::EntityIdUnavailableException const&) {
                // Not now: the collection stays dirty and the walk stops on this child.
                if (!rawFlowOut()) {
                   if (auto* d = streamDemuxer()) {
                      d->createFlowOut(Ptr<Zel::Entity::ZelNboAttrLogSa>(this), {}, false,
                                       0x7fffffff);
                   }
                   if (auto* f = rawFlowOut()) f->attrIdIs(C::id);
                }
                if (auto* f = rawFlowOut()) f->stoppedIs(true);
                return false;
             }
          }
       },
       true);
}

template <class C>
bool Sa::zelSerializeChildren() {
   Status* s = rawStatus();
   return zelWalk<typename C::Key>(
       C::id, "Hostwatch::Status", C::name, [s] { return C::first(*s); },
       [s](typename C::Key const& key) { return C::at(*s, key); },
       [this](auto const& it) { return zelSerializeChild<C>(it.key(), it.memberPtr()); });
}

template <class C>
Ptr<typename C::ChildSa> Sa::zelChildAdapterDel(Zel::NboAttrLog::Out* out,
                                                Ptr<typename C::Child> const& child) {
   if (!child) return nullptr;
   Ptr<typename C::ChildSa> sa = childAdapterOn<C>(*child, out);
   if (sa) sa->doRemountSelf(nullptr);
   return sa;
}

void Sa::zelChildAdapterOffIs(Zel::NboAttrLog::Out* out, Ptr<IntfStatus> const& child) {
   zelChildAdapterDel<IntfStatusCollection>(out, child);
}

void Sa::zelChildAdapterOffIs(Zel::NboAttrLog::Out* out, Ptr<FdbStatus> const& child) {
   zelChildAdapterDel<FdbStatusCollection>(out, child);
}

// ---- inbound

template <class C>
void Sa::zelBindChild(Ptr<typename C::Child> const& child, Zel::EntityId eid) {
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   if (!demuxer) Zel::throwRangeException("attribute-log input: no connection to bind a child on");
   Ptr<Zel::Entity::ZelNboAttrLogSa> made =
       child->zelNboAttrLogSaIs(zelChildFlags(), 1, nboAttrLogOut(), msgChannelEntry());
   auto* sa = dynamic_cast<typename C::ChildSa*>(made.ptr());
   if (!sa) Zel::throwRangeException("attribute-log input: a child that cannot be streamed");
   sa->zelIsChildAdapterIs(true);
   sa->doEntityIdIs(eid, demuxer, true);
   sa->zelFlagIs(staleBit, false);
}

template <class C>
void Sa::zelApplyAnnouncement(typename C::Key const& key, Zel::EntityId eid) {
   Status* s = rawStatus();
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   if (!s || !demuxer) Zel::throwRangeException("attribute-log input: nothing to announce into");
   // Everything that could refuse the binding is checked before anything changes.
   if (!demuxer->isPeerEntityId(eid)) {
      Zel::throwRangeException("attribute-log input: " +
                               Zel::format("0x%llx", static_cast<unsigned long long>(eid.value())) +
                               " is not an entity id of the peer");
   }
   Ptr<typename C::Child> child = C::find(*s, key);
   Zel::Entity::ZelNboAttrLogSa* bound = demuxer->reactor(eid);
   if (bound && (!child || bound->zelNotifierEntity() != child.ptr())) {
      Zel::throwRangeException("attribute-log input: entity id " +
                               Zel::format("0x%llx", static_cast<unsigned long long>(eid.value())) +
                               " is bound to another entity");
   }
   if (!bound) demuxer->checkPeerEntityRoom();
   Zel::Expect expect(Zel::Exception::nameInUseId);
   {
      Zel::MsgChannel::DeserializingEidAnchor anchor(eid, s);
      if (child) {
         demuxer->checkEphemeralEntityDeletion(child.ptr(), eid, true);
      } else {
         child = C::is(*s, key);
      }
      zelBindChild<C>(child, Zel::MsgChannel::constrainer()->deserializingEid(s));
   }
   child->zelMarkedForDeletionIs(false);
   if (auto* e = dynamic_cast<Zel::MsgChannel::Constrainer::ZelEntry*>(msgChannelEntry())) {
      e->modeIs(Zel::MsgChannel::Constrainer::modeBound);
   }
}

template <class C>
void Sa::zelDeserializeChild(AttributeId id, Zel::NboAttrLog::In* in, bool apply,
                             Zel::ByteConnection::In::Position mark, Zel::U16 eidAt) {
   Status* s = rawStatus();
   if (!s) Zel::throwRangeException("attribute-log input: the streamed entity has gone");
   Ptr<Status> keep(s);
   // A query carries the key alone, and so does a deletion: neither makes a name new to the
   // process known here. An announcement also carries the child's id (inside the region, when
   // it came wrapped). All of it is read before anything changes.
   if (!apply || id < 0) {
      typename C::PeerKey const asked = C::readPeerKey(in);
      in->expectPayloadEnd();
      std::optional<typename C::Key> const key = C::known(asked);
      if (!apply) {
         if (key) {
            (void)zelSerializeChild<C>(*key, C::find(*s, *key));
         } else {
            (void)zelSerializeChild<C>(asked, nullptr);  // no such child here
         }
         return;
      }
      if (!key) return;  // no such child here either
      // Deleted by the peer: the deletion is not sent back (isActive is set), and the child's
      // adapter leaves the connection with the child.
      Status::InboundScope inbound(s);
      delFromPeer<C>(*s, *key);
      return;
   }
   typename C::Key const key = C::readKey(in);
   Zel::EntityId eid;
   if (eidAt) {
      auto const after = in->readPosition();
      in->readPositionIs(mark + eidAt);
      eid = in->nextEntityId();
      in->readPositionIs(after);
   } else {
      eid = in->nextEntityId();
   }
   in->expectPayloadEnd();
   Status::InboundScope inbound(s);
   zelApplyAnnouncement<C>(key, eid);
}

template <class C>
void Sa::zelSweepChildren(AttrTransactionType type, bool sawBegin) {
   Status* s = rawStatus();
   if (!s) return;
   // An end deletes only after its own begin; an abort keeps every child.
   if (type == transactionEnd && !sawBegin) type = transactionAbort;
   Ptr<Status> keep(s);
   Status::InboundScope inbound(s);
   Zel::U32 before;
   do {
      before = C::modCount(*s);
      for (auto it = C::first(*s); !it.done(); ++it) {
         Ptr<typename C::ChildSa> sa = childAdapterOn<C>(*it.member(), rawNboAttrLogOut());
         if (type == transactionBegin || type == transactionAbort) {
            if (sa) sa->zelFlagIs(staleBit, type == transactionBegin);
            continue;
         }
         if (sa && !sa->zelFlag(staleBit)) continue;
         IsActiveAnchor active(this);  // not sent back to the peer that dropped it
         delFromPeer<C>(*s, it.key());
      }
   } while (type == transactionEnd && C::modCount(*s) != before);
}

// ---- the named operations of both collections

#define HOSTWATCH_CHILD_COLLECTION_OPS(Coll, Name, Child)                                     \
   void Sa::on##Name(Coll::Key key) {                                                         \
      if (Status* s = rawStatus()) (void)zelSerializeChild<Coll>(key, Coll::find(*s, key));   \
   }                                                                                          \
   void Sa::zelHandle##Name##SerializeSing(Coll::Key key, Ptr<Child> const& member) {         \
      (void)zelSerializeChild<Coll>(key, member);                                             \
   }                                                                                          \
   bool Sa::zelHandle##Name##SerializeColl() { return zelSerializeChildren<Coll>(); }         \
   Ptr<Child::ZelNboAttrLogSa> Sa::zel##Name##AdapterIs(                                      \
       Zel_BitSet flags, Ptr<Child> const& child, unsigned int n, Zel::PtrInterface* entry) { \
      return zelChildAdapterIs<Coll>(flags, child, n, entry, nullptr);                        \
   }

HOSTWATCH_CHILD_COLLECTION_OPS(IntfStatusCollection, IntfStatus, IntfStatus)
HOSTWATCH_CHILD_COLLECTION_OPS(FdbStatusCollection, FdbStatus, FdbStatus)
#undef HOSTWATCH_CHILD_COLLECTION_OPS

Ptr<IntfStatus::ZelNboAttrLogSa> Sa::intfStatusNboAttrLogAdapterIs(Zel_BitSet flags,
                                                                   Ptr<IntfStatus> const& child,
                                                                   unsigned int n,
                                                                   Ptr<Zel::NboAttrLog::Out> const&,
                                                                   Zel::PtrInterface* entry) {
   return zelIntfStatusAdapterIs(flags, child, n, entry);
}

Ptr<FdbStatus::ZelNboAttrLogSa> Sa::fdbStatusNboAttrLogAdapterIs(Zel_BitSet flags,
                                                                 Ptr<FdbStatus> const& child,
                                                                 unsigned int n,
                                                                 Ptr<Zel::NboAttrLog::Out> const&,
                                                                 Zel::PtrInterface* entry) {
   return zelFdbStatusAdapterIs(flags, child, n, entry);
}

Ptr<IntfStatus::ZelNboAttrLogSa> Sa::intfStatusNboAttrLogAdapterDel(Ptr<IntfStatus> const& child) {
   return zelChildAdapterDel<IntfStatusCollection>(rawNboAttrLogOut(), child);
}

Ptr<FdbStatus::ZelNboAttrLogSa> Sa::fdbStatusNboAttrLogAdapterDel(Ptr<FdbStatus> const& child) {
   return zelChildAdapterDel<FdbStatusCollection>(rawNboAttrLogOut(), child);
}

void Sa::zelDeserializeCollection(AttributeId id, Zel::NboAttrLog::In* in, bool apply,
                                  Zel::ByteConnection::In::Position mark, Zel::U16 eidAt) {
   if (id == IntfStatusCollection::id || id == -IntfStatusCollection::id) {
      zelDeserializeChild<IntfStatusCollection>(id, in, apply, mark, eidAt);
   } else {
      zelDeserializeChild<FdbStatusCollection>(id, in, apply, mark, eidAt);
   }
}

void Sa::zelSweepCollection(AttributeId id, AttrTransactionType type, bool sawBegin) {
   if (id == IntfStatusCollection::id) zelSweepChildren<IntfStatusCollection>(type, sawBegin);
   if (id == FdbStatusCollection::id) zelSweepChildren<FdbStatusCollection>(type, sawBegin);
}

}  // namespace Hostwatch
