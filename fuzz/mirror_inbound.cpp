// Fuzz target: the whole inbound path of a mirror.
//
// The input is what a publisher sends on a connection: its preamble, then frames. A fresh
// connection reads it into a fresh mount directory until it comes to rest, the peer hangs up and
// the connection goes. That runs twice, once with the input arriving at once and once a frame at
// a time, and after every input these hold:
//   - nothing the peer sent raised an internal error;
//   - a frame that was refused, or that closed the connection, changed no copy;
//   - both deliveries gave the same copies, sync states, counts and close reason;
//   - a copy that refused a message of its source is not said to be in sync;
//   - what the mirror wrote back is a well-formed attribute log;
//   - losing the link changed no copy, and the copies stay read-only after it;
//   - the copies, published again, reach a further mirror whole and equal;
//   - once the link and the directory are gone, no copy is still pinned by its peer.
// Between inputs only what a connection does not need fresh is kept: the loaded libraries, the
// type registry and the interface names already interned.
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/StreamConnection.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Invariant.h"
#include "PeerLink.h"
#include "TreeText.h"

namespace {

using Hostwatch::GeneralStatus;
using hwfuzz::broken;
using hwfuzz::PeerLink;
using hwfuzz::SyncStates;
using hwfuzz::treePrint;
using hwfuzz::treeText;
using Zel::Ptr;
namespace inv = hwfuzz::invariant;
using Bytes = std::span<Zel::U8 const>;

Zel::StreamConnection::Options mirrorOptions() {
   Zel::StreamConnection::Options o;
   // A receive buffer of a few frames, so that inputs of a few kilobytes wrap around its end (and
   // a ring larger than the capacity, since the capacity is not a power of two).
   o.inCapacity = 3000;
   return o;
}

void noInternalErrors(hwfuzz::InternalErrors const& internal, char const* when) {
   for (std::string const& m : internal.messages()) {
      broken(inv::noInternalError, std::string(when) + ": " + m);
   }
}

class Mirror;

// Watches one copy for its mirror: counts every change it announces, keeps it if its peer pins
// it (isNondestructing), so that the end of the input can tell whether the pin outlived the
// peer's claim (and let the copy go either way), and watches the children it makes.
class CopyWatch : public Hostwatch::Status::NotifieeConst {
public:
   explicit CopyWatch(Mirror& mirror) : mirror_(mirror) {}
   void onIsNondestructing() override;
#define HWFUZZ_CHANGED(name, Name, id, width, inc, bit) \
   void on##Name() override { changed(); }
   HOSTWATCH_SCALAR_ATTRS(HWFUZZ_CHANGED)
#undef HWFUZZ_CHANGED
   void onMacEventLog(Zel::U32) override { changed(); }
   void onIntfStatus(Linkos::IntfId key) override;
   void onFdbStatus(Bridging::Fid key) override;

private:
   void changed();
   Mirror& mirror_;
};

// Watches the mount directory: every root mounted there, and every change of its entries.
class MountWatch : public Zel::Dir::NotifieeConst {
public:
   explicit MountWatch(Mirror& mirror) : mirror_(mirror) {}
   void onEntry(Zel::Name const& name) override;

private:
   Mirror& mirror_;
   // What each entry held when last seen, and its sync state.
   std::map<Zel::Name, std::pair<Zel::Entity const*, Zel::Dir::SyncState>> seen_;
};

// What one delivery of the input left.
struct Outcome {
   hwfuzz::TreePrint tree;  // before the peer hung up
   std::string closeReason;
   Zel::U64 read = 0;
   Zel::U64 refused = 0;
   std::string lastRefusal;
};

// One mirror: its mount directory, read into over a fresh connection, and what its copies
// announce.
class Mirror {
public:
   Mirror() : mounts_(Zel::Dir::dirIs("")), mountWatch_(new MountWatch(*this)) {
      mountWatch_->notifierIs(Ptr<Zel::PtrInterface const>(mounts_.ptr()));
   }
   Zel::Dir& mounts() const { return *mounts_; }
   Ptr<Zel::Dir> const& mountsPtr() const { return mounts_; }

   // Reads the input at once or a frame at a time, then the peer hangs up and the link goes.
   Outcome read(Bytes input, bool byFrame);
   // Lets the directory go; then no copy may still be pinned.
   void letGo();

   // Changes the copies and the directory announced: of their contents (attributes, members,
   // children, entries), and of the entries' sync states.
   Zel::U64 contentChanges() const { return contentChanges_; }
   Zel::U64 stateChanges() const { return stateChanges_; }
   void contentChanged() { ++contentChanges_; }
   void stateChanged() { ++stateChanges_; }

   void watch(GeneralStatus* s) {
      for (Ptr<CopyWatch> const& w : watches_) {
         if (w->GeneralStatus::NotifieeConst::rawNotifier() == s) return;
      }
      Ptr<CopyWatch> w(new CopyWatch(*this));
      w->isWeakReferenceIs(true);
      w->notifierIs(Ptr<Zel::PtrInterface const>(s));
      w->isRegisteredNotifieeIs(true);
      watches_.push_back(w);
   }
   void pinned(GeneralStatus* s) {
      Ptr<GeneralStatus> copy(s);
      if (std::find(pinned_.begin(), pinned_.end(), copy) == pinned_.end()) pinned_.push_back(copy);
   }

private:
   Ptr<Zel::Dir> mounts_;
   std::vector<Ptr<GeneralStatus>> pinned_;
   std::vector<Ptr<CopyWatch>> watches_;
   Ptr<MountWatch> mountWatch_;
   Zel::U64 contentChanges_ = 0;
   Zel::U64 stateChanges_ = 0;
};

void CopyWatch::changed() { mirror_.contentChanged(); }

void CopyWatch::onIsNondestructing() {
   changed();
   GeneralStatus const* s = GeneralStatus::NotifieeConst::rawNotifier();
   if (s && s->isNondestructing()) mirror_.pinned(const_cast<GeneralStatus*>(s));
}

void CopyWatch::onIntfStatus(Linkos::IntfId key) {
   changed();
   if (Hostwatch::Status const* root = rawNotifier()) {
      if (auto child = root->intfStatus(key)) mirror_.watch(child.ptr());
   }
}

void CopyWatch::onFdbStatus(Bridging::Fid key) {
   changed();
   if (Hostwatch::Status const* root = rawNotifier()) {
      if (auto child = root->fdbStatus(key)) mirror_.watch(child.ptr());
   }
}

void MountWatch::onEntry(Zel::Name const& name) {
   Zel::Dir const* dir = rawNotifier();
   Ptr<Zel::Dir::Entry> const entry = dir ? dir->entry(name) : nullptr;
   auto const was = seen_.find(name);
   Zel::Entity const* const now = entry ? entry->entity() : nullptr;
   if (was == seen_.end() || was->second.first != now) {
      mirror_.contentChanged();
   } else {
      mirror_.stateChanged();
   }
   if (!entry) {
      if (was != seen_.end()) seen_.erase(was);
      return;
   }
   seen_[name] = {now, entry->syncState()};
   if (auto* s = dynamic_cast<GeneralStatus*>(entry->entity())) mirror_.watch(s);
}

Outcome Mirror::read(Bytes input, bool byFrame) {
   hwfuzz::InternalErrors internal;
   PeerLink link(Zel::NboAttrLog::Demuxer::roleConnecting, mirrorOptions());
   link.demuxer().mountDirIs(mounts_);
   link.settle();  // its preamble goes out, as on a real connection's first round
   if (byFrame) {
      for (Bytes piece : hwfuzz::framePieces(input)) {
         Zel::U64 const contentBefore = contentChanges_;
         Zel::U64 const stateBefore = stateChanges_;
         Zel::U64 const refusedBefore = link.demuxer().messagesRefused();
         link.deliver(piece);
         bool const closed = !link.connection().isOpen();
         if (!closed && link.demuxer().messagesRefused() == refusedBefore) continue;
         // A connection that closes no longer says its copies are in sync; that is all it may
         // change. (The copies announce every change, so counting their news is enough.)
         if (contentChanges_ != contentBefore || (!closed && stateChanges_ != stateBefore)) {
            std::string const why = closed
                                        ? "closed: " + link.connection().closeReason().stdString()
                                        : "refused: " + link.demuxer().lastRefusal().stdString();
            broken(inv::refusalChangesNothing,
                   hwfuzz::pieceText(piece) + " was " + why + ", and changed " +
                       std::to_string(contentChanges_ - contentBefore) +
                       " things; the copies are now:\n" + treeText(*mounts_, SyncStates::shown));
         }
         if (closed) break;
      }
      link.settle();
   } else {
      link.send(input);
   }
   noInternalErrors(internal, byFrame ? "a frame at a time" : "at once");

   Outcome o;
   o.tree = treePrint(*mounts_);
   o.read = link.demuxer().messagesRead();
   o.refused = link.demuxer().messagesRefused();
   o.lastRefusal = link.demuxer().lastRefusal().stdString();
   if (o.refused > 0 && link.connection().isOpen() &&
       link.demuxer().state() == Zel::NboAttrLog::Demuxer::stateInSync) {
      broken(inv::refusedCopyNotInSync,
             "refused " + std::to_string(o.refused) + " messages, the last: " + o.lastRefusal);
   }

   link.hangUp();
   o.closeReason = link.connection().closeReason().stdString();
   bool const keptAtHangUp = treePrint(*mounts_).contents == o.tree.contents;
   link.release();
   if (!keptAtHangUp || treePrint(*mounts_).contents != o.tree.contents) {
      broken(inv::linkLossKeepsCopies, std::string(keptAtHangUp ? "the release" : "the hang-up") +
                                           " changed the copies; they are now:\n" +
                                           treeText(*mounts_, SyncStates::left_out));
   }
   noInternalErrors(internal, "while the link went");
   if (std::string const fault = hwfuzz::wireShapeFault(link.written()); !fault.empty()) {
      broken(inv::wellFormedOutput, "the mirror wrote " + fault);
   }
   return o;
}

void Mirror::letGo() {
   mountWatch_->notifierIs(nullptr);
   mounts_ = nullptr;
   watches_.clear();
   for (Ptr<GeneralStatus> const& s : pinned_) {
      if (!s->isNondestructing()) continue;
      broken(inv::pinGoesWithClaim,
             "the copy " + s->keyString().stdString() + " is still pinned by its peer");
      s->Zel::PtrInterface::isNondestructingIs(false);  // so that it goes with the last count
   }
   pinned_.clear();
}

// Publishes every copy of `mounts` on a new connection to a further mirror, which must take it
// all without a refusal and end in sync holding the same trees.
void relays(Zel::Dir& mounts) {
   if (mounts.entryCount() == 0) return;
   hwfuzz::InternalErrors internal;
   Zel::StreamConnection::Options o;
   o.inCapacity = 32 * 1024;  // more than a message of any input
   auto [down, up] = Zel::StreamConnection::memoryPairIs(o, o, 4u << 20);
   Mirror further;
   down->demuxer()->mountDirIs(further.mountsPtr());
   for (Zel::Name const& name : mounts.entryNames()) {
      up->demuxer()->mount(Ptr<Zel::Entity>(mounts.entry(name)->entity()));
   }
   for (int i = 0;; ++i) {
      bool moved = up->step();
      moved = down->step() || moved;
      if (!moved) break;
      if (i == 200000) broken(inv::settles, "a relay of the copies keeps moving");
   }
   bool const inSync = down->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
   Zel::U64 const refused = up->demuxer()->messagesRefused() + down->demuxer()->messagesRefused();
   if (!inSync || refused != 0 ||
       treePrint(mounts).contents != treePrint(further.mounts()).contents) {
      std::string const held = treeText(mounts, SyncStates::left_out);
      std::string const relayed = treeText(further.mounts(), SyncStates::left_out);
      broken(inv::copyRelays,
             "relayed in sync " + std::to_string(inSync) + ", refusals " + std::to_string(refused) +
                 " (relay: " + up->demuxer()->lastRefusal().stdString() +
                 "; further mirror: " + down->demuxer()->lastRefusal().stdString() + ")\n" +
                 hwfuzz::textDiff(held, relayed, "the copies", "the further mirror's"));
   }
   up->close("done");
   down->close("done");
   up = nullptr;
   down = nullptr;
   further.letGo();
   noInternalErrors(internal, "relaying the copies");
}

// Every copy refuses a local write, and keeps its value.
void copiesStayReadOnly(Zel::Dir const& mounts) {
   for (Zel::Name const& name : mounts.entryNames()) {
      auto* s = dynamic_cast<GeneralStatus*>(mounts.entry(name)->entity());
      if (!s) continue;
      Zel::U32 const v = s->learnedDynamicMacs();
      bool refused = false;
      try {
         Zel::Expect expect(Zel::Exception::anyId);
         s->learnedDynamicMacsIs(v + 1);
      } catch (Zel::InternalException const&) {
         refused = true;
      }
      if (!refused || s->learnedDynamicMacs() != v) {
         broken(inv::copyStaysReadOnly,
                "the copy " + name.stdString() + " took a local write once its link had gone");
      }
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   Bytes const input(data, size);
   Mirror atOnce;
   Mirror byFrame;
   Outcome const a = atOnce.read(input, false);
   Outcome const b = byFrame.read(input, true);
   if (a.tree != b.tree || a.closeReason != b.closeReason || a.read != b.read ||
       a.refused != b.refused) {
      // The trees as the peer left them, less what its hang-up changed (the sync states).
      std::string const ta = treeText(atOnce.mounts(), SyncStates::left_out);
      std::string const tb = treeText(byFrame.mounts(), SyncStates::left_out);
      broken(inv::deliveryIndependent,
             "at once: read " + std::to_string(a.read) + ", refused " + std::to_string(a.refused) +
                 " (" + a.lastRefusal + "), closed: " + a.closeReason +
                 "\na frame at a time: read " + std::to_string(b.read) + ", refused " +
                 std::to_string(b.refused) + " (" + b.lastRefusal + "), closed: " + b.closeReason +
                 "\nsync states alike: " + std::to_string(a.tree.states == b.tree.states) + "\n" +
                 hwfuzz::textDiff(ta, tb, "at once", "a frame at a time"));
   }
   relays(atOnce.mounts());
   copiesStayReadOnly(atOnce.mounts());
   atOnce.letGo();
   byFrame.letGo();
   return 0;
}
