// Zel::NboAttrLog::Demuxer: the reader of one connection's input and the scheduler of the
// flow-outs that write on its output.
//
// Inbound, it checks the peer's preamble, reads whole frames and routes each by entity id:
// announcements of roots (136) create the entity through its type's creation hook (or reuse the
// copy mounted under that name by a connection that has ended), give it an adapter bound to the
// peer's id and mount it in the connection's mount directory; a withdrawal (-136) unmounts it
// again; messages about an entity go to the adapter in the reactor table, transaction markers to
// handleAttrTransaction, the rest to handleAttrDeserialization. A message that breaks a rule of
// the wire (a bad token, an unknown entity, a malformed value, an id it may not bind) is refused:
// it is dropped whole, counted and kept as lastRefusal(). What happens next depends on who sent
// it. A message of the side this one copies (about an entity of the peer's, or any message on a
// connection that publishes nothing) leaves the copies not known to be exact: the peer is told
// why (a closing notice) and dispatchMessages() throws, so the connection closes, its copies are
// marked out of sync, and the next connection resyncs them. A message of a subscriber (about an
// entity this side publishes, or on a connection that publishes) is dropped, the peer is told
// (a refusal notice), and the connection goes on. A stream that cannot be read on (a wrong
// preamble, a malformed header, a frame that can never fit) throws from dispatchMessages() too.
//
// Outbound, it mounts the roots of the connection's published directory (announcement, then the
// whole state through a flow-out) and withdraws those that leave it, runs the adapters'
// scheduled flow-outs while the output has room, and, once everything owed to a new peer has
// been written, tells the peer so (sync mode 1 for each root and for the connection).
//
// What a peer can make it hold is bounded: the entity budget caps its reactor table, the byte
// budget what the entities and the names it announces take, and a connection that publishes
// takes no announcements at all.
// The rule: a demuxer and everything it routes to belong to one thread, its connection's loop.
#pragma once

#include <Zel/ByteConnectionIn.h>
#include <Zel/Connection.h>
#include <Zel/ConnectionOut.h>
#include <Zel/Dir.h>
#include <Zel/Entity.h>
#include <Zel/EntityId.h>
#include <Zel/EntityStreamAdapter.h>
#include <Zel/MsgHeader.h>
#include <Zel/NboAttrLogFlow.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Zel {

class Connection;

namespace NboAttrLog {

class In;
class Out;

class Demuxer : public PtrInterface {
public:
   // What this side knows of the peer.
   enum State : U8 {
      stateConnecting = 0,  // the peer's preamble has not arrived
      stateSyncing = 1,     // the peer has not said yet that it sent all it owed
      stateInSync = 2,      // it has (sync mode 1 for the connection)
      stateClosed = 3,
   };
   // Which range of entity ids this side hands out (docs/attribute-log.md, "Entity ids").
   enum Role : U8 { roleConnecting = 0, roleAccepting = 1 };

   struct Options {
      // How many adapters the reactor table may hold: what a peer can make us keep.
      U32 entityBudget = 1u << 20;
      // How many bytes the entities a peer makes here may take: each costs entityCost, and a
      // root it announces its name too.
      std::size_t byteBudget = std::size_t{256} << 20;
      // Flags of the adapters of roots this side publishes (a subscriber may not write).
      PtrInterface::NotifieeConst::Zel_BitSet publishFlags{1u << StreamAdapter::peerReadOnlyBit};
      // Flags of the adapters of copies the peer announces (they are read-only proxies).
      PtrInterface::NotifieeConst::Zel_BitSet mountFlags{1u << StreamAdapter::readOnlyProxyBit};
      // The adapters of this connection send through their scheduled flow-outs (coalescing
      // changes until the loop runs them) rather than writing each change at once.
      bool scheduledFlowOut = false;
      bool deferFlowOut = false;
      // The encodings beyond the per-attribute one that this side offers the peer when the
      // connection starts (capability bits of NboAttrLogMessages.h). With none (unless chosen,
      // so that a connection's wire stays what it always was), it neither offers nor hears
      // offers: it speaks and reads as a side that knows of none. A side whose receive buffer
      // cannot hold largestMessage offers nothing either.
      U32 offeredCapabilities = 0;
   };

   // The longest name of a root an announcement may carry: longer ones are neither published
   // nor taken.
   static constexpr std::size_t maxRootNameLength = 1024;
   // What one entity that a peer makes here is charged against the byte budget: the copy, its
   // adapters and its entries.
   static constexpr std::size_t entityCost = 1024;
   // No message that the runtime or the types it streams write is longer: a connection's send
   // headroom holds at least this much.
   static constexpr std::size_t largestMessage = 4096;
   // The longest reason a notice carries; a longer one is cut.
   static constexpr std::size_t maxNoticeLength = 1024;

   // `connection` owns the demuxer and outlives it.
   Demuxer(Connection* connection, Role role, Options const& options);

   State state() const { return state_; }
   Role role() const { return role_; }
   Connection* connection() const { return connection_; }
   Out* output() const;
   In* input() const;
   Options const& options() const { return options_; }

   // The reactor table: the adapter bound to an entity id on this connection.
   Entity::ZelNboAttrLogSa* reactor(EntityId eid) const {
      // Messages come in runs about one entity (a whole state, a burst of changes).
      return eid == lastEid_ && eid.isAssigned() ? lastReactor_ : zelReactor(eid);
   }
   // Binds `sa` to `eid`. Refused with a RangeException, changing nothing: an unassigned id, id
   // 1, an id bound to an adapter of another entity, and a new binding past the entity budget
   // (or, for an id of the peer's, past the byte budget).
   void reactorIs(EntityId eid, Entity::ZelNboAttrLogSa* sa);
   // Unbinds `eid`; the adapter, if any, goes when its last reference does.
   Ptr<Entity::ZelNboAttrLogSa> reactorDel(EntityId eid);
   std::size_t reactorCount() const { return reactors_.size(); }
   // Raises a RangeException unless one more entity of the peer's, holding `extraBytes` more
   // than entityCost, fits both budgets.
   void checkPeerEntityRoom(std::size_t extraBytes = 0) const;
   // What the peer's entities hold against the byte budget now.
   std::size_t peerBytes() const { return peerBytes_; }
   // A new id from this side's range; EntityIdUnavailableException once the budget is spent.
   EntityId entityIdNew();
   // Whether `eid` is an id the peer may hand out (its range, not 1).
   bool isPeerEntityId(EntityId eid) const;

   // Gives `sa` a flow-out with every attribute from `start` on to send, or folds the request
   // into the one it has, and schedules it. Null once the connection is closed.
   Ptr<FlowOut> createFlowOut(Ptr<Entity::ZelNboAttrLogSa> const& sa, ConnectDesc const& desc,
                              bool flag, AttributeId start);
   // Runs scheduled flow-outs while the output has room; whether anything was written.
   bool runFlowOuts();
   bool hasRunnableFlowOuts() const;
   // Whether scheduled flow-outs wait to run: a change written at once now would reach the peer
   // ahead of the older changes they hold, so it joins a flow-out behind them instead.
   // (`sa`'s own flow-out sends its values as they are when it runs, so only others count.)
   bool hasQueuedFlowOutsBesides(Entity::ZelNboAttrLogSa const* sa) const {
      return queue_.size() > 1 || (!queue_.empty() && queue_.front().ptr() != sa);
   }
   // Whether `sa`'s flow-out is the last one scheduled (nothing queued after it).
   bool isLastQueued(Entity::ZelNboAttrLogSa const* sa) const {
      return !queue_.empty() && queue_.back().ptr() == sa;
   }
   // Schedules `sa`'s flow-out after every one queued now, moving it there if it waits further
   // ahead: what it holds is then sent after what the others held when it changed.
   void requeueLast(Entity::ZelNboAttrLogSa* sa);
   // Whether this side still has something to write for the peer: announcements, withdrawals,
   // flow-outs (runnable or waiting), or the report of being in sync.
   bool owesPeer() const {
      return state_ != stateClosed &&
             (owedSync_ || !queue_.empty() || !parked_.empty() ||
              !pendingAnnouncements_.empty() || !pendingWithdrawals_.empty());
   }

   // How many transactions the peer may keep open on one entity: more than any type has
   // collections, so that a peer cannot make us hold one for every attribute id it makes up.
   static constexpr std::size_t transactionsPerEntity = 16;
   // The peer's open transactions, by entity id and attribute. A new one past
   // transactionsPerEntity is refused with a RangeException.
   FlowIn* flowIn(EntityId eid, AttributeId aid) const {
      return flowIns_.empty() ? nullptr : zelFlowIn(eid, aid);
   }
   Ptr<FlowIn> flowInIs(EntityId eid, AttributeId aid);
   void flowInDel(EntityId eid, AttributeId aid);
   std::size_t flowInCount() const { return flowIns_.size(); }

   // Called before an existing child is bound to the peer's `eid`: an id that the child's adapter
   // on this connection held before is released.
   void checkEphemeralEntityDeletion(Entity* child, EntityId eid, bool rebind);

   // Reads the peer's preamble and every complete message; whether anything was read. Throws on
   // a stream that cannot be read on.
   bool dispatchMessages();
   U64 messagesRead() const { return messagesRead_; }
   U64 messagesRefused() const { return messagesRefused_; }
   String8 const& lastRefusal() const { return lastRefusal_; }
   // What the peer said of this side's messages: how many it refused and why the last, and why
   // it closed the connection (empty until it says).
   U64 peerRefusals() const { return peerRefusals_; }
   String8 const& lastPeerRefusal() const { return lastPeerRefusal_; }
   String8 const& peerCloseReason() const { return peerCloseReason_; }
   // Tells the peer why this side closes the connection (a closing notice), as far as the output
   // has room; the caller then closes it.
   void closingNoticeIs(String8 const& why);

   // Whether the peer may write what this side publishes on the connection (write-updates and
   // transaction markers of its copies). No, unless the side that accepted the connection
   // decides otherwise for this peer; decide before anything is published on it, since the
   // adapters take the decision when they are made.
   void peerMayWriteIs(bool may);
   bool peerMayWrite() const {
      return !options_.publishFlags.bit(StreamAdapter::peerReadOnlyBit);
   }

   // Asks the peer to answer `token` (roundTripAttrId): once the answer is here, the peer has
   // read everything this side wrote before the request. Only the latest request is kept.
   void roundTripIs(U64 token);
   struct RoundTrip {
      U64 token = 0;
      U64 refusedByPeer = 0;  // this side's messages the peer had refused by then
   };
   // The latest answer, if any came.
   std::optional<RoundTrip> const& lastRoundTrip() const { return lastRoundTrip_; }

   // Offers the peer the encodings of options().offeredCapabilities, if any; the connection
   // does so right after its preamble, before any other message.
   void offerIs();
   // What the peer offered (nothing until its offer is read, and from a peer that knows of
   // none): this side sends it only what it offered to read.
   U32 peerCapabilities() const { return peerCapabilities_; }
   bool peerTakesWholeState() const { return (peerCapabilities_ & capabilityWholeState) != 0; }

   // Publishing: every entry of `dir` is mounted on this connection, now and as it comes, and
   // withdrawn (the peer told, so that its copy goes too) as it leaves.
   void publishedDirIs(Ptr<Dir> const& dir);
   Dir* publishedDir() const { return publishedDir_.ptr(); }
   // Publishes one root on this connection (outside any directory). A root whose name is longer
   // than maxRootNameLength is refused with a RangeException.
   void mount(Ptr<Entity> const& root);
   // Stops publishing `root` on this connection and tells the peer; false if it was not.
   bool unmount(Entity* root);
   // Whether this side publishes on the connection (it was given a directory, or a root).
   bool serves() const { return serves_; }
   // Publishing: whether the peer is still owed something before it can be told that it holds
   // everything (a new connection's whole state, a root published since).
   bool owesSync() const { return owedSync_; }
   // Holds back the report of being in sync while this side is yet to publish what it will
   // (Publisher::hold), so that the peer does not take nothing for everything.
   void syncHeldIs(bool held);
   // Receiving: where the peer's roots are mounted (a directory of the connection's own unless
   // set before the first announcement).
   void mountDirIs(Ptr<Dir> const& dir) { mountDir_ = dir; }
   Dir* mountDir();

   // Ends the connection's streaming: the peer's open transactions count as aborted, mounted
   // copies are no longer in sync, every adapter of the connection is let go.
   void close();

   // The runtime's: a root adapter announced on this connection (doRemountSelf).
   void zelMountedIs(Ptr<Entity::ZelNboAttrLogSa> const& sa);

protected:
   ~Demuxer() override;

private:
   class PublishedDirWatcher;
   struct FlowInKey {
      U64 eid;
      AttributeId aid;
      friend bool operator<(FlowInKey a, FlowInKey b) {
         return a.eid != b.eid ? a.eid < b.eid : a.aid < b.aid;
      }
   };

   FlowIn* zelFlowIn(EntityId eid, AttributeId aid) const;
   Entity::ZelNboAttrLogSa* zelReactor(EntityId eid) const;
   struct Bound {
      Ptr<Entity::ZelNboAttrLogSa> sa;
      std::size_t charge;  // against the byte budget (a binding of the peer's id)
   };

   // A side that offers writes nothing but its preamble and offer until the peer's preamble
   // has come: a peer that offers too sends its offer with it, so that even the first resend
   // goes in the encodings both sides take.
   bool awaitsPeerOffer() const {
      return state_ == stateConnecting && options_.offeredCapabilities != 0;
   }
   void dispatchOne(MsgHeader const& header);
   void dispatchConnectionMessage(MsgHeader const& header);
   void dispatchAnnouncement();
   void dispatchWithdrawal();
   // Checks every value of a whole-state message of `sa` and only then applies them, each as
   // its own scalar message would have been; throws, applying none, on any fault.
   void dispatchWholeState(Entity::ZelNboAttrLogSa* sa, MsgHeader const& header);
   void publishedEntryIs(Name const& name, Entity* root);
   void refuse(String8 const& why);
   // Writes a notice (refusal or closing) if the output has room; a notice is never answered.
   void notify(AttributeId kind, String8 const& why);
   void enqueue(Entity::ZelNboAttrLogSa* sa);
   bool announcePending();
   bool withdrawPending();
   bool answerRoundTrip();
   bool reportSync();
   bool publishedInSync() const;
   void wakeParked();
   void unmountCopy(Ptr<Dir::Entry> const& entry);
   void unmountAdapter(Ptr<Entity::ZelNboAttrLogSa> const& sa);
   void teardown();

   Connection* connection_;
   Role role_;
   Options options_;
   State state_ = stateConnecting;
   U64 nextId_;
   std::unordered_map<EntityId, Bound> reactors_;
   std::size_t peerBytes_ = 0;
   // The last look-up of the table (reset whenever the table changes).
   mutable EntityId lastEid_;
   mutable Entity::ZelNboAttrLogSa* lastReactor_ = nullptr;
   std::map<FlowInKey, Ptr<FlowIn>> flowIns_;
   struct RunningFlowOut {
      explicit RunningFlowOut(bool& b) : b_(b), saved_(b) { b_ = true; }
      ~RunningFlowOut() { b_ = saved_; }
      bool& b_;
      bool saved_;
   };
   bool runningFlowOut_ = false;  // the queue's front is in handleAttrFlowOut
   std::deque<Ptr<Entity::ZelNboAttrLogSa>> queue_;
   std::unordered_set<Entity::ZelNboAttrLogSa const*> queued_;
   std::vector<Ptr<Entity::ZelNboAttrLogSa>> parked_;
   // Roots published here (and by entity, for the look-ups of a busy directory), those whose
   // announcement is still to be written, and the ids of withdrawals still to be written.
   std::list<Ptr<Entity::ZelNboAttrLogSa>> mounts_;
   std::unordered_map<Entity::ZelNboAttrLogSa const*,
                      std::list<Ptr<Entity::ZelNboAttrLogSa>>::iterator>
       mounted_;
   bool serves_ = false;
   std::unordered_map<std::string, Entity::ZelNboAttrLogSa*> publishedByName_;
   std::deque<Ptr<Entity::ZelNboAttrLogSa>> pendingAnnouncements_;
   std::deque<EntityId> pendingWithdrawals_;
   bool owedSync_ = true;
   bool syncHeld_ = false;
   bool connectionSyncReported_ = false;
   Ptr<Dir> publishedDir_;
   Ptr<PublishedDirWatcher> watcher_;
   Ptr<Dir> mountDir_;
   // The entries of the copies this connection streams in, by entry.
   std::unordered_map<Dir::Entry const*, Ptr<Dir::Entry>> mountedCopies_;
   int dispatchDepth_ = 0;
   bool teardownOwed_ = false;
   U64 messagesRead_ = 0;
   U64 messagesRefused_ = 0;
   String8 lastRefusal_;
   // Set by a refused message of the side this one copies: the connection is to close.
   String8 closeFor_;
   U64 peerRefusals_ = 0;
   String8 lastPeerRefusal_;
   // The peer's latest round-trip request that is not answered yet, and its latest answer.
   std::optional<U64> roundTripOwed_;
   std::optional<RoundTrip> lastRoundTrip_;
   U32 peerCapabilities_ = 0;
   String8 peerCloseReason_;
};

// The demuxer of the connection an input or an output belongs to, or null.
inline Demuxer* demuxFor(ByteConnection::In const& in) {
   return in.connection() ? in.connection()->demuxer() : nullptr;
}
inline Demuxer* demuxFor(Connection::Out const& out) {
   return out.connection() ? out.connection()->demuxer() : nullptr;
}
Ptr<Demuxer> demuxFor(Ptr<In const> const& in);

// Every demuxer of the process: a demuxer joins when it is made and leaves when it goes, and
// belongs to the thread that made it (its loop's). Joining and leaving may happen on any thread;
// a thread is shown only its own demuxers, since another thread's may be changing under it.
class DemuxerManager {
public:
   // A snapshot of the calling thread's demuxers.
   std::vector<Demuxer*> nboDemuxerIterator() const;
   void demuxerIs(Demuxer* d);
   void demuxerDel(Demuxer* d);

private:
   struct Joined {
      Demuxer* demuxer;
      std::thread::id thread;
   };
   mutable std::mutex mutex_;
   std::vector<Joined> demuxers_;
};

DemuxerManager* globalNboAttrLogDemuxerManager();

}  // namespace NboAttrLog
}  // namespace Zel
