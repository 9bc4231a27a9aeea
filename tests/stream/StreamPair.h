// A test fixture: a publisher and a subscriber joined by an in-memory connection, the publisher's
// writes recorded for decoding, both driven a step at a time or until nothing moves.
#pragma once

#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/KeyedStatusStreamAdapters.h>
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>

#include "WireDecoder.h"

namespace hwtest {

class StreamPair {
public:
   explicit StreamPair(Zel::StreamConnection::Options pub = {},
                       Zel::StreamConnection::Options sub = {},
                       std::size_t transportCapacity = 256 * 1024) {
      auto [a, b] = Zel::MemoryTransport::pairIs(transportCapacity);
      subTransport = a.get();
      auto rec = std::make_unique<RecordingTransport>(std::move(b));
      pubTransport = static_cast<Zel::MemoryTransport*>(&rec->inner());
      written = rec->written;
      subscriber = Zel::StreamConnection::connectionIs(
          std::move(a), Zel::NboAttrLog::Demuxer::roleConnecting, sub);
      publisher = Zel::StreamConnection::connectionIs(std::move(rec),
                                                      Zel::NboAttrLog::Demuxer::roleAccepting, pub);
      mounts = Zel::Dir::dirIs("");
      subscriber->demuxer()->mountDirIs(mounts);
   }

   // Steps both ends until neither moves a byte; the number of rounds.
   int pump(int maxRounds = 100000) {
      int rounds = 0;
      while (rounds < maxRounds) {
         ++rounds;
         bool moved = publisher->step();
         moved = subscriber->step() || moved;
         if (!moved) break;
      }
      return rounds;
   }

   // Messages the publisher wrote since the last call (the preamble skipped once).
   std::vector<Msg> wire() {
      std::vector<Zel::U8> bytes(written->begin() + static_cast<std::ptrdiff_t>(seen_),
                                 written->end());
      bool const first = seen_ == 0;
      seen_ = written->size();
      return decode(bytes, first);
   }
   std::vector<std::string> wireText() { return describe(wire()); }

   // The copy the subscriber mounted under `name`, or null.
   template <class T>
   Zel::Ptr<T> copy(char const* name) const {
      auto e = mounts->entry(name);
      return e ? Zel::Ptr<T>(dynamic_cast<T*>(e->entity())) : nullptr;
   }

   Zel::Ptr<Zel::StreamConnection> publisher;
   Zel::Ptr<Zel::StreamConnection> subscriber;
   Zel::MemoryTransport* pubTransport;
   Zel::MemoryTransport* subTransport;
   Zel::Ptr<Zel::Dir> mounts;
   std::shared_ptr<std::vector<Zel::U8>> written;

private:
   std::size_t seen_ = 0;
};

}  // namespace hwtest
