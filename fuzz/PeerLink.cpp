/*
 * Plays the remote end of a streaming connection over an in-memory transport pair, and takes apart
 * the byte streams such a link carries. Input goes in through the peer's end; a step runs the
 * connection once, then gathers its output into one growing buffer, whose unread tail is handed
 * out on request. Settling repeats steps until nothing moves, with a cap that turns endless motion
 * into a broken invariant. The free functions keep no state: they split a stream into frames,
 * describe a frame and check a stream's form.
 */
#include "PeerLink.h"

#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogWire.h>

#include <cstdio>
#include <string>

#include "Invariant.h"

namespace hwfuzz {

namespace {

// More than any input and any reply: the peer's end never holds the connection back.
constexpr std::size_t transportCapacity = 4u << 20;
// A connection that is still moving after this many steps with no new input is spinning.
constexpr int maxSettleSteps = 200000;

// Reads four bytes, most significant first, so the caller must have checked that they exist: 00 00
// 01 02 gives 258. Each byte is widened before its shift, because a plain U8 would become a signed
// int and a top byte of 0x80 or more would reach its sign bit.
Zel::U32 be32(Zel::U8 const* p) {
   return Zel::U32{p[0]} << 24 | Zel::U32{p[1]} << 16 | Zel::U32{p[2]} << 8 | Zel::U32{p[3]};
}

}  // namespace

PeerLink::PeerLink(Zel::NboAttrLog::Demuxer::Role role,
                   Zel::StreamConnection::Options const& options) {
   auto [mine, theirs] = Zel::MemoryTransport::pairIs(transportCapacity);
   peer_ = std::move(mine);
   connection_ = Zel::StreamConnection::connectionIs(std::move(theirs), role, options);
}

PeerLink::~PeerLink() = default;

void PeerLink::send(std::span<Zel::U8 const> bytes) {
   // Counts, over the whole call, the rounds in which no byte was accepted and the step moved
   // nothing. Two are let pass; the third is reported.
   int stalled = 0;
   while (!bytes.empty()) {
      Zel::ByteTransport::Io const io = peer_->writeSome(bytes);
      bytes = bytes.subspan(io.bytes);
      if (io.closed) break;  // the connection closed: the rest is never read
      bool const moved = step();
      if (io.bytes == 0 && !moved && ++stalled > 2) {
         broken(invariant::settles, "the connection reads nothing while input waits");
      }
   }
   settle();
}

void PeerLink::deliver(std::span<Zel::U8 const> bytes) {
   while (!bytes.empty() && connection_->isOpen()) {
      Zel::ByteTransport::Io const io = peer_->writeSome(bytes);
      bytes = bytes.subspan(io.bytes);
      if (io.closed) break;
      // Nothing is gathered here: what the connection writes in reply stays out of written_ until
      // a later step() reads the transport.
      connection_->receive();
   }
}

bool PeerLink::step() {
   // The connection goes first, so that the loop below picks up what this very step wrote and
   // counts it as movement. Once release() has dropped the connection, a step only drains the
   // transport.
   bool moved = connection_ && connection_->step();
   // Read in place at the end of what was written (a buffer on the stack would cost the
   // sanitizers its size on every step).
   for (;;) {
      std::size_t const had = written_.size();
      written_.resize(had + 4096);
      Zel::ByteTransport::Io const io = peer_->readSome(std::span(written_).subspan(had));
      // Cuts off the part of the 4096 bytes that was not filled, so written_ holds only real
      // output. A read of nothing restores the old size and ends the loop.
      written_.resize(had + io.bytes);
      if (io.bytes == 0) break;
      moved = true;
   }
   return moved;
}

void PeerLink::settle() {
   for (int i = 0; step(); ++i) {
      if (i == maxSettleSteps) {
         broken(invariant::settles,
                "still moving after " + std::to_string(maxSettleSteps) + " steps with no input");
         return;
      }
   }
}

void PeerLink::hangUp() {
   peer_->close();
   settle();
}

void PeerLink::release() {
   if (connection_ && connection_->isOpen()) connection_->close("the fuzz input is done");
   connection_ = nullptr;
}

// The span points into written_, which step() resizes, so use it before the next step, send,
// settle or hangUp. With nothing new it is empty.
std::span<Zel::U8 const> PeerLink::takeNew() {
   std::span<Zel::U8 const> const fresh(written_.data() + taken_, written_.size() - taken_);
   taken_ = written_.size();
   return fresh;
}

// The pieces are views into the stream, in order and without gaps, so joined together they give it
// back. An empty stream has no pieces, and one of 5 bytes has a single short preamble piece.
std::vector<std::span<Zel::U8 const>> framePieces(std::span<Zel::U8 const> stream) {
   std::vector<std::span<Zel::U8 const>> pieces;
   std::size_t const preamble = std::min(stream.size(), Zel::NboAttrLog::preambleSize);
   if (preamble) pieces.push_back(stream.first(preamble));
   std::span<Zel::U8 const> rest = stream.subspan(preamble);
   while (rest.size() >= Zel::NboAttrLog::framePrefixSize) {
      std::size_t const length = be32(rest.data());
      std::size_t const whole = Zel::NboAttrLog::framePrefixSize + length;
      // After a length that cannot be right there is no telling where the next frame starts, so
      // the search ends and everything left becomes the last piece.
      if (length < Zel::NboAttrLog::headerSize || length > Zel::NboAttrLog::maxFrameLength ||
          whole > rest.size()) {
         break;
      }
      pieces.push_back(rest.first(whole));
      rest = rest.subspan(whole);
   }
   if (!rest.empty()) pieces.push_back(rest);
   return pieces;
}

std::string pieceText(std::span<Zel::U8 const> p) {
   using namespace Zel::NboAttrLog;
   // The fields are read at fixed offsets, so a piece too short for prefix and header is told by
   // its size alone. The length field is not checked here: a longer piece is described as a frame
   // even if it is a cut-off tail.
   if (p.size() < framePrefixSize + headerSize)
      return "a piece of " + std::to_string(p.size()) + " bytes";
   Zel::U8 const* h = p.data() + framePrefixSize;
   Zel::U64 const eid = Zel::U64{be32(h)} << 32 | be32(h + 4);
   auto const attr = static_cast<Zel::AttributeId>(be32(h + 8));
   Zel::U32 const aux = be32(h + 17);
   char text[160];
   std::snprintf(text, sizeof text, "a frame of entity %#llx, attribute %d, aux code %u",
                 static_cast<unsigned long long>(eid), attr, aux);
   std::string s = text;
   if (aux == queryAuxCode) s += " (a query)";
   if (eid == connectionEntityId.value() && attr == announcementAttrId) s += " (an announcement)";
   if (attr == syncModeAttrId) s += " (a sync mode)";
   if (attr == transactionMarkerAttrId) s += " (a transaction marker)";
   return s;
}

std::string wireShapeFault(std::span<Zel::U8 const> s) {
   using namespace Zel::NboAttrLog;
   if (s.size() < preambleSize) return "no whole preamble";
   for (std::size_t i = 0; i < 4; ++i) {
      if (s[i] != preambleMagic[i]) return "a preamble without the magic";
   }
   if (be32(s.data() + 4) != preambleVersion) return "a preamble of another version";
   std::size_t at = preambleSize;
   while (at < s.size()) {
      char where[64];
      std::snprintf(where, sizeof where, "the frame at byte %zu: ", at);
      if (s.size() - at < framePrefixSize) return where + std::string("cut in its length");
      std::size_t const length = be32(s.data() + at);
      if (length < headerSize || length > maxFrameLength) {
         return where + std::string("a length of ") + std::to_string(length);
      }
      // Subtracting is fine because the check above left at least a prefix after `at`; a length
      // that just reaches the end of the stream passes.
      if (s.size() - at - framePrefixSize < length) return where + std::string("cut short");
      Zel::U8 const* h = s.data() + at + framePrefixSize;
      Zel::U8 const variableLength = h[12];
      Zel::U32 const payloadLength = be32(h + 13);
      Zel::U32 const auxCode = be32(h + 17);
      Zel::U8 const auxFlag = h[21];
      if (variableLength > 1 || auxFlag > 1) return where + std::string("a header flag not 0 or 1");
      if (auxCode == queryAuxCode) return where + std::string("a query");
      // The payload here counts its two token bytes while the header's payload length does not, so
      // a scalar of 4 bytes has a payload of 6. The size test comes first so that both token
      // positions lie inside the payload. For a variable-length value the two lengths are not
      // compared.
      std::size_t const payload = length - headerSize;
      if (payload < 2 || h[headerSize] != 1 || h[length - 1] != 3) {
         return where + std::string("a payload not between tokens 1 and 3");
      }
      if (!variableLength && payload != std::size_t{payloadLength} + 2) {
         return where + std::string("a scalar of ") + std::to_string(payload - 2) +
                " bytes that says " + std::to_string(payloadLength);
      }
      at += framePrefixSize + length;
   }
   return {};
}

}  // namespace hwfuzz
