/*
 * Keeps one copy of a publisher's roots across many connections. poll() drives it: without a
 * subscription it connects once the next try is due, otherwise it notes new messages, then the
 * first sync, then a close. Each subscription is given the same mounts_, so the copy does not go
 * away with the connection.
 */
#include "LiveCopy.h"

#include <algorithm>

#include "ToolError.h"
#include "MirrorState.h"

namespace HostwatchTool {

namespace {

constexpr LiveCopy::Clock::duration firstPause = std::chrono::milliseconds(100);
constexpr LiveCopy::Clock::duration longestPause = std::chrono::seconds(2);

}  // namespace

// where_ reads publisher_ after the move into it, which relies on the members' declaration order.
// The first try is due at once.
LiveCopy::LiveCopy(Zel::ActivityLoop& loop, PublisherEndpoint publisher, std::string root)
    : loop_(loop),
      publisher_(std::move(publisher)),
      where_(publisher_.text()),
      root_(std::move(root)),
      mounts_(Zel::Dir::dirIs("")),
      pause_(firstPause),
      nextTry_(Clock::now()) {}

LiveCopy::~LiveCopy() = default;

void LiveCopy::poll() {
   if (fatal_) return;
   if (!sub_) {
      if (Clock::now() >= nextTry_) connect();
      return;
   }
   if (sub_->messagesRead() != messagesSeen_) {
      messagesSeen_ = sub_->messagesRead();
      lastMessage_ = Clock::now();
   }
   // Runs once per connection, since connect() clears synced_.
   if (sub_->inSync() && !synced_) {
      synced_ = true;
      ++syncs_;
      pause_ = firstPause;
      staleSince_.reset();
      // A missing root is judged only after sync; before that it may just not have arrived.
      if (!root_.empty() && !(mounts_->entry(Zel::Name(root_)) &&
                              mounts_->entry(Zel::Name(root_))->entity())) {
         fatal_ = noSuchRoot(where_, root_, *mounts_);
         return;
      }
   }
   if (sub_->isOpen()) return;
   if (sub_->peerUnreadable()) {
      // Goes on to ended(), which drops the subscription; later polls stop at the fatal_ test.
      fatal_ = "the peer on " + where_ + " is not a hostwatch publisher: " + sub_->closeReason();
   }
   ended(sub_->closeReason());
}

void LiveCopy::connect() {
   try {
      sub_ = std::make_unique<Subscription>(loop_, publisher_, mounts_);
      synced_ = false;
      messagesSeen_ = 0;
      lastMessage_ = Clock::now();
   } catch (Failure const& e) {
      ended(e.what());
   }
}

void LiveCopy::ended(std::string const& why) {
   // The copy was the publisher's until now; until the next connection syncs, it is the last one
   // a publisher sent.
   if (synced_ || (hasCopy() && !staleSince_)) staleSince_ = WallClock::now();
   sub_.reset();
   synced_ = false;
   lastError_ = why;
   retryPause_ = pause_;
   nextTry_ = Clock::now() + pause_;
   // Successive pauses are 100, 200, 400, 800, 1600 and then 2000 ms, while retryPause_ keeps the
   // one now running.
   pause_ = std::min(pause_ * 2, longestPause);
}

bool LiveCopy::hasCopy() const {
   for (Zel::Name const& name : mounts_->entryNames()) {
      if (mounts_->entry(name)->entity()) return true;
   }
   return false;
}

bool LiveCopy::inSync() const { return sub_ && sub_->inSync(); }

bool LiveCopy::atRest() const { return inSync() && sub_->openTransactions() == 0; }

LiveCopy::Phase LiveCopy::phase() const {
   // Tested first because a missing root leaves the subscription open.
   if (fatal_) return Phase::fatal;
   if (sub_) return sub_->inSync() ? Phase::live : Phase::syncing;
   return hasCopy() ? Phase::lost : Phase::waiting;
}

// As a log of mirror's frames says it.
std::string LiveCopy::stateText() const { return mirrorState(*this, false, TimeZone::local).text; }

std::uint64_t LiveCopy::messagesRefused() const { return sub_ ? sub_->messagesRefused() : 0; }

std::string LiveCopy::lastRefusal() const { return sub_ ? sub_->lastRefusal() : std::string(); }

}  // namespace HostwatchTool
