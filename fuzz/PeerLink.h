// hwfuzz::PeerLink: a streaming connection under test, with its peer played by a fuzz target.
//
// The connection is real (Zel::StreamConnection over an in-memory transport); the target holds
// the other end, writes the peer's bytes into it and keeps every byte the connection writes back.
// The rule: the link only moves when the target steps it (send, settle, hangUp), so what happens
// depends on the input alone. A connection that never comes to rest breaks an invariant.
#pragma once

#include <Zel/ByteTransport.h>
#include <Zel/StreamConnection.h>
#include <Zel/Types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace hwfuzz {

class PeerLink {
public:
   PeerLink(Zel::NboAttrLog::Demuxer::Role role, Zel::StreamConnection::Options const& options);
   ~PeerLink();
   PeerLink(PeerLink const&) = delete;
   PeerLink& operator=(PeerLink const&) = delete;

   Zel::StreamConnection& connection() const { return *connection_; }
   Zel::NboAttrLog::Demuxer& demuxer() const { return *connection_->demuxer(); }

   // Hands the bytes to the connection as its peer, stepping it while the transport is full;
   // then lets it settle.
   void send(std::span<Zel::U8 const> bytes);
   // Hands the bytes over and lets the connection read them (and so handle every message they
   // complete), without running its flow-outs or flushing: the cheap way to feed it a frame.
   void deliver(std::span<Zel::U8 const> bytes);
   // One step of the connection, taking what it wrote; whether anything moved.
   bool step();
   // Steps until nothing moves.
   void settle();
   // The peer goes: the connection reads what is left, then closes.
   void hangUp();
   // Lets the connection go (its demuxer tears down); only the bytes it wrote stay.
   void release();

   // Every byte the connection wrote, from its preamble on.
   std::vector<Zel::U8> const& written() const { return written_; }
   // Bytes written since the last call.
   std::span<Zel::U8 const> takeNew();

private:
   std::unique_ptr<Zel::MemoryTransport> peer_;
   Zel::Ptr<Zel::StreamConnection> connection_;
   std::vector<Zel::U8> written_;
   std::size_t taken_ = 0;
};

// The pieces a peer's stream falls into, a frame at a time: the preamble (its first 8 bytes),
// then each frame as its length prefix says, and whatever cannot be a whole frame (a length out
// of range or past the end) as one last piece.
std::vector<std::span<Zel::U8 const>> framePieces(std::span<Zel::U8 const> stream);

// What a piece of a peer's stream is, for a report: the frame's entity, attribute and aux code,
// and in parentheses what kind of message that makes ("(a query)", "(an announcement)",
// "(a sync mode)", "(a transaction marker)"), or what else the piece is.
std::string pieceText(std::span<Zel::U8 const> piece);

// Why `stream`, what one side of a connection wrote from its first byte, is not a well-formed
// attribute log; empty when it is. Checked independently of the runtime's reader: the preamble,
// frame lengths, the header's flags, the payload's tokens, a scalar's length, and that nothing
// is sent as a query (an answer is never one, and nothing here asks).
std::string wireShapeFault(std::span<Zel::U8 const> stream);

}  // namespace hwfuzz
