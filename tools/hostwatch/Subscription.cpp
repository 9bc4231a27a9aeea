/*
 * Connects to a publisher once, waits for its first full copy and puts failures into words for the
 * user. subscribe() makes the Subscription, awaitFullCopy() then runs the loop until the copy is
 * in sync, the connection closes or the time is up, and the root helpers read the mounted
 * directory. Nothing arrives unless the loop runs, so a copy should be read after awaitFullCopy()
 * has returned.
 */
#include "Subscription.h"

#include <Zel/Exception.h>

#include <algorithm>
#include <chrono>

#include "ToolError.h"

namespace HostwatchTool {

Subscription::Subscription(Zel::ActivityLoop& loop, PublisherEndpoint const& publisher,
                           Zel::Ptr<Zel::Dir> mounts) {
   Zel::Subscriber::Options once;
   // One Subscription stands for one connection: a lost publisher shows as a closed connection
   // with a reason, which the waiting code relies on to stop.
   once.reconnect = false;
   try {
      subscriber_.emplace(loop, publisher.endpoint(), std::move(mounts), once);
   } catch (Zel::Exception const& e) {
      // A failed emplace leaves no subscriber to use below, so connectFailed() must not return.
      connectFailed(e);
   }
   connection_ = subscriber_->connection();
}

Subscription::~Subscription() = default;

bool Subscription::inSync() const { return subscriber_->inSync(); }

std::size_t Subscription::openTransactions() const { return connection_->demuxer()->flowInCount(); }

std::string Subscription::closeReason() const {
   return isOpen() ? std::string() : connection_->closeReason().stdString();
}

bool Subscription::peerUnreadable() const {
   // The connection ends on the runtime's own error when the stream cannot be read on; the peer
   // going away is told by the transport.
   return !isOpen() && connection_->closeReason().stdString().starts_with("attribute-log");
}

std::uint64_t Subscription::messagesRead() const { return connection_->demuxer()->messagesRead(); }

std::uint64_t Subscription::messagesRefused() const {
   return connection_->demuxer()->messagesRefused();
}

std::string Subscription::lastRefusal() const {
   return connection_->demuxer()->lastRefusal().stdString();
}

namespace {

std::string secondsText(double s) {
   // to_string() writes six decimals, so 2.5 starts as "2.500000" and ends as "2.5 s"; 10 becomes
   // "10." after the zeros go, then "10 s" without the point.
   std::string t = std::to_string(s);
   t.erase(t.find_last_not_of('0') + 1);
   if (t.back() == '.') t.pop_back();
   return t + " s";
}

}  // namespace

std::unique_ptr<Subscription> subscribe(Zel::ActivityLoop& loop, PublisherEndpoint const& publisher,
                                        Zel::Ptr<Zel::Dir> mounts) {
   try {
      return std::make_unique<Subscription>(loop, publisher, std::move(mounts));
   } catch (SocketAccessDenied const&) {
      throw;  // it says who may connect; nobody needs to start a publisher
   } catch (Failure const& e) {
      // The hint is added to the original message, so the reason for the failure stays first.
      throw Failure(std::string(e.what()) + "; is `hostwatch publish " +
                    publisher.address().servedBy() + "` running?");
   }
}

void awaitFullCopy(Zel::ActivityLoop& loop, Subscription const& sub, std::string const& socket,
                   double timeout) {
   using Clock = std::chrono::steady_clock;
   // Set once on a steady clock, so neither the rounds of the loop nor a change of the system time
   // stretches the timeout.
   auto const deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(timeout));
   std::string const peer = "the publisher on " + socket;
   while (sub.isOpen() && !sub.inSync()) {
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
         throw Failure(peer + " sent no full copy of its status within " + secondsText(timeout) +
                       "; is it a hostwatch publisher? (--timeout gives it longer)");
      }
      // The time left was cut to whole milliseconds, so one is added to avoid waking just short of
      // the deadline. The cap of 100 has the conditions looked at again regularly: 40 left passes
      // 41, 5000 left passes 100.
      loop.runOnce(static_cast<int>(std::min<long long>(left.count() + 1, 100)));
   }
   // Must come before the plain check for a closed connection, which is true in this case as well
   // and would hide the better explanation.
   if (sub.peerUnreadable()) {
      throw Failure("the peer on " + socket + " is not a hostwatch publisher: " +
                    sub.closeReason());
   }
   if (!sub.isOpen()) {
      throw Failure(peer + " went away before it sent a full copy: " + sub.closeReason());
   }
   // Being in sync is not enough: a refused message means that a part of the status is absent from
   // the copy.
   if (sub.messagesRefused() > 0) {
      throw Failure(peer + " sent " + std::to_string(sub.messagesRefused()) +
                    " messages that could not be applied, so the copy is not whole (the last: " +
                    sub.lastRefusal() + ")");
   }
}

std::vector<std::string> mountedRoots(Zel::Dir const& mounts) {
   std::vector<std::string> roots;
   for (Zel::Name const& name : mounts.entryNames()) {
      auto const entry = mounts.entry(name);
      // Names that have no entry, or an entry without an entity, are left out.
      if (entry && entry->entity()) roots.push_back(name.stdString());
   }
   return roots;
}

std::string noSuchRoot(std::string const& socket, std::string const& root, Zel::Dir const& mounts) {
   std::string served;
   for (std::string const& name : mountedRoots(mounts)) {
      served += (served.empty() ? "" : ", ") + name;
   }
   // With roots "a" and "b" the text ends in "it serves a, b"; with none mounted, in "it serves
   // none".
   return "the publisher on " + socket + " serves no status named '" + root + "'; " +
          (served.empty() ? std::string("it serves none") : "it serves " + served);
}

}  // namespace HostwatchTool
