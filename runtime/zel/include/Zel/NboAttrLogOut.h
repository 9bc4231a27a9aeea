// Zel::NboAttrLog::Out: writes attribute-log messages, in network byte order, into the send
// buffer of a connection.
//
// A message starts with nextHeaderIs(); its payload follows through the operator<< encoders
// below, opened by tokenBegin and closed by tokenEnd. Closing the payload (or messageDone(), for
// the few messages without tokens) fixes the frame's length and makes the message flushable. The
// rule for callers: a message goes out whole or not at all. Write each one inside a Frame: when
// an encoder refuses a value halfway (a full buffer, a value too long), the exception leaves the
// scope and the Frame drops the half-written message, so the peer never sees it. Starting a
// header while a message is open is refused, never a silent close. A value written while no
// message is open is a programming error, refused with a RangeException before any byte is
// written, as is a frame longer than maxMessageLength().
//
// Every encoder takes the output as a Ptr and returns the plain pointer. Values of class or
// enumeration type (tokens, strings, ids) also have a plain-pointer form, so a chain goes on
// through them: `out << tokenEnd` after `out << key << entityId`. A number cannot follow a
// plain pointer in C++ (no operator may take a pointer and a number), so numbers are written
// through the Ptr, one statement each: `out << tokenBegin; out << value; out << tokenEnd;`.
// A type library adds the plain-pointer form for its own class; the forwarding template below
// gives it the Ptr form. A null output is refused with "null ValidPtr" (Zel/ValidPtr.h).
#pragma once

#include <Zel/ConnectionOut.h>
#include <Zel/EntityId.h>
#include <Zel/MsgHeader.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/TypeId.h>
#include <Zel/Types.h>

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace Zel::NboAttrLog {

class Out : public Connection::Out {
public:
   class Frame;

   static constexpr std::size_t defaultCapacity = 64 * 1024;
   // The headroom is the capacity unless given; it bounds the longest frame (see
   // Connection::Out) and must hold at least a header.
   static Ptr<Out> outIs(std::size_t capacity = defaultCapacity);
   static Ptr<Out> outIs(std::size_t capacity, std::size_t headroom);

   // Starts a message. Throws, writing nothing, while a message is open, and when the buffer has
   // no room for the header (SendBufferFullException).
   void nextHeaderIs(MsgHeader const& header);
   // Closes the open message, for the few that carry no tokenEnd; nothing when none is open.
   void messageDone();
   // Drops the open message as if it had never been started; nothing when none is open.
   void messageAbort();
   // Writes a whole message at once: the header, then `payload` (tokens included). No message may
   // be open; the message is refused whole (a RangeException, or a SendBufferFullException at
   // the hard limit) or written whole.
   void messageIs(MsgHeader const& header, void const* payload, std::size_t n);
   bool hasOpenMessage() const { return messageOpen_; }
   // The longest frame length (header and payload) this output writes: maxFrameLength, or less
   // when the headroom is smaller.
   std::size_t maxMessageLength() const { return maxMessageLength_; }

   // Marks where the next section of an announcement begins.
   void currentPayloadSectionIs(PayloadSection section);
   // The section last opened in the current message; 0 before the first.
   U8 currentPayloadSection() const { return section_; }

   // tokenEnd closes the open message.
   void tokenIs(TransactToken token);

   // Raw bytes into the open message: the way in of every encoder, and of the type libraries'
   // encoders for values whose wire form is not a number (an Ethernet address).
   void bytesIs(void const* bytes, std::size_t n);

   // Throws unless n more bytes may join the open message: a RangeException with no message
   // open or past maxMessageLength(), a SendBufferFullException past the hard limit. An encoder
   // that writes a value in pieces (a length, then bytes) checks the whole first, so a refused
   // value leaves no piece.
   void checkRoomFor(std::size_t n) const;

   // Writes the connection preamble; only between messages (a connection sends it first).
   void preambleIs();

protected:
   Out(std::size_t capacity, std::size_t headroom);
   ~Out() override;

private:
   void frameClose();

   std::size_t const maxMessageLength_;
   Offset frameStart_ = 0;
   U64 messagesStarted_ = 0;  // tells a Frame whether the open message is its own
   bool messageOpen_ = false;
   U8 section_ = 0;
};

// The scope of one message: the constructor starts it (nextHeaderIs), and the destructor drops
// it (messageAbort) if it is still open then, typically because an exception is leaving the
// scope. The end token commits the message, as without a Frame; a message this Frame did not
// start is never touched.
class Out::Frame {
public:
   Frame(Out* out, MsgHeader const& header);
   ~Frame();
   Frame(Frame const&) = delete;
   Frame& operator=(Frame const&) = delete;

private:
   Out* out_;
   U64 message_;
};

// Values of class or enumeration type: the plain-pointer form, which a chain continues with.
Out* operator<<(Out* out, Connection::Out::TransactToken token);
Out* operator<<(Out* out, String8 const& v);
Out* operator<<(Out* out, TypeId const& v);
Out* operator<<(Out* out, EntityId v);

// Numbers, and the Ptr form of everything. C++ allows no operator on a plain pointer and a
// number, so a number is always written through the Ptr.
Out* operator<<(Ptr<Out> const& out, bool v);
Out* operator<<(Ptr<Out> const& out, U8 v);
Out* operator<<(Ptr<Out> const& out, U16 v);
Out* operator<<(Ptr<Out> const& out, unsigned int v);
Out* operator<<(Ptr<Out> const& out, int v);
Out* operator<<(Ptr<Out> const& out, unsigned long long const& v);
Out* operator<<(Ptr<Out> const& out, double const& v);
// A string literal must not decay to bool.
Out* operator<<(Ptr<Out> const& out, char const* v);

// clang-format 14 cannot lay out requires-clauses.
// clang-format off

// U64 is unsigned long on 64-bit hosts and unsigned long long on 32-bit ones; both travel as
// the same 8 bytes.
template <class T>
   requires(std::is_same_v<T, unsigned long> && sizeof(unsigned long) == 8)
inline Out* operator<<(Ptr<Out> const& out, T const& v) {
   return out << static_cast<unsigned long long>(v);
}

// The Ptr form of every value with a plain-pointer form: ours above, the type libraries' own.
// The output is a deduced P so that a plain pointer, which converts to a Ptr, is turned away
// before the constraint asks whether that pointer has a form of its own.
template <class P, class X>
   requires std::same_as<P, Ptr<Out>> && requires(Out* o, X const& x) {
      { o << x } -> std::same_as<Out*>;
   }
inline Out* operator<<(P const& out, X const& x) {
   return out.ptr() << x;
}

// clang-format on

}  // namespace Zel::NboAttrLog
