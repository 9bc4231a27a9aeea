#include <Zel/Connection.h>
#include <Zel/Exception.h>
#include <Zel/MsgChannel.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/NboAttrLogWire.h>
#include <Zel/ZelType.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <sstream>

namespace Zel::NboAttrLog {

using Adapter = Entity::ZelNboAttrLogSa;

namespace {

String8 idText(EntityId eid) {
   std::ostringstream s;
   s << eid;
   return String8(s.str());
}

// A refused message: dropped whole, the reason kept.
struct Refusal : RangeException {
   using RangeException::RangeException;
};

// Writes one message about the connection itself (entity 1), with a scalar of `payloadLength`
// bytes or (0) a variable payload; false when the output has no room (nothing is written).
template <class Body>
bool connectionMessageIs(Out* out, AttributeId attr, U32 payloadLength, Body const& body) {
   MsgHeader h;
   h.entityId = connectionEntityId;
   h.attrId = attr;
   h.variableLength = payloadLength == 0;
   h.payloadLength = payloadLength;
   try {
      Expect expect(Exception::rangeId);
      Out::Frame frame(out, h);
      Ptr<Out> o(out);
      o << Out::tokenBegin;
      body(o);
      o << Out::tokenEnd;
   } catch (SendBufferFullException const&) {
      return false;
   }
   return true;
}

// A reason the peer gave, fit to be kept and shown: cut to length, and no control characters,
// since it may reach a terminal.
String8 noticeText(String8 const& said) {
   std::string text(said.view().substr(0, Demuxer::maxNoticeLength));
   for (char& c : text) {
      auto const u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) c = '?';
   }
   return String8(std::move(text));
}

}  // namespace

// Mounts what appears in the published directory, and withdraws what leaves it.
class Demuxer::PublishedDirWatcher : public Dir::NotifieeConst {
public:
   explicit PublishedDirWatcher(Demuxer* d) : demuxer_(d) {}
   void onEntry(Name const& name) override {
      Dir const* dir = rawNotifier();
      if (!demuxer_ || !dir) return;
      Ptr<Dir::Entry> e = dir->entry(name);
      demuxer_->publishedEntryIs(name, e ? e->entity() : nullptr);
      // A new entry that is not in sync yet holds the connection's report back; one that just
      // came in sync may release it.
      demuxer_->owedSync_ = demuxer_->owedSync_ || !demuxer_->connectionSyncReported_;
      if (demuxer_->connection_) demuxer_->connection_->zelWorkIs();
   }
   Demuxer* demuxer_;
};

Demuxer::Demuxer(Connection* connection, Role role, Options const& options)
    : connection_(connection),
      role_(role),
      options_(options),
      nextId_(role == roleConnecting ? 3 : 5) {
   globalNboAttrLogDemuxerManager()->demuxerIs(this);
}

Demuxer::~Demuxer() {
   teardown();
   globalNboAttrLogDemuxerManager()->demuxerDel(this);
}

Out* Demuxer::output() const { return connection_ ? connection_->rawOut() : nullptr; }

In* Demuxer::input() const { return connection_ ? connection_->rawIn() : nullptr; }

Adapter* Demuxer::zelReactor(EntityId eid) const {
   auto it = reactors_.find(eid);
   Adapter* sa = it == reactors_.end() ? nullptr : it->second.sa.ptr();
   lastEid_ = eid;
   lastReactor_ = sa;
   return sa;
}

void Demuxer::reactorIs(EntityId eid, Adapter* sa) {
   if (!sa) throwRangeException("null ValidPtr");
   if (!eid.isAssigned() || eid == connectionEntityId) {
      throwRangeException("attribute-log connection: " + idText(eid) + " is not an entity id");
   }
   auto it = reactors_.find(eid);
   if (it != reactors_.end()) {
      if (it->second.sa.ptr() == sa) return;
      if (it->second.sa->zelNotifierEntity() != sa->zelNotifierEntity()) {
         throwRangeException("attribute-log connection: entity id " + idText(eid) +
                             " is bound to another entity");
      }
      it->second.sa = Ptr<Adapter>(sa);
      lastEid_ = EntityId();
      return;
   }
   bool const peers = isPeerEntityId(eid);
   if (peers) {
      checkPeerEntityRoom();
   } else if (reactors_.size() >= options_.entityBudget) {
      throwRangeException(format("attribute-log connection: the budget of %u entities is spent",
                                 options_.entityBudget));
   }
   std::size_t const charge = peers ? entityCost : 0;
   reactors_.emplace(eid, Bound{Ptr<Adapter>(sa), charge});
   peerBytes_ += charge;
   lastEid_ = EntityId();
}

void Demuxer::checkPeerEntityRoom(std::size_t extraBytes) const {
   if (reactors_.size() >= options_.entityBudget) {
      throwRangeException(format("attribute-log connection: the budget of %u entities is spent",
                                 options_.entityBudget));
   }
   if (extraBytes > options_.byteBudget ||
       peerBytes_ + entityCost > options_.byteBudget - extraBytes) {
      throwRangeException(format(
          "attribute-log connection: the budget of %zu bytes is spent (%zu held, %zu more asked)",
          options_.byteBudget, peerBytes_, entityCost + extraBytes));
   }
}

Ptr<Adapter> Demuxer::reactorDel(EntityId eid) {
   auto it = reactors_.find(eid);
   if (it == reactors_.end()) return nullptr;
   Ptr<Adapter> sa = std::move(it->second.sa);
   peerBytes_ -= it->second.charge;
   reactors_.erase(it);
   lastEid_ = EntityId();
   // The peer's transactions of an id nothing is bound to are over: none can end any more.
   flowIns_.erase(flowIns_.lower_bound({eid.value(), std::numeric_limits<AttributeId>::min()}),
                  flowIns_.upper_bound({eid.value(), std::numeric_limits<AttributeId>::max()}));
   // A flow-out waiting for an entity id may get one now.
   wakeParked();
   return sa;
}

EntityId Demuxer::entityIdNew() {
   if (reactors_.size() >= options_.entityBudget || nextId_ > (~U64{0} - 4)) {
      throw EntityIdUnavailableException(format(
          "attribute-log connection: the budget of %u entities is spent", options_.entityBudget));
   }
   EntityId eid(nextId_);
   nextId_ += 4;
   return eid;
}

bool Demuxer::isPeerEntityId(EntityId eid) const {
   if (!eid.isAssigned() || eid == connectionEntityId) return false;
   bool const fromConnectingSide = (eid.value() & 3u) == 3u;
   return role_ == roleConnecting ? !fromConnectingSide : fromConnectingSide;
}

Ptr<FlowOut> Demuxer::createFlowOut(Ptr<Adapter> const& sa, ConnectDesc const& desc, bool flag,
                                    AttributeId start) {
   if (!sa || state_ == stateClosed || sa->streamDemuxer() != this) return nullptr;
   Ptr<FlowOut> f = sa->flowOut();
   if (f) {
      f->dirtyAttributesFromIs(start);
   } else {
      f = sa->flowOutIs(Ptr<Out>(output()), desc, flag, start);
      if (!f) return nullptr;
      f->resumeAtIs(0);
      sa->zelFlowOutIs(f);
   }
   enqueue(sa.ptr());
   return f;
}

void Demuxer::enqueue(Adapter* sa) {
   if (!queued_.insert(sa).second) return;
   queue_.push_back(Ptr<Adapter>(sa));
   if (connection_) connection_->zelWorkIs();
}

bool Demuxer::hasRunnableFlowOuts() const {
   if (state_ == stateClosed || awaitsPeerOffer()) return false;
   if (!queue_.empty() || !pendingAnnouncements_.empty() || !pendingWithdrawals_.empty() ||
       roundTripOwed_) {
      return true;
   }
   // The report of being in sync waits for what is parked and for the published entries: it is
   // work only once it can be written, or the loop would spin on it.
   return owedSync_ && !syncHeld_ && parked_.empty() && publishedInSync();
}

void Demuxer::requeueLast(Adapter* sa) {
   if (!sa->flowOut() || state_ == stateClosed) return;
   if (queued_.count(sa)) {
      if (queue_.back().ptr() == sa) return;
      // The front one may be running: it stays where it is, the run takes it off the queue.
      auto const from = queue_.begin() + (runningFlowOut_ ? 1 : 0);
      auto it = std::find_if(from, queue_.end(),
                             [sa](Ptr<Adapter> const& q) { return q.ptr() == sa; });
      if (it == queue_.end()) return;
      Ptr<Adapter> keep = std::move(*it);
      queue_.erase(it);
      queue_.push_back(std::move(keep));
      return;
   }
   enqueue(sa);
}

void Demuxer::wakeParked() {
   for (auto& sa : parked_) enqueue(sa.ptr());
   parked_.clear();
}

bool Demuxer::runFlowOuts() {
   Out* out = output();
   if (!out || state_ == stateClosed || awaitsPeerOffer()) return false;
   ++dispatchDepth_;
   bool progress = answerRoundTrip();
   progress = withdrawPending() || progress;
   progress = announcePending() || progress;
   while (!queue_.empty() && out->hasSufficientBuffer() && state_ != stateClosed) {
      Ptr<Adapter> sa = queue_.front();
      Ptr<FlowOut> f = sa->flowOut();
      if (!f || sa->streamDemuxer() != this) {
         queue_.pop_front();
         queued_.erase(sa.ptr());
         continue;
      }
      AttributeId const start = f->resumeAt();
      U64 const before = out->writtenBytes();
      AttributeId next = 0;
      try {
         Expect expect(Exception::anyId);
         RunningFlowOut running(runningFlowOut_);
         next = sa->handleAttrFlowOut(start);
      } catch (Exception const& e) {
         // A flow-out that cannot go on is given up; its attributes go with the next change.
         refuse("flow-out of " + idText(sa->entityId()) + " given up: " + e.message());
         sa->zelAbandonFlowOut();
         queue_.pop_front();
         queued_.erase(sa.ptr());
         if (sa->zelOwesAborts()) createFlowOut(sa, {}, false, 0x7fffffff);
         continue;
      }
      bool const wrote = out->writtenBytes() != before;
      progress = progress || wrote;
      if (sa->flowOut() != f) continue;  // replaced or given up while it ran
      if (next == 0) {
         f->resumeAtIs(0);
         f->stoppedIs(false);
         // Changes made while it ran, or before where it resumed, left bits set: another run from
         // the start sends them. Only a whole run that could send nothing waits.
         if (f->hasDirtyAttributes() || f->hasBookmark()) {
            if (!wrote && start == 0 && f->pendingAborts().empty()) {
               queue_.pop_front();
               queued_.erase(sa.ptr());
               parked_.push_back(sa);
            } else if (queue_.size() > 1) {
               // What is left changed while it ran: it goes after the flow-outs scheduled
               // before (the children's states a walk of it announced among them).
               queue_.pop_front();
               queue_.push_back(sa);
            }
            continue;
         }
         sa->zelFlowOutIs(nullptr);
         queue_.pop_front();
         queued_.erase(sa.ptr());
         continue;
      }
      f->resumeAtIs(next);
      if (!wrote && next == start) {
         // Nothing can be sent now (an inbound transaction of the peer, no entity id yet): wait
         // for what ends that instead of spinning.
         queue_.pop_front();
         queued_.erase(sa.ptr());
         parked_.push_back(sa);
         continue;
      }
      if (f->stopped() || !out->hasSufficientBuffer()) break;
   }
   if (queue_.empty()) progress = reportSync() || progress;
   --dispatchDepth_;
   if (dispatchDepth_ == 0 && teardownOwed_) teardown();
   return progress;
}

void Demuxer::peerMayWriteIs(bool may) {
   options_.publishFlags.bitIs(StreamAdapter::peerReadOnlyBit, !may);
}

void Demuxer::syncHeldIs(bool held) {
   if (held == syncHeld_) return;
   syncHeld_ = held;
   if (!held && connection_) connection_->zelWorkIs();
}

void Demuxer::roundTripIs(U64 token) {
   Out* out = output();
   if (!out || state_ == stateClosed) return;
   if (!connectionMessageIs(out, roundTripAttrId, 8, [&](Ptr<Out> const& o) { o << token; })) {
      throwRangeException("attribute-log connection: no room to ask the peer for a round trip");
   }
}

void Demuxer::offerIs() {
   Out* out = output();
   In* in = input();
   U32 const offered = options_.offeredCapabilities;
   if (!out || !in || !offered || state_ == stateClosed) return;
   // A whole state may be as long as the largest message: a smaller buffer takes it only as
   // scalars.
   if (in->capacity() < framePrefixSize + largestMessage) {
      options_.offeredCapabilities = 0;
      return;
   }
   // Written first on an empty output: there is room.
   (void)connectionMessageIs(out, roundTripAttrId, 8,
                             [&](Ptr<Out> const& o) { o << offerToken(offered); });
}

// Answered once there is room; a peer that asks faster than it reads is answered its latest.
bool Demuxer::answerRoundTrip() {
   Out* out = output();
   if (!roundTripOwed_ || !out->hasSufficientBuffer()) return false;
   if (!connectionMessageIs(out, roundTripAnswerAttrId, 16, [&](Ptr<Out> const& o) {
          o << *roundTripOwed_;
          o << messagesRefused_;
       })) {
      return false;
   }
   roundTripOwed_.reset();
   return true;
}

bool Demuxer::withdrawPending() {
   Out* out = output();
   bool progress = false;
   while (!pendingWithdrawals_.empty() && out->hasSufficientBuffer()) {
      if (!connectionMessageIs(out, withdrawalAttrId, 0,
                               [&](Ptr<Out> const& o) { o << pendingWithdrawals_.front(); })) {
         break;  // when there is room
      }
      pendingWithdrawals_.pop_front();
      progress = true;
   }
   return progress;
}

bool Demuxer::announcePending() {
   Out* out = output();
   bool progress = false;
   // A root withdrawn and mounted again under its name: the peer hears of it in that order.
   while (!pendingAnnouncements_.empty() && pendingWithdrawals_.empty() &&
          out->hasSufficientBuffer()) {
      Ptr<Adapter> sa = pendingAnnouncements_.front();
      if (sa->streamDemuxer() != this || !sa->zelFlag(StreamAdapter::mountedRootBit) ||
          sa->zelFlag(StreamAdapter::announcedBit)) {
         pendingAnnouncements_.pop_front();
         continue;
      }
      if (!sa->zelNotifierEntity()) {
         // A root held weakly that has gone: there is nothing to announce.
         pendingAnnouncements_.pop_front();
         unmountAdapter(sa);
         continue;
      }
      U64 const before = out->writtenBytes();
      try {
         Expect expect(Exception::anyId);
         sa->zelAssignedEntityId();
         sa->doSerializeOrphan();
      } catch (EntityIdUnavailableException const&) {
         break;  // tried again when an id is freed
      } catch (Exception const& e) {
         // It can never go: the root is not this connection's, and nothing says it is in sync.
         refuse("announcement given up: " + e.message());
         pendingAnnouncements_.pop_front();
         unmountAdapter(sa);
         progress = true;
         continue;
      }
      // Not written (the output took nothing): tried again when there is room, like any
      // flow-out.
      if (out->writtenBytes() == before) break;
      sa->zelFlagIs(StreamAdapter::announcedBit, true);
      pendingAnnouncements_.pop_front();
      progress = true;
   }
   return progress;
}

bool Demuxer::publishedInSync() const {
   return !publishedDir_ || publishedDir_->syncingCount() == 0;
}

bool Demuxer::reportSync() {
   if (!owedSync_ || syncHeld_ || !pendingAnnouncements_.empty() || !pendingWithdrawals_.empty() ||
       !parked_.empty()) {
      return false;
   }
   if (!publishedInSync()) return false;
   Out* out = output();
   bool progress = false;
   for (auto const& sa : mounts_) {
      if (sa->zelFlag(StreamAdapter::syncReportedBit) || sa->streamDemuxer() != this) continue;
      if (!out->hasSufficientBuffer()) return progress;
      sa->zelWriteMessage(sa->zelHeader(syncModeAttrId, false, 4),
                          [](Ptr<Out> const& o) { o << U32{StreamAdapter::syncModeInSync}; });
      sa->zelFlagIs(StreamAdapter::syncReportedBit, true);
      progress = true;
   }
   if (!connectionSyncReported_) {
      if (!out->hasSufficientBuffer() ||
          !connectionMessageIs(out, syncModeAttrId, 4, [](Ptr<Out> const& o) {
             o << U32{StreamAdapter::syncModeInSync};
          })) {
         return progress;
      }
      connectionSyncReported_ = true;
      progress = true;
   }
   owedSync_ = false;
   return progress;
}

FlowIn* Demuxer::zelFlowIn(EntityId eid, AttributeId aid) const {
   auto it = flowIns_.find({eid.value(), aid});
   return it == flowIns_.end() ? nullptr : it->second.ptr();
}

Ptr<FlowIn> Demuxer::flowInIs(EntityId eid, AttributeId aid) {
   if (FlowIn* open = flowIn(eid, aid)) return Ptr<FlowIn>(open);
   std::size_t count = 0;
   for (auto it = flowIns_.lower_bound({eid.value(), std::numeric_limits<AttributeId>::min()});
        it != flowIns_.end() && it->first.eid == eid.value(); ++it) {
      ++count;
   }
   if (count >= transactionsPerEntity) {
      throwRangeException(format("attribute-log connection: entity id %s has %zu transactions open",
                                 idText(eid).c_str(), count));
   }
   auto& slot = flowIns_[{eid.value(), aid}];
   slot = FlowIn::flowInIs(eid, aid);
   return slot;
}

void Demuxer::flowInDel(EntityId eid, AttributeId aid) {
   if (flowIns_.erase({eid.value(), aid})) wakeParked();
}

void Demuxer::checkEphemeralEntityDeletion(Entity* child, EntityId eid, bool rebind) {
   if (!child || !rebind) return;
   Ptr<Adapter> sa = child->zelNboAttrLogSa(Ptr<Out const>(output()));
   if (sa && sa->entityId().isAssigned() && sa->entityId() != eid &&
       reactor(sa->entityId()) == sa.ptr()) {
      reactorDel(sa->entityId());
   }
}

void Demuxer::refuse(String8 const& why) {
   ++messagesRefused_;
   lastRefusal_ = why;
}

bool Demuxer::dispatchMessages() {
   In* in = input();
   if (!in || state_ == stateClosed) return false;
   bool progress = false;
   if (state_ == stateConnecting) {
      if (!in->preambleAccepted()) return false;
      state_ = stateSyncing;
      progress = true;
      // What waited for the peer's offer may go once the messages that came with it are read.
      if (options_.offeredCapabilities && connection_) connection_->zelWorkIs();
   }
   ++dispatchDepth_;
   try {
      MsgHeader h;
      while (state_ != stateClosed && in->nextHeaderIfComplete(h)) {
         ++messagesRead_;
         dispatchOne(h);
         in->messageDone();
         progress = true;
         if (!closeFor_.empty()) {
            // The copies may now differ from their source: the peer is told why, and the
            // connection ends, so that the next one resyncs them.
            notify(closingNoticeAttrId, closeFor_);
            throw RangeException("refused a message of its publisher: " + closeFor_);
         }
      }
   } catch (...) {
      --dispatchDepth_;
      if (dispatchDepth_ == 0 && teardownOwed_) teardown();
      throw;
   }
   --dispatchDepth_;
   if (dispatchDepth_ == 0 && teardownOwed_) teardown();
   return progress;
}

void Demuxer::dispatchOne(MsgHeader const& h) {
   In* in = input();
   // Whether it comes from the side this one copies: it is about an entity of the peer's, or
   // about none here and this side publishes nothing on the connection.
   bool const fromSource = h.entityId != connectionEntityId && reactor(h.entityId)
                               ? isPeerEntityId(h.entityId)
                               : !serves();
   try {
      Expect expect(Exception::anyId);
      in->openPayload();
      std::size_t const left = in->unreadBytes();
      if (!h.variableLength && left != std::size_t{h.payloadLength} + 1) {
         throw Refusal(format("a scalar payload of %u bytes holds %zu", h.payloadLength, left - 1));
      }
      if (h.entityId == connectionEntityId) {
         dispatchConnectionMessage(h);
      } else {
         Ptr<Adapter> sa(reactor(h.entityId));
         if (!sa) throw Refusal("no entity has id " + idText(h.entityId) + " on this connection");
         if (h.attrId == wholeStateAttrId) {
            dispatchWholeState(sa.ptr(), h);
         } else if (h.attrId == transactionMarkerAttrId) {
            AttributeId const id = in->nextint();
            auto const type = StreamAdapter::AttrTransactionTypeInstance(in->nextU8());
            unsigned int const n = in->nextU32();
            in->expectPayloadEnd();
            // A peer that may not write may not make us drop members either.
            if (sa->zelFlag(StreamAdapter::peerReadOnlyBit) && !sa->convertedToWritable(false)) {
               throw Refusal("transaction marker from readonly peer refused");
            }
            sa->handleAttrTransaction(id, type, n);
         } else if (h.auxCode == queryAuxCode) {
            sa->handleAttrDeserialization(h.attrId, StreamAdapter::deserializationQuery, 1,
                                          Ptr<In>(in));
         } else {
            sa->handleAttrDeserialization(h.attrId, StreamAdapter::deserializationApply, 1,
                                          nullptr);
         }
      }
      // openPayload() found the closing token last: all that may be left is it.
      if (state_ != stateClosed && in->unreadBytes() != 1) {
         throw Refusal(format("%zu bytes of attribute %d were left unread",
                              in->unreadBytes() ? in->unreadBytes() - 1 : 0, h.attrId));
      }
   } catch (Exception const& e) {
      String8 const why =
          format("message %d of %s: ", h.attrId, idText(h.entityId).c_str()) + e.message();
      refuse(why);
      if (!fromSource) {
         notify(refusalNoticeAttrId, why);
      } else if (closeFor_.empty()) {
         closeFor_ = why;
      }
   }
}

void Demuxer::notify(AttributeId kind, String8 const& why) {
   Out* out = output();
   // A notice is a courtesy: it never waits for room, so a flood of bad messages cannot make
   // this side hold more for the peer.
   if (!out || state_ == stateClosed || !out->hasSufficientBuffer()) return;
   (void)connectionMessageIs(out, kind, 0, [&](Ptr<Out> const& o) {
      o << String8(why.view().substr(0, maxNoticeLength));
   });
}

void Demuxer::closingNoticeIs(String8 const& why) { notify(closingNoticeAttrId, why); }

void Demuxer::dispatchConnectionMessage(MsgHeader const& h) {
   In* in = input();
   if (h.attrId == announcementAttrId) {
      dispatchAnnouncement();
   } else if (h.attrId == withdrawalAttrId) {
      dispatchWithdrawal();
   } else if (h.attrId == syncModeAttrId) {
      auto const mode = StreamAdapter::SyncModeInstance(in->nextU32());
      in->expectPayloadEnd();
      if (mode == StreamAdapter::syncModeInSync && state_ == stateSyncing) state_ = stateInSync;
   } else if (h.attrId == roundTripAttrId) {
      U64 const token = in->nextU64();
      in->expectPayloadEnd();
      // The peer's offer (a side that offers nothing answers it as the round trip it looks
      // like); only what this side knows is kept.
      if (options_.offeredCapabilities && isOfferToken(token)) {
         peerCapabilities_ = static_cast<U32>(token) & capabilityWholeState;
         --messagesRead_;  // the connection's opening, like the preamble: no message of the stream
         return;
      }
      roundTripOwed_ = token;
      answerRoundTrip();
   } else if (h.attrId == roundTripAnswerAttrId) {
      RoundTrip answer;
      answer.token = in->nextU64();
      answer.refusedByPeer = in->nextU64();
      in->expectPayloadEnd();
      // A peer that knows no offers answered ours: it is sent what it has always read.
      if (options_.offeredCapabilities && isOfferToken(answer.token)) {
         --messagesRead_;
         return;
      }
      lastRoundTrip_ = answer;
   } else if (h.attrId == refusalNoticeAttrId || h.attrId == closingNoticeAttrId) {
      String8 const why = noticeText(in->nextString());
      in->expectPayloadEnd();
      if (h.attrId == refusalNoticeAttrId) {
         ++peerRefusals_;
         lastPeerRefusal_ = why;
      } else {
         peerCloseReason_ = why;
      }
   } else {
      throw Refusal(format("no connection message has attribute %d", h.attrId));
   }
}

void Demuxer::dispatchAnnouncement() {
   // A subscriber has nothing to announce: nothing it says may make this side build entities.
   if (serves()) throw Refusal("a connection that publishes takes no announcements");
   In* in = input();
   Ptr<In> inPtr(in);
   if (in->nextPayloadSection() != payloadSectionTypeIds) throw Refusal("types expected first");
   ZelType const* type = nullptr;
   String8 names;
   while (!in->atPayloadSection()) {
      TypeId const id = in->nextTypeId();
      names += (names.empty() ? "" : ", ") + id.name();
      ZelType const* t = ZelType::typeNode(id.name());
      if (!type && t && t->isEntity()) type = t;
   }
   if (!type) throw Refusal("none of the announced types is known here: " + names);
   if (in->nextPayloadSection() != payloadSectionConstructorArgs) {
      throw Refusal("constructor arguments expected after the types");
   }
   Ptr<Entity> made = type->newEntity(inPtr, options_.mountFlags, 1, nullptr);
   if (!made) throw Refusal(names + " cannot be made from an announcement");
   if (in->nextPayloadSection() != payloadSectionEntityId) {
      throw Refusal("the entity id expected after the constructor arguments");
   }
   EntityId const eid = in->nextEntityId();
   in->expectPayloadEnd();
   if (!isPeerEntityId(eid)) throw Refusal(idText(eid) + " is not an entity id of the peer");
   if (reactor(eid)) throw Refusal("entity id " + idText(eid) + " is bound already");
   Name const name = made->keyString();
   if (name.empty()) throw Refusal("an announced root needs a name");
   if (name.size() > maxRootNameLength) {
      throw Refusal(format("an announced name of %zu bytes is longer than the %zu a root may have",
                           name.size(), maxRootNameLength));
   }
   checkPeerEntityRoom(name.size());
   Dir* dir = mountDir();
   Ptr<Dir::Entry> existing = dir->entry(name);
   Ptr<Entity> target = made;
   if (existing) {
      if (!existing->isCopy()) throw Refusal(name + " is this process's own, not a copy");
      // A copy that a connection still streams in is that connection's: a second publisher of
      // the same name may neither take it over nor replace it.
      PtrInterface const* by = existing->zelMountedBy();
      bool const sameType = existing->entity()->fwkType() == made->fwkType();
      if (by && by != this) throw Refusal("a copy of " + name + " comes from another connection");
      if (by == this && !sameType) throw Refusal(name + " is announced already, as another type");
      // A copy mounted by an earlier connection is the same entity: its observers stay.
      if (sameType) target = Ptr<Entity>(existing->entity());
   }
   // The tree mounted here is one message channel: its adapters share this entry.
   Ptr<MsgChannel::Constrainer::ZelEntry> channel = MsgChannel::Constrainer::ZelEntry::zelEntryIs();
   Ptr<Adapter> sa =
       target->zelNboAttrLogSaIs(options_.mountFlags, 1, Ptr<Out>(output()), channel.ptr());
   if (!sa) throw Refusal(names + " cannot be streamed");
   sa->doEntityIdIs(eid, this, true);
   // The name is the peer's to choose: it is held here, and paid for.
   auto bound = reactors_.find(eid);
   bound->second.charge += name.size();
   peerBytes_ += name.size();
   if (target == made) {
      existing = dir->entryIs(name, made, Dir::syncStateSyncing);
   } else {
      existing->syncStateIs(Dir::syncStateSyncing);
   }
   existing->zelMountedByIs(this);
   mountedCopies_.emplace(existing.ptr(), existing);
}

void Demuxer::dispatchWithdrawal() {
   In* in = input();
   EntityId const eid = in->nextEntityId();
   in->expectPayloadEnd();
   Adapter* sa = reactor(eid);
   Entity* root = sa ? sa->zelNotifierEntity() : nullptr;
   Ptr<Dir::Entry> entry = root ? mountDir()->entry(root->keyString()) : nullptr;
   if (!entry || entry->entity() != root || !mountedCopies_.count(entry.ptr())) {
      throw Refusal(idText(eid) + " is no root the peer announced on this connection");
   }
   unmountCopy(entry);
}

void Demuxer::unmountCopy(Ptr<Dir::Entry> const& entry) {
   Ptr<Entity> root(entry->entity());
   mountedCopies_.erase(entry.ptr());
   entry->zelMountedByIs(nullptr);
   // Off the connection first (its children's adapters too), then out of the directory, where
   // whoever holds it finds it no copy any more.
   if (Ptr<Adapter> sa = root->zelNboAttrLogSa(Ptr<Out const>(output())))
      sa->doRemountSelf(nullptr);
   if (Dir* dir = entry->dir(); dir && dir->entry(entry->name()) == entry)
      dir->entryDel(entry->name());
}

Dir* Demuxer::mountDir() {
   if (!mountDir_) mountDir_ = Dir::dirIs(Name());
   return mountDir_.ptr();
}

void Demuxer::publishedDirIs(Ptr<Dir> const& dir) {
   if (watcher_) {
      watcher_->demuxer_ = nullptr;
      watcher_->notifierIs(nullptr);
      watcher_ = nullptr;
   }
   publishedDir_ = dir;
   if (!dir) return;
   serves_ = true;
   watcher_ = Ptr<PublishedDirWatcher>(new PublishedDirWatcher(this));
   watcher_->isWeakReferenceIs(true);
   watcher_->notifierIs(Ptr<PtrInterface const>(dir.ptr()));
   for (Name const& name : dir->entryNames()) publishedEntryIs(name, dir->entry(name)->entity());
}

void Demuxer::publishedEntryIs(Name const& name, Entity* root) {
   auto it = publishedByName_.find(name.stdString());
   if (it != publishedByName_.end()) {
      if (it->second->zelNotifierEntity() == root) return;
      // Taken out, or replaced: what the connection streamed under that name goes.
      Ptr<Adapter> gone(it->second);
      publishedByName_.erase(it);
      unmountAdapter(gone);
   }
   if (!root || state_ == stateClosed) return;
   try {
      Expect expect(Exception::anyId);
      mount(Ptr<Entity>(root));
   } catch (Exception const& e) {
      refuse(name + " cannot be published: " + e.message());
      return;
   }
   if (Ptr<Adapter> sa = root->zelNboAttrLogSa(Ptr<Out const>(output()))) {
      publishedByName_[name.stdString()] = sa.ptr();
   }
}

void Demuxer::mount(Ptr<Entity> const& root) {
   if (!root || state_ == stateClosed) return;
   Ptr<Out> out(output());
   if (Ptr<Adapter> existing = root->zelNboAttrLogSa(Ptr<Out const>(out));
       existing && existing->zelFlag(StreamAdapter::mountedRootBit)) {
      return;
   }
   if (root->keyString().size() > maxRootNameLength) {
      throwRangeException(format("a root's name of %zu bytes is longer than the %zu it may have",
                                 root->keyString().size(), maxRootNameLength));
   }
   Ptr<MsgChannel::Constrainer::ZelEntry> channel = MsgChannel::Constrainer::ZelEntry::zelEntryIs();
   Ptr<Adapter> sa = root->zelNboAttrLogSaIs(options_.publishFlags, 1, out, channel.ptr());
   if (!sa) throwRangeException(root->fullName() + " cannot be streamed");
   serves_ = true;
   sa->zelFlagIs(StreamAdapter::mountedRootBit, true);
   sa->zelFlagIs(StreamAdapter::usesScheduledFlowOutBit, options_.scheduledFlowOut);
   sa->zelFlagIs(StreamAdapter::deferFlowOutBit, options_.deferFlowOut);
   sa->zelOnInit();
   zelMountedIs(sa);
}

bool Demuxer::unmount(Entity* root) {
   if (!root) return false;
   Ptr<Adapter> sa = root->zelNboAttrLogSa(Ptr<Out const>(output()));
   if (!sa || !mounted_.count(sa.ptr())) return false;
   std::erase_if(publishedByName_, [&](auto const& p) { return p.second == sa.ptr(); });
   unmountAdapter(sa);
   return true;
}

void Demuxer::unmountAdapter(Ptr<Adapter> const& sa) {
   auto it = mounted_.find(sa.ptr());
   if (it == mounted_.end()) return;
   bool const announced = sa->zelFlag(StreamAdapter::announcedBit);
   EntityId const eid = sa->entityId();
   mounts_.erase(it->second);
   mounted_.erase(it);
   std::erase(parked_, sa);
   // A pending announcement of it is skipped when its turn comes.
   sa->zelFlagIs(StreamAdapter::mountedRootBit, false);
   // Off the connection: its id, its flow-out and its children's adapters go, and the adapter
   // with its last reference.
   sa->doRemountSelf(nullptr);
   // The peer mounted it: it is told, so that its copy goes too.
   if (announced && eid.isAssigned() && state_ != stateClosed) pendingWithdrawals_.push_back(eid);
}

void Demuxer::zelMountedIs(Ptr<Adapter> const& sa) {
   if (!mounted_.count(sa.ptr())) mounted_.emplace(sa.ptr(), mounts_.insert(mounts_.end(), sa));
   pendingAnnouncements_.push_back(sa);
   owedSync_ = true;
   if (connection_) connection_->zelWorkIs();
}

void Demuxer::close() {
   if (state_ == stateClosed) return;
   state_ = stateClosed;
   // The peer's open transactions are over: nothing they marked is to be dropped.
   auto open = std::move(flowIns_);
   flowIns_.clear();
   for (auto const& [key, flow] : open) {
      if (Ptr<Adapter> sa{reactor(EntityId(key.eid))}) {
         try {
            Expect expect(Exception::anyId);
            sa->handleAttrTransaction(key.aid, StreamAdapter::transactionAbort, 0);
         } catch (Exception const&) {
         }
      }
   }
   // The copies are no longer known to be exact, and no longer this connection's.
   for (auto const& [key, e] : mountedCopies_) {
      e->syncStateIs(Dir::syncStateSyncing);
      if (e->zelMountedBy() == this) e->zelMountedByIs(nullptr);
   }
   teardownOwed_ = true;
   if (dispatchDepth_ == 0) teardown();
}

void Demuxer::teardown() {
   teardownOwed_ = false;
   if (watcher_) {
      watcher_->demuxer_ = nullptr;
      watcher_->notifierIs(nullptr);
      watcher_ = nullptr;
   }
   queue_.clear();
   queued_.clear();
   parked_.clear();
   pendingAnnouncements_.clear();
   pendingWithdrawals_.clear();
   mounts_.clear();
   mounted_.clear();
   publishedByName_.clear();
   for (auto const& [key, e] : mountedCopies_) {
      if (e->zelMountedBy() == this) e->zelMountedByIs(nullptr);
   }
   mountedCopies_.clear();
   flowIns_.clear();
   // The adapters go last, and outside the table: their teardown may look it up.
   auto adapters = std::move(reactors_);
   reactors_.clear();
   peerBytes_ = 0;
   lastEid_ = EntityId();
   for (auto& [eid, bound] : adapters) bound.sa->zelFlowOutIs(nullptr);
   adapters.clear();
}

Ptr<Demuxer> demuxFor(Ptr<In const> const& in) {
   return in ? Ptr<Demuxer>(demuxFor(*in)) : nullptr;
}

std::vector<Demuxer*> DemuxerManager::nboDemuxerIterator() const {
   std::thread::id const self = std::this_thread::get_id();
   std::lock_guard lock(mutex_);
   std::vector<Demuxer*> mine;
   for (Joined const& j : demuxers_) {
      if (j.thread == self) mine.push_back(j.demuxer);
   }
   return mine;
}

void DemuxerManager::demuxerIs(Demuxer* d) {
   std::lock_guard lock(mutex_);
   demuxers_.push_back({d, std::this_thread::get_id()});
}

void DemuxerManager::demuxerDel(Demuxer* d) {
   std::lock_guard lock(mutex_);
   demuxers_.erase(std::remove_if(demuxers_.begin(), demuxers_.end(),
                                  [d](Joined const& j) { return j.demuxer == d; }),
                   demuxers_.end());
}

DemuxerManager* globalNboAttrLogDemuxerManager() {
   // Never destroyed: demuxers of static connections may leave after this file's statics.
   static DemuxerManager* manager = new DemuxerManager;
   return manager;
}

}  // namespace Zel::NboAttrLog
