// Zel::NboAttrLog::In: reads attribute-log messages out of a connection's receive buffer.
//
// A demuxer feeds bytes in, and while hasCompleteMessage() is true takes nextHeader(), which
// opens the next whole message as the readers' window, routes it, and lets the addressed adapter
// read the payload. The rule for callers: readers only see the message that nextHeader()
// opened; whatever the adapter leaves unread is skipped by messageDone() or the next
// nextHeader(). Readers throw a Zel::RangeException on a short or malformed value and do not
// move on, so a failed read consumes nothing. A frame whose length can never fit (larger than
// maxFrameLength or than the buffer) makes hasCompleteMessage() throw, since waiting for more
// bytes would wait forever: the connection must be dropped.
#pragma once

#include <Zel/ByteConnectionIn.h>
#include <Zel/ConnectionOut.h>
#include <Zel/EntityId.h>
#include <Zel/MsgHeader.h>
#include <Zel/Ptr.h>
#include <Zel/TypeId.h>
#include <Zel/Types.h>

#include <cstddef>

namespace Zel::NboAttrLog {

class In : public ByteConnection::In {
public:
   // The capacity bounds the largest message this input can receive.
   static Ptr<In> inIs(std::size_t capacity);

   // Whether a whole message is buffered after the one open now (if any).
   bool hasCompleteMessage() const;
   // Skips the rest of the open message, if any, and opens the next complete one. Throws when
   // none is complete or its header is malformed, changing nothing.
   MsgHeader nextHeader();
   // The same in one go for a reader that loops over what has arrived: false when no whole
   // message follows, else the header of the message it opened.
   bool nextHeaderIfComplete(MsgHeader& header);
   // Checks that the open message's payload opens with token 1 and closes with token 3, and
   // moves past the opening token. Throws a RangeException, consuming nothing, otherwise.
   void openPayload();
   // Skips what is left of the open message and frees its bytes; nothing when none is open.
   void messageDone();
   bool hasOpenMessage() const { return hasWindow(); }
   // The header of the open message.
   MsgHeader const& header() const { return header_; }
   // Where the open message's frame starts; its header and payload follow the length prefix.
   Position messageStart() const { return messageStart_; }
   // Where the open message ends (one past its closing token).
   Position messageEnd() const { return messageEnd_; }
   // Narrows the readers' window to [begin, end) of the open message's payload, for a message
   // that carries several values, each read by its attribute's own reader as if it were alone.
   // Throws a RangeException, changing nothing, for a range outside the payload.
   void valueWindowIs(Position begin, Position end);

   Seconds nextSeconds();
   EntityId nextEntityId();
   TypeId nextTypeId();  // throws on a section marker: the list of type ids has ended
   Connection::Out::TransactToken nextToken();
   // Whether the next byte opens a payload section.
   bool atPayloadSection() const;
   // Throws a RangeException unless all that is left of the open message is its end token. A
   // reader calls it after a message's last value and before it acts on the values, so that a
   // message with bytes to spare is refused before anything is done with it.
   void expectPayloadEnd() const {
      if (unreadBytes() == 1 && byteAt(readPosition()) == Connection::Out::tokenEnd) return;
      zelRefusePayloadEnd();
   }
   PayloadSection nextPayloadSection();

   // Rewrites the entity id whose wire form starts at `at` (an id bound after the message
   // arrived), in place and wrapping like overwrite().
   void overwriteEntityId(Position at, EntityId id);

   // Checks and consumes the connection preamble at the start of the stream. False while not
   // all of it has arrived; throws a RangeException, consuming nothing, on a peer that sends
   // something else or speaks another version. Call it before the first nextHeader().
   bool preambleAccepted();

protected:
   explicit In(std::size_t capacity);
   ~In() override;

private:
   [[noreturn]] void zelRefusePayloadEnd() const;
   // The frame length at `at`, checked; `at` must have the whole prefix buffered.
   std::size_t frameLengthAt(Position at) const;
   // Where the next frame starts: after the open message, or at the head.
   Position nextFrameStart() const { return hasWindow() ? messageEnd_ : head(); }

   MsgHeader header_;
   Position messageStart_ = 0;
   Position messageEnd_ = 0;
};

}  // namespace Zel::NboAttrLog
