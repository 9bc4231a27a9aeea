// A copy of a publisher's status that stays live: it connects, takes the full state, follows
// every change, and when the publisher goes away (or is not there yet) connects again by
// itself, after a pause that doubles from 0.1 s up to 2 s and starts over once a connection
// has synced. The copy outlives its connections: while a new one syncs, the last state stays
// readable, and the next publisher's full state replaces it.
//
// The rule: the owner drives it from its loop, calling poll() every round (it never blocks);
// once fatal() says so, the peer is not a hostwatch publisher and no more tries are made.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "status/Subscription.h"

namespace HostwatchTool {

class LiveCopy {
public:
   using Clock = std::chrono::steady_clock;

   LiveCopy(Zel::ActivityLoop& loop, std::string socket);
   ~LiveCopy();

   // Connects when a try is due, and notes a connection that synced or ended.
   void poll();

   // The copy; null until a publisher has mounted one.
   Hostwatch::GeneralStatus const* copy() const;
   // Whether the copy is the publisher's state now (connected and synced).
   bool inSync() const;
   // Whether the copy is whole: in sync, with no transaction of the publisher half applied.
   bool atRest() const;
   // Where the copy stands (syncing, live, or waiting) and on a second line why it waits, or
   // what the publisher sent that could not be applied.
   std::string stateText() const;
   // Why the peer cannot be mirrored, once it has turned out so.
   std::optional<std::string> const& fatal() const { return fatal_; }
   // Connections that reached sync so far.
   unsigned syncs() const { return syncs_; }

private:
   void connect();
   void ended(std::string const& why);

   Zel::ActivityLoop& loop_;
   std::string socket_;
   Zel::Ptr<Zel::Dir> mounts_;
   std::unique_ptr<Subscription> sub_;
   bool synced_ = false;  // the current connection has reached sync
   unsigned syncs_ = 0;
   Clock::duration pause_;
   Clock::time_point nextTry_;
   std::string waiting_;  // the state while there is no connection
   std::optional<std::string> fatal_;
};

}  // namespace HostwatchTool
