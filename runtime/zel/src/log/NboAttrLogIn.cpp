/*
 * Reads framed messages out of a ring buffer of received bytes. A frame is a big-endian length, a
 * fixed header and a payload. nextHeaderIfComplete takes a frame once all of it is buffered, lets
 * the previous message go and narrows reading to the new payload; the value readers then consume
 * that window from the front. messageDone ends the window and releases the message's bytes.
 * Malformed input is refused with a range exception.
 */
#include <Zel/Exception.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogWire.h>

#include <bit>
#include <string>

#include <Zel/BigEndian.h>

namespace Zel::NboAttrLog {

Ptr<In> In::inIs(std::size_t capacity) { return Ptr<In>(new In(capacity)); }

In::In(std::size_t capacity) : ByteConnection::In(capacity) {
   if (capacity < framePrefixSize + headerSize) {
      throwRangeException(format(
          "attribute-log input: a buffer of %zu bytes cannot hold a message header", capacity));
   }
}

In::~In() = default;

// The length counts the bytes after the prefix, header included. The caller must have checked that
// the prefix itself is buffered; it is copied out when it straddles the ring's end.
std::size_t In::frameLengthAt(Position at) const {
   U8 copy[framePrefixSize];
   U8 const* b = contiguous(at, framePrefixSize);
   if (!b) {
      copyOut(at, copy, sizeof copy);
      b = copy;
   }
   std::size_t length = BigEndian::load<U32>(b);
   if (length < headerSize) {
      throwRangeException(format(
          "attribute-log input: a frame of %zu bytes is shorter than a message header", length));
   }
   // A frame larger than the whole buffer would never become complete, and the reader would wait
   // for it without end. In a 1000-byte buffer with a 4-byte prefix, a length of 996 still fits
   // and 997 is refused.
   if (length > maxFrameLength || framePrefixSize + length > capacity()) {
      throwRangeException(format(
          "attribute-log input: a frame of %zu bytes can never fit the %zu-byte receive buffer "
          "(frames are at most %zu bytes)",
          length, capacity(), maxFrameLength));
   }
   return length;
}

// Throws, through frameLengthAt, as soon as the prefix shows an impossible length, without waiting
// for the rest of the frame.
bool In::hasCompleteMessage() const {
   Position at = nextFrameStart();
   std::size_t have = static_cast<std::size_t>(tail() - at);
   if (have < framePrefixSize) return false;
   return have - framePrefixSize >= frameLengthAt(at);
}

MsgHeader In::nextHeader() {
   MsgHeader h;
   if (!nextHeaderIfComplete(h)) {
      throwRangeException("attribute-log input: no complete message is buffered");
   }
   return h;
}

// Checks both ends of the payload before moving, so a refusal leaves the read position where it
// was. Only the opening token is consumed; the closing one stays in the window.
void In::openPayload() {
   std::size_t const n = unreadBytes();
   if (n < 2) throwRangeException("attribute-log input: a payload needs its tokens 1 and 3");
   U8 const first = byteAt(readPosition());
   U8 const last = byteAt(readPosition() + n - 1);
   if (first != Connection::Out::tokenBegin) {
      throwRangeException(
          format("attribute-log input: %u is not a transaction token here (a payload opens with 1)",
                 static_cast<unsigned>(first)));
   }
   if (last != Connection::Out::tokenEnd) {
      throwRangeException(format(
          "attribute-log input: %u is not a transaction token here (a payload closes with 3)",
          static_cast<unsigned>(last)));
   }
   readPositionIs(readPosition() + 1);
}

// Returns false while the frame is incomplete. On false, or when the length or a flag is refused,
// the previous message stays open and the result is untouched, so the call can be repeated once
// more bytes are in.
bool In::nextHeaderIfComplete(MsgHeader& result) {
   Position const at = nextFrameStart();
   std::size_t const have = static_cast<std::size_t>(tail() - at);
   if (have < framePrefixSize) return false;
   std::size_t const length = frameLengthAt(at);
   if (have - framePrefixSize < length) return false;
   // The header is read in place unless it straddles the ring's end.
   U8 copy[headerSize];
   U8 const* b = contiguous(at + framePrefixSize, headerSize);
   if (!b) {
      copyOut(at + framePrefixSize, copy, sizeof copy);
      b = copy;
   }
   MsgHeader h;
   h.entityId = EntityId(BigEndian::load<U64>(b));
   h.attrId = static_cast<AttributeId>(BigEndian::load<U32>(b + 8));
   U8 variableLength = b[12];
   h.payloadLength = BigEndian::load<U32>(b + 13);
   h.auxCode = BigEndian::load<U32>(b + 17);
   U8 auxFlag = b[21];
   // The flags are held to exactly 0 or 1, so a value such as 2 is refused rather than read as
   // true.
   if (variableLength > 1 || auxFlag > 1) {
      throwRangeException(format(
          "attribute-log input: a header flag must be 0 or 1, found variableLength %u, auxFlag %u",
          variableLength, auxFlag));
   }
   h.variableLength = variableLength == 1;
   h.auxFlag = auxFlag == 1;
   // Only now that the header is known to be good is the previous message let go.
   messageDone();
   messageStart_ = at;
   messageEnd_ = at + framePrefixSize + length;
   header_ = h;
   windowIs(at + framePrefixSize + headerSize, messageEnd_);
   result = h;
   return true;
}

// Narrows or moves the window within the open message. The prefix and header stay out of reach,
// and messageEnd_ is left alone so that messageDone can still release everything.
void In::valueWindowIs(Position begin, Position end) {
   if (!hasWindow() || begin > end || begin < messageStart_ + framePrefixSize + headerSize ||
       end > messageEnd_) {
      throwRangeException("attribute-log input: a value window outside the open message");
   }
   windowIs(begin, end);
}

void In::messageDone() {
   if (!hasWindow()) return;
   // The whole message, even when a value window was left narrowed.
   Position end = messageEnd_;
   windowDel();
   releaseTo(end);
}

Seconds In::nextSeconds() {
   U8 b[8];
   take(b, sizeof b, "a double");
   return std::bit_cast<double>(BigEndian::load<U64>(b));
}

EntityId In::nextEntityId() {
   U8 b[8];
   take(b, sizeof b, "an entity id");
   return EntityId(BigEndian::load<U64>(b));
}

void In::overwriteEntityId(Position at, EntityId id) {
   U8 b[8];
   BigEndian::store<U64>(id.value(), b);
   overwrite(at, b, sizeof b);
}

// A type id is one length byte followed by that many name bytes: a 5-byte name moves the read
// position by 6. The length is checked against the window before the name is allocated or copied.
// The value payloadSectionMarker is not a length, which is how atPayloadSection can tell the two
// apart.
TypeId In::nextTypeId() {
   need(1, "a type id");
   std::size_t length = byteAt(readPosition());
   if (length == payloadSectionMarker) {
      throwRangeException("attribute-log input: expected a type id, found a payload section");
   }
   need(1 + length, "a type id");
   std::string name(length, '\0');
   copyOut(readPosition() + 1, name.data(), length);
   TypeId id{String8(std::move(name))};
   readPositionIs(readPosition() + 1 + length);
   return id;
}

Connection::Out::TransactToken In::nextToken() {
   need(1, "a transaction token");
   U8 b = byteAt(readPosition());
   if (b != Connection::Out::tokenBegin && b != Connection::Out::tokenEnd) {
      throwRangeException(
          format("attribute-log input: %u is not a transaction token", static_cast<unsigned>(b)));
   }
   readPositionIs(readPosition() + 1);
   return static_cast<Connection::Out::TransactToken>(b);
}

bool In::atPayloadSection() const {
   return unreadBytes() > 0 && byteAt(readPosition()) == payloadSectionMarker;
}

// Always throws. The closing token is not counted as unread: with 4 bytes left the text says 3,
// and with one or none it reports the end token missing.
void In::zelRefusePayloadEnd() const {
   std::size_t const left = unreadBytes();
   if (left <= 1) throwRangeException("attribute-log input: the message has no end token");
   throwRangeException(
       format("attribute-log input: %zu bytes of the message were left unread", left - 1));
}

// Both bytes are looked at before either is consumed, so a refused marker or section leaves the
// read position unchanged.
PayloadSection In::nextPayloadSection() {
   need(2, "a payload section");
   U8 marker = byteAt(readPosition());
   U8 section = byteAt(readPosition() + 1);
   if (marker != payloadSectionMarker) {
      throwRangeException(format("attribute-log input: expected a payload section, found byte %u",
                                 static_cast<unsigned>(marker)));
   }
   if (section != payloadSectionTypeIds && section != payloadSectionConstructorArgs &&
       section != payloadSectionEntityId) {
      throwRangeException(format("attribute-log input: %u is not a payload section",
                                 static_cast<unsigned>(section)));
   }
   readPositionIs(readPosition() + 2);
   return static_cast<PayloadSection>(section);
}

}  // namespace Zel::NboAttrLog
