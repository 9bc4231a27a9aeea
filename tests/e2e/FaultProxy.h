// A proxy between the mirrors of a whole-process test and the publisher's socket that makes each
// link as bad as a real one gets. Every connection a mirror makes to the proxy's socket becomes a
// link to the publisher, and on each link the proxy
//  - cuts it after a random life (about `meanLifeMs`; a few links live much longer, so that some
//    streams run on for a while): one end closes at once and the other lingers a little, unread,
//    so that either may be the last to know, and whatever the proxy held in between is lost;
//  - stalls each direction now and then, for up to `stallMaxMs`: it neither reads nor writes that
//    direction, so the sender's output fills and its flow-outs must coalesce;
//  - delivers in small pieces: one write per piece, of random sizes (mostly a few bytes, now and
//    then a few kilobytes), through a small socket buffer, so that frames arrive split anywhere.
// It runs on a thread of its own and touches nothing but its own sockets. calm() ends the cuts
// and stalls (small pieces go on), so that a test can end on links that stay up.
//
// The rule: the faults come from the seed alone, so a run's seed names its faults; when they
// fall is the scheduler's, so a repeated run meets the same kinds of faults, not the same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace hwe2e {

class FaultProxy {
public:
   struct Faults {
      double meanLifeMs = 80;       // a link's mean life before it is cut
      double longLifeShare = 0.05;  // but this share of the links lives longer:
      double meanLongLifeMs = 1000;
      double lingerMaxMs = 40;      // how long the other end of a cut link may stay open
      double meanStallGapMs = 120;  // mean time between the stalls of one direction
      double stallMaxMs = 60;
      std::size_t smallPiece = 48;  // most pieces are 1 to this many bytes
      std::size_t largePiece = 6000;
   };
   struct Counts {
      std::uint64_t links = 0;     // links made
      std::uint64_t unlinked = 0;  // connections closed at once, the upstream refusing them
      std::uint64_t cuts = 0;      // links cut by the proxy (not closed by an end)
      std::uint64_t stalls = 0;    // stalls of a direction
      std::uint64_t pieces = 0;    // writes
      std::uint64_t bytesToMirrors = 0;
      std::uint64_t bytesToPublisher = 0;
      std::uint64_t lost = 0;  // bytes read and never delivered, because their link was cut
   };

   // Listens on `listenPath` and links each connection to `upstreamPath`.
   FaultProxy(std::string listenPath, std::string upstreamPath, std::uint64_t seed,
              Faults const& faults);
   ~FaultProxy();
   FaultProxy(FaultProxy const&) = delete;
   FaultProxy& operator=(FaultProxy const&) = delete;

   // No more cuts or stalls, from now on, on any link.
   void calm() { calm_ = true; }
   Counts counts() const;
   // Links open now.
   std::size_t openLinks() const { return open_; }

private:
   struct State;
   void run(std::uint64_t seed, Faults faults);

   std::string listenPath_;
   std::string upstreamPath_;
   int listener_ = -1;
   std::atomic<bool> stop_{false};
   std::atomic<bool> calm_{false};
   std::atomic<std::size_t> open_{0};
   mutable std::mutex countsMutex_;
   Counts counts_;
   std::thread thread_;
};

}  // namespace hwe2e
