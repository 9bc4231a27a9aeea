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
      pubTransport = b.get();
      auto rec = std::make_unique<RecordingTransport>(std::move(b));
      written = rec->written;
      auto subRec = std::make_unique<RecordingTransport>(std::move(a));
      subWritten = subRec->written;
      subscriber = Zel::StreamConnection::connectionIs(
          std::move(subRec), Zel::NboAttrLog::Demuxer::roleConnecting, sub);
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
      publisher->flush();
      std::vector<Zel::U8> bytes(written->begin() + static_cast<std::ptrdiff_t>(seen_),
                                 written->end());
      bool const first = seen_ == 0;
      seen_ = written->size();
      return decode(bytes, first);
   }
   std::vector<std::string> wireText() { return describe(wire()); }
   // What the subscriber wrote (after its preamble), all of it.
   std::vector<Msg> subscriberWire() const { return decode(*subWritten, true); }

   // Writes a message of our own making on `out`, as a peer would.
   template <class Body>
   static void inject(Zel::NboAttrLog::Out* out, Zel::EntityId eid, Zel::AttributeId attr,
                      bool variableLength, Zel::U32 payloadLength, Body const& body,
                      Zel::U32 auxCode = 0) {
      Zel::NboAttrLog::MsgHeader h;
      h.entityId = eid;
      h.attrId = attr;
      h.variableLength = variableLength;
      h.payloadLength = payloadLength;
      h.auxCode = auxCode;
      Zel::NboAttrLog::Out::Frame frame(out, h);
      Zel::Ptr<Zel::NboAttrLog::Out> o(out);
      o << Zel::NboAttrLog::Out::tokenBegin;
      body(o);
      o << Zel::NboAttrLog::Out::tokenEnd;
   }
   static void injectMarker(Zel::NboAttrLog::Out* out, Zel::EntityId eid, Zel::AttributeId attr,
                            Zel::U8 type) {
      inject(out, eid, Zel::NboAttrLog::transactionMarkerAttrId, true, 0,
             [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
                o << attr;
                o << type;
                o << Zel::U32{0};
             });
   }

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
   std::shared_ptr<std::vector<Zel::U8>> subWritten;

private:
   std::size_t seen_ = 0;
};

}  // namespace hwtest
