// A copy of a publisher's status that stays live: it connects, takes the full state, follows
// every change, and when the publisher goes away (or is not there yet) connects again by
// itself, after a pause that doubles from 0.1 s up to 2 s and starts over once a connection
// has synced. The copy outlives its connections: while a new one syncs, the last state stays
// readable, and the next publisher's full state replaces it.
//
// The rule: the owner drives it from its loop, calling poll() every round (it never blocks);
// once fatal() says so, the peer is not a hostwatch publisher and no more tries are made.
// Its times are noted in poll(), so they are as fine as the owner's rounds.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Subscription.h"

namespace HostwatchTool {

class LiveCopy {
public:
   using Clock = std::chrono::steady_clock;
   using WallClock = std::chrono::system_clock;

   // Where the copy stands: no copy and no connection yet, a connection taking the full state,
   // a copy that is the publisher's now, the last copy with no connection, or a peer that is
   // not a publisher.
   enum class Phase { waiting, syncing, live, lost, fatal };

   // Of the status the publisher serves under `root`, or with no name its first; a publisher
   // that serves none of that name is fatal once a connection has synced.
   LiveCopy(Zel::ActivityLoop& loop, PublisherEndpoint publisher, std::string root = {});
   LiveCopy(Zel::ActivityLoop& loop, std::string socket)
       : LiveCopy(loop, PublisherEndpoint(std::move(socket))) {}
   ~LiveCopy();

   // Connects when a try is due, and notes a connection that synced or ended.
   void poll();

   // Where the publisher's roots are mounted: the copy, which stays across connections.
   Zel::Dir const& mounts() const { return *mounts_; }
   // Whether a publisher has mounted anything here yet.
   bool hasCopy() const;
   // Whether the copy is the publisher's state now (connected and synced).
   bool inSync() const;
   // Whether the copy is whole: in sync, with no transaction of the publisher half applied.
   bool atRest() const;
   // Where the copy stands (syncing, live, or waiting) and on a second line why it waits, or
   // what the publisher sent that could not be applied.
   std::string stateText() const;
   // The same in parts, for mirror's screen (MirrorState.h), which says it in its own words.
   Phase phase() const;
   // The publisher's socket or address.
   std::string const& where() const { return where_; }
   // The name of the root it follows; empty for the publisher's first.
   std::string const& root() const { return root_; }
   // Why the last connection ended or the last try failed; empty before the first.
   std::string const& lastError() const { return lastError_; }
   // The pause before the next try, while there is no connection.
   Clock::duration retryPause() const { return retryPause_; }
   // Since when the copy has not been the publisher's: the end of the connection that fed it;
   // unset while it is, or while there is none.
   std::optional<WallClock::time_point> staleSince() const { return staleSince_; }
   // When the open connection last brought a message (or opened).
   Clock::time_point lastMessage() const { return lastMessage_; }
   // Messages of the open connection that could not be applied, and the last one's reason.
   std::uint64_t messagesRefused() const;
   std::string lastRefusal() const;
   // Why the peer cannot be mirrored, once it has turned out so.
   std::optional<std::string> const& fatal() const { return fatal_; }
   // Connections that reached sync so far.
   unsigned syncs() const { return syncs_; }

private:
   void connect();
   void ended(std::string const& why);

   Zel::ActivityLoop& loop_;
   PublisherEndpoint publisher_;
   std::string where_;
   std::string root_;
   Zel::Ptr<Zel::Dir> mounts_;
   std::unique_ptr<Subscription> sub_;
   bool synced_ = false;  // the current connection has reached sync
   unsigned syncs_ = 0;
   Clock::duration pause_;
   Clock::time_point nextTry_;
   std::string lastError_;
   Clock::duration retryPause_{};
   std::optional<WallClock::time_point> staleSince_;
   Clock::time_point lastMessage_;
   std::uint64_t messagesSeen_ = 0;
   std::optional<std::string> fatal_;
};

}  // namespace HostwatchTool
