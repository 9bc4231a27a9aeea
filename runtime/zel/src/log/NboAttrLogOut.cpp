/*
 * Writes framed messages into the output buffer, either whole with messageIs or piece by piece. A
 * piecewise message starts with nextHeaderIs, which holds its bytes back from flushing, takes
 * values through the stream operators, and ends with the end token or messageDone, when the real
 * length is patched in and the hold dropped. messageAbort cuts the unfinished frame off again. One
 * message can be open at a time.
 */
#include <Zel/Exception.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/NboAttrLogWire.h>
#include <Zel/ValidPtr.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <Zel/BigEndian.h>

namespace Zel::NboAttrLog {

Ptr<Out> Out::outIs(std::size_t capacity) { return outIs(capacity, capacity); }

Ptr<Out> Out::outIs(std::size_t capacity, std::size_t headroom) {
   return Ptr<Out>(new Out(capacity, headroom));
}

// The inner min keeps the subtraction from wrapping when the headroom is smaller than the prefix:
// the limit is then 0 and the constructor refuses it. With a 4-byte prefix, a headroom of 100
// allows messages of at most 96 bytes, or maxFrameLength if that is less.
Out::Out(std::size_t capacity, std::size_t headroom)
    : Connection::Out(capacity, headroom),
      maxMessageLength_(std::min(maxFrameLength, headroom - std::min(headroom, framePrefixSize))) {
   if (maxMessageLength_ < headerSize) {
      throwRangeException(
          format("attribute-log output: a headroom of %zu bytes cannot hold a message header (%zu)",
                 headroom, framePrefixSize + headerSize));
   }
}

Out::~Out() = default;

namespace {

// The frame prefix (`length`, the bytes after it) and the header, at `b`.
void encodeFrameStart(MsgHeader const& h, U32 length, U8* b) {
   U8* p = b;
   BigEndian::store<U32>(length, p);
   p += 4;
   BigEndian::store<U64>(h.entityId.value(), p);
   p += 8;
   BigEndian::store<U32>(static_cast<U32>(h.attrId), p);
   p += 4;
   *p++ = h.variableLength ? 1 : 0;
   BigEndian::store<U32>(h.payloadLength, p);
   p += 4;
   BigEndian::store<U32>(h.auxCode, p);
   p += 4;
   *p++ = h.auxFlag ? 1 : 0;
}

}  // namespace

void Out::nextHeaderIs(MsgHeader const& h) {
   if (messageOpen_) {
      throwRangeException(
          "attribute-log output: a header started while a message is open; end the message or "
          "abort it first");
   }
   U8 b[framePrefixSize + headerSize];
   encodeFrameStart(h, headerSize, b);  // the length is patched when the message closes
   // The start is taken before the append and the message is marked open after it, so an append
   // that throws for lack of room leaves no message open.
   Offset start = endOffset();
   append(b, sizeof b);
   frameStart_ = start;
   holdIs(start);
   messageOpen_ = true;
   ++messagesStarted_;
   section_ = 0;
}

// Needs no hold and no patch, because the length is known up front: a 22-byte header and 10
// payload bytes give a length of 32.
void Out::messageIs(MsgHeader const& h, void const* payload, std::size_t n) {
   if (messageOpen_) {
      throwRangeException(
          "attribute-log output: a message written whole while another is open; end the message "
          "or abort it first");
   }
   if (n > maxMessageLength_ - headerSize) {
      throwRangeException(
          format("attribute-log output: a message would grow past %zu bytes", maxMessageLength_));
   }
   // One append for the common small message; a larger one checks the whole before its parts.
   U8 b[framePrefixSize + headerSize + 32];
   encodeFrameStart(h, static_cast<U32>(headerSize + n), b);
   if (n <= 32) {
      if (n) std::memcpy(b + framePrefixSize + headerSize, payload, n);
      append(b, framePrefixSize + headerSize + n);
   } else {
      // Without this, the header could go in and the payload be refused, and the peer would take
      // whatever follows for the missing payload.
      checkBufferRoomFor(framePrefixSize + headerSize + n);
      append(b, framePrefixSize + headerSize);
      append(payload, n);
   }
   ++messagesStarted_;
}

void Out::messageDone() {
   if (messageOpen_) frameClose();
}

void Out::messageAbort() {
   if (!messageOpen_) return;
   // The hold must still be in place here: truncate does not cut into flushable bytes, and without
   // the hold the unfinished frame would count as flushable.
   truncate(frameStart_);
   holdDel();
   messageOpen_ = false;
   section_ = 0;
}

// The prefix is patched while the frame is still held, so its placeholder length can't be flushed.
// A frame of 36 bytes with a 4-byte prefix gets a length of 32.
void Out::frameClose() {
   U8 b[framePrefixSize];
   BigEndian::store<U32>(static_cast<U32>(endOffset() - frameStart_ - framePrefixSize), b);
   patch(frameStart_, b, sizeof b);
   holdDel();
   messageOpen_ = false;
}

void Out::checkRoomFor(std::size_t n) const {
   if (!messageOpen_) {
      throwRangeException("attribute-log output: a value written with no message open");
   }
   // The header counts towards the limit and the prefix does not. Comparing with what is left,
   // rather than adding n, avoids overflow for a huge n.
   std::size_t frame = static_cast<std::size_t>(endOffset() - frameStart_) - framePrefixSize;
   // A message that can never fit this output is refused as such, whatever the buffer holds.
   if (n > maxMessageLength_ - frame) {
      throwRangeException(
          format("attribute-log output: a message would grow past %zu bytes", maxMessageLength_));
   }
   checkBufferRoomFor(n);
}

void Out::bytesIs(void const* bytes, std::size_t n) {
   checkRoomFor(n);
   append(bytes, n);
}

// The end token also closes the message, so nothing can be added after it and messageDone then has
// nothing to do.
void Out::tokenIs(TransactToken token) {
   if (token != tokenBegin && token != tokenEnd) {
      throwRangeException(format("attribute-log output: %u is not a transaction token",
                                 static_cast<unsigned>(token)));
   }
   checkRoomFor(1);
   append(static_cast<U8>(token));
   if (token == tokenEnd) frameClose();
}

void Out::currentPayloadSectionIs(PayloadSection section) {
   if (section != payloadSectionTypeIds && section != payloadSectionConstructorArgs &&
       section != payloadSectionEntityId) {
      throwRangeException(format("attribute-log output: %u is not a payload section",
                                 static_cast<unsigned>(section)));
   }
   U8 b[2] = {payloadSectionMarker, static_cast<U8>(section)};
   bytesIs(b, sizeof b);
   section_ = section;
}

Out::Frame::Frame(Out* out, MsgHeader const& header) : out_(validPtr(out)) {
   out_->nextHeaderIs(header);
   message_ = out_->messagesStarted_;
}

// Aborts a message left open, as when an exception unwinds the writer. The count is compared so
// that a message started later on the same output is not cut off by this frame.
Out::Frame::~Frame() {
   if (out_->messageOpen_ && out_->messagesStarted_ == message_) out_->messageAbort();
}

namespace {

template <class T>
Out* number(Out* out, T v) {
   U8 b[sizeof(T)];
   BigEndian::store<T>(v, b);
   validPtr(out)->bytesIs(b, sizeof b);
   return out;
}

}  // namespace

Out* operator<<(Out* out, Connection::Out::TransactToken token) {
   validPtr(out)->tokenIs(token);
   return out;
}

Out* operator<<(Ptr<Out> const& out, bool v) { return number<U8>(out.ptr(), v ? 1 : 0); }
Out* operator<<(Ptr<Out> const& out, U8 v) { return number<U8>(out.ptr(), v); }
Out* operator<<(Ptr<Out> const& out, U16 v) { return number<U16>(out.ptr(), v); }
Out* operator<<(Ptr<Out> const& out, unsigned int v) { return number<U32>(out.ptr(), v); }
// Negative numbers travel as two's complement: -1 is sent as ff ff ff ff.
Out* operator<<(Ptr<Out> const& out, int v) { return number<U32>(out.ptr(), static_cast<U32>(v)); }
Out* operator<<(Ptr<Out> const& out, unsigned long long const& v) {
   return number<U64>(out.ptr(), v);
}
Out* operator<<(Ptr<Out> const& out, double const& v) {
   return number<U64>(out.ptr(), std::bit_cast<U64>(v));
}
// Without this overload a C string would convert to bool and be sent as a single byte.
Out* operator<<(Ptr<Out> const& out, char const* v) {
   return validPtr(out) << String8(validPtr(v));
}

Out* operator<<(Out* out, String8 const& v) {
   // Room for the length and the text is checked together, so a string is never left half written.
   // "abc" needs 7 bytes.
   validPtr(out)->checkRoomFor(4 + v.size());
   U8 b[4];
   BigEndian::store<U32>(static_cast<U32>(v.size()), b);
   out->bytesIs(b, sizeof b);
   out->bytesIs(v.data(), v.size());
   return out;
}

// Sent as one length byte and the name without a terminator, the form In::nextTypeId reads.
Out* operator<<(Out* out, TypeId const& v) {
   validPtr(out);
   U8 b[1 + TypeId::maxNameLength];
   b[0] = static_cast<U8>(v.name().size());
   std::memcpy(b + 1, v.name().data(), v.name().size());
   out->bytesIs(b, 1 + v.name().size());
   return out;
}

Out* operator<<(Out* out, EntityId v) { return number<U64>(out, v.value()); }

}  // namespace Zel::NboAttrLog
