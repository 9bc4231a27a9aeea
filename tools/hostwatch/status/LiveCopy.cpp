/*
 * Keeps one subscription at a time and replaces it when it ends. Each `poll` does one step: it
 * starts a connection that is due, or notes that the current one has synced or closed. A failed
 * connect and a closed connection both go through `ended`, which sets the waiting text and the
 * next try. The mount directory belongs to this class and not to the subscription, so the copy
 * stays readable in between.
 */
#include "status/LiveCopy.h"

#include <algorithm>
#include <cstdio>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

constexpr LiveCopy::Clock::duration firstPause = std::chrono::milliseconds(100);
constexpr LiveCopy::Clock::duration longestPause = std::chrono::seconds(2);

std::string pauseText(LiveCopy::Clock::duration d) {
   char buf[32];
   std::snprintf(buf, sizeof buf, "%.1f s", std::chrono::duration<double>(d).count());
   return buf;
}

}  // namespace

LiveCopy::LiveCopy(Zel::ActivityLoop& loop, std::string socket)
    : loop_(loop),
      socket_(std::move(socket)),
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
   // Checked before `isOpen`, so a connection that synced and then closed between two polls still
   // counts and still resets the pause.
   if (sub_->inSync() && !synced_) {
      synced_ = true;
      ++syncs_;
      pause_ = firstPause;
   }
   if (sub_->isOpen()) return;
   if (sub_->peerUnreadable()) {
      fatal_ = "the peer on " + socket_ + " is not a hostwatch publisher: " + sub_->closeReason();
   }
   ended(sub_->closeReason());
}

void LiveCopy::connect() {
   try {
      sub_ = std::make_unique<Subscription>(loop_, socket_, mounts_);
      synced_ = false;
      waiting_.clear();
   } catch (Failure const& e) {
      // The constructor threw, so `sub_` is still null and the next due poll tries again.
      ended(e.what());
   }
}

void LiveCopy::ended(std::string const& why) {
   sub_.reset();
   synced_ = false;
   // Until the next connection, a copy on the screen is the last one a publisher sent.
   std::string const what = copy() ? "lost the publisher on " : "waiting for a publisher on ";
   waiting_ = what + socket_ + "; trying again in " + pauseText(pause_) + "\n" + why;
   nextTry_ = Clock::now() + pause_;
   // Doubled only after the text and the next try have used it: the pauses run 0.1, 0.2, 0.4, 0.8,
   // 1.6 and then 2 s.
   pause_ = std::min(pause_ * 2, longestPause);
}

Hostwatch::GeneralStatus const* LiveCopy::copy() const { return mountedStatus(*mounts_); }

bool LiveCopy::inSync() const { return sub_ && sub_->inSync(); }

// `inSync` comes first because it also proves that `sub_` is not null.
bool LiveCopy::atRest() const { return inSync() && sub_->openTransactions() == 0; }

std::string LiveCopy::stateText() const {
   if (fatal_) return *fatal_;
   std::string refused;
   if (sub_ && sub_->messagesRefused() > 0) {
      // Built up piece by piece: GCC 12 sees a false overlap in "\n" + std::string at -O3.
      refused = std::to_string(sub_->messagesRefused());
      refused.insert(0, 1, '\n');
      refused += " messages refused, so the copy may miss what they held; the last: ";
      refused += sub_->lastRefusal();
   }
   if (sub_ && sub_->inSync()) return "live from " + socket_ + refused;
   if (sub_) return "syncing with " + socket_ + refused;
   return waiting_;
}

}  // namespace HostwatchTool
