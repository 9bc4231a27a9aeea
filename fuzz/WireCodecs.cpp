// The rows of wire_values: every value codec of the attribute log (the runtime's numbers,
// strings, ids, sections and tokens; the values of Linkos, Swixel and the model), the frame and
// its header, and the preamble.
#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>
#include <Hostwatch/MacEvent.h>
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/NboAttrLogMessages.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "Invariant.h"
#include "ValueCodecs.h"

namespace hwfuzz {

namespace {

using Bytes = std::span<Zel::U8 const>;
using Zel::NboAttrLog::In;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;
namespace inv = invariant;

// The receive ring of every input; a value may be placed anywhere in it, its end included.
constexpr std::size_t ringCapacity = 4096;
// Where the payload begins in a written frame, counted from the frame's first byte.
constexpr std::size_t frameStart = Zel::NboAttrLog::framePrefixSize + Zel::NboAttrLog::headerSize;

bool sameBytes(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

// Prints at most 200 bytes, so that the report of a long value stays readable. Each byte is
// followed by a space, which is why the messages built around it go on without one of their own.
std::string hex(Bytes b) {
   std::string s;
   // Two digits, the space and the terminating zero fill this exactly.
   char two[4];
   for (std::size_t i = 0; i < b.size() && i < 200; ++i) {
      std::snprintf(two, sizeof two, "%02x ", b[i]);
      s += two;
   }
   return s + (b.size() > 200 ? "..." : "");
}

// What the output writes are whole frames: taken out of it at once, it is empty again.
Out& output() {
   // One output serves every input of the process, so whoever writes to it must also consume what
   // was written. Bytes left behind would come out in front of the next frame.
   static Zel::Ptr<Out> const out = Out::outIs(64 * 1024);
   return *out;
}

std::vector<Zel::U8> frameOf(MsgHeader const& h, Bytes payload) {
   output().messageIs(h, payload.data(), payload.size());
   Bytes const b = output().flushableBytes();
   // The span points into the output's own buffer, so the bytes are copied out before consume()
   // gives them up.
   std::vector<Zel::U8> frame(b.begin(), b.end());
   output().consume(b.size());
   return frame;
}

// A fresh input whose next byte lands 26 + 15 * `place` bytes into the ring: it took (and let
// go of) a frame of that length first.
Zel::Ptr<In> inputAt(Zel::U8 place) {
   Zel::Ptr<In> in = In::inIs(ringCapacity);
   // Place 0 gives an empty filler and a frame of 26 bytes. Place 255 gives 255 * 15 = 3825 bytes
   // of filler and a frame of 3851, so the next byte lands 245 bytes before the ring's end. The
   // largest filler frame is thus still below the capacity, and needs no check before it is
   // delivered.
   std::vector<Zel::U8> const filler(std::size_t{place} * 15, 0);
   MsgHeader h;
   h.variableLength = true;
   std::vector<Zel::U8> const frame = frameOf(h, filler);
   in->bytesIs(frame.data(), frame.size());
   in->nextHeader();
   in->messageDone();
   return in;
}

// Opens a message on `in` whose payload is `value`, so that the readers see exactly it; false
// when it cannot fit.
bool openOn(In& in, Bytes value) {
   MsgHeader h;
   h.variableLength = true;
   // The framing takes room too: a value of 100 bytes needs 126. This is tested before the input
   // is touched, so a value that does not fit leaves it as it was.
   if (frameStart + value.size() > in.freeBytes()) return false;
   std::vector<Zel::U8> const frame = frameOf(h, value);
   in.bytesIs(frame.data(), frame.size());
   in.nextHeader();
   return true;
}

// What a row supplies as lambdas. T has to be named where a row is made, since it cannot be
// deduced from a lambda through std::function.
template <class T>
using Read = std::function<T(In*)>;
template <class T>
using Write = std::function<void(Zel::Ptr<Out> const&, T const&)>;
template <class T>
using Same = std::function<bool(T const&, T const&)>;

// The payload that `write` makes of `v`.
template <class T>
std::vector<Zel::U8> written(Write<T> const& write, T const& v) {
   // The writers take a Ptr, so the shared output gets a second one here. The static in output()
   // holds on to it after this one goes.
   Zel::Ptr<Out> const out(&output());
   MsgHeader h;
   h.variableLength = true;
   out->nextHeaderIs(h);
   try {
      write(out, v);
   } catch (...) {
      // Without this, a writer that throws would leave its message open in the shared output, and
      // the next frame would start inside it.
      out->messageAbort();
      throw;
   }
   out->messageDone();
   Bytes const b = out->flushableBytes();
   // The framing is dropped, so the result compares directly with the bytes a reader consumed: a
   // value of 4 bytes is cut out of a frame of 30.
   std::vector<Zel::U8> payload(b.begin() + frameStart, b.end());
   out->consume(b.size());
   return payload;
}

// Reads the value at the place the input's first byte gives, writes it again, compares the result
// with the bytes consumed, then reads the written bytes back and compares the values. Both the
// byte and the value comparison are needed: the first catches a form that is accepted but written
// differently, the second a reader that makes something else of the same bytes.
template <class T>
void roundTrip(char const* name, Read<T> const& read, Write<T> const& write, Same<T> const& same,
               Bytes input) {
   if (input.empty()) return;
   Zel::Ptr<In> in = inputAt(input[0]);
   Bytes const value = input.subspan(1);
   if (!openOn(*in, value)) return;
   Linkos::IntfNameTable const& names = Linkos::IntfNameTable::processTable();
   // Taken once the message is open, so that the framing does not count as consumed by the value.
   // Position, names and quota are what a refused read is held to.
   auto const start = in->readPosition();
   Zel::U32 const namesBefore = names.size();
   Zel::U32 const quota = in->newNameQuota();
   // Optional, so that T needs no default constructor and the value outlives the try block.
   std::optional<T> v;
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      // A range error is the one way a reader may refuse a value; an exception of another type is
      // not caught here.
      v.emplace(read(in.ptr()));
   } catch (Zel::RangeException const& e) {
      if (in->readPosition() != start || names.size() != namesBefore ||
          in->newNameQuota() != quota) {
         broken(inv::failedReadConsumesNothing,
                std::string(name) + " refused (" + e.message().stdString() + ") having moved " +
                    std::to_string(in->readPosition() - start) + " bytes, added " +
                    std::to_string(names.size() - namesBefore) + " names");
      }
      return;
   }
   // The value may end before the input does. If a reader takes 4 of 6 bytes, `used` is 4 and the
   // last two play no part in the comparison.
   std::size_t const used = static_cast<std::size_t>(in->readPosition() - start);
   std::vector<Zel::U8> again;
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      again = written(write, *v);
   } catch (Zel::RangeException const& e) {
      // A value the reader took but the writer refuses breaks the round trip as well, so this
      // range error is reported, unlike the one above.
      broken(inv::valueRoundTrips, std::string(name) + " read from " + hex(value.first(used)) +
                                       "cannot be written: " + e.message().stdString());
      return;
   }
   if (!sameBytes(again, value.first(used))) {
      broken(inv::valueRoundTrips, std::string(name) + " read from " + hex(value.first(used)) +
                                       "is written as " + hex(again));
   }
   // The first message has to be closed before openOn can open the next one on the same input.
   in->messageDone();
   if (!openOn(*in, again)) return;
   // Not guarded by a try: these bytes equal ones that were just read without error, so a refusal
   // now is a failure and is let through.
   T const back = read(in.ptr());
   // `again` holds the one value and nothing else, so the reader must also use up the whole
   // payload.
   if (in->unreadBytes() != 0 || !same(*v, back)) {
      broken(inv::valueRoundTrips,
             std::string(name) + " written as " + hex(again) + "reads back otherwise");
   }
}

// The wire form carries a double's bits, so even a NaN must come back with the bits it had. That
// is why nanIsNan is false here and in sameEventBits.
bool sameBits(double const& a, double const& b) { return sameDouble(a, b, false); }

bool sameEventBits(Hostwatch::MacEvent const& a, Hostwatch::MacEvent const& b) {
   return sameEvent(a, b, false);
}

// Turns a codec into a table row. The closures capture by value because they run long after these
// arguments are gone; `name` is captured as a bare pointer, so it must be a string literal or live
// as long as the table. The samples are written when the seeds are asked for, not when the table
// is built.
template <class T>
ValueCodec row(char const* name, Read<T> read, Write<T> write, std::vector<T> samples,
               Same<T> same = equal<T>) {
   return ValueCodec{name, [=](Bytes input) { roundTrip<T>(name, read, write, same, input); },
                     [=] {
                        std::vector<std::vector<Zel::U8>> seeds;
                        Zel::U8 place = 0;
                        for (T const& v : samples) {
                           std::vector<Zel::U8> s = written(write, v);
                           // roundTrip takes this byte off again as the place. Three samples get
                           // the places 0, 255 and 0.
                           s.insert(s.begin(), place);
                           // Seeds both at the ring's start and across its end.
                           place = place ? 0 : 255;
                           seeds.push_back(std::move(s));
                        }
                        return seeds;
                     }};
}

// A frame: its length and header read from the input, then its payload; written back whole.
void frameRoundTrip(Bytes input) {
   if (input.empty()) return;
   Zel::Ptr<In> in = inputAt(input[0]);
   Bytes const frame = input.subspan(1);
   if (frame.size() > in->freeBytes()) return;
   in->bytesIs(frame.data(), frame.size());
   // Counted before the header is parsed, as the measure of what a refusal must leave buffered.
   std::size_t const held = in->bufferedBytes();
   MsgHeader h;
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      // A frame that is not all there yet is no refusal; the check ends here without a verdict.
      if (!in->nextHeaderIfComplete(h)) return;
   } catch (Zel::RangeException const& e) {
      // Bytes were taken if fewer are buffered now, or if a message was left open.
      if (in->bufferedBytes() != held || in->hasOpenMessage()) {
         broken(inv::failedReadConsumesNothing,
                "a frame refused (" + e.message().stdString() + ") having taken bytes");
      }
      return;
   }
   // Nothing of the payload has been read at this point, so the unread bytes are its whole length.
   std::vector<Zel::U8> payload(in->unreadBytes());
   in->nextBytes(payload.data(), payload.size());
   std::vector<Zel::U8> const again = frameOf(h, payload);
   // The input may hold more after its first frame, so the comparison covers as many bytes as were
   // written back.
   Bytes const read = frame.first(again.size());
   if (!sameBytes(again, read)) {
      broken(inv::valueRoundTrips,
             "a frame read from " + hex(read) + "is written as " + hex(again));
   }
   // `in` still has its message open and may hold further bytes, so the second read gets an input
   // of its own, at the same place in the ring.
   Zel::Ptr<In> const fresh = inputAt(input[0]);
   fresh->bytesIs(again.data(), again.size());
   MsgHeader back;
   // Here an incomplete frame is a failure, since `again` is a whole one. The payload's length is
   // enough to compare, as its bytes were covered by the comparison above.
   if (!fresh->nextHeaderIfComplete(back) || !(back == h) ||
       fresh->unreadBytes() != payload.size()) {
      broken(inv::valueRoundTrips, "a frame written as " + hex(again) + "reads back otherwise");
   }
}

// The input is the preamble itself, without a place byte, and starts at the ring's start. There
// are three outcomes, each with its rule: a refusal must keep every byte buffered; an answer of
// false is right only for an input shorter than a preamble, and must keep the bytes too; an
// accepted preamble must take its own bytes and no more.
void preambleRoundTrip(Bytes input) {
   Zel::Ptr<In> in = In::inIs(ringCapacity);
   if (input.size() > in->freeBytes()) return;
   in->bytesIs(input.data(), input.size());
   bool accepted = false;
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      accepted = in->preambleAccepted();
   } catch (Zel::RangeException const& e) {
      if (in->bufferedBytes() != input.size()) {
         broken(inv::failedReadConsumesNothing,
                "a preamble refused (" + e.message().stdString() + ") having taken bytes");
      }
      return;
   }
   if (!accepted) {
      if (input.size() >= Zel::NboAttrLog::preambleSize || in->bufferedBytes() != input.size()) {
         broken(inv::failedReadConsumesNothing, "a preamble neither taken nor refused");
      }
      return;
   }
   // A new output rather than the shared one, which is meant to hold whole frames and nothing
   // else.
   Zel::Ptr<Out> out = Out::outIs();
   out->preambleIs();
   Bytes const written = out->flushableBytes();
   // What follows the preamble must stay buffered for the frames to come: with 10 bytes after it,
   // 10 are left.
   if (!sameBytes(written, input.first(Zel::NboAttrLog::preambleSize)) ||
       in->bufferedBytes() != input.size() - written.size()) {
      broken(inv::valueRoundTrips,
             "the preamble read from " + hex(input.first(8)) + "is written as " + hex(written));
   }
}

std::vector<Zel::U8> preambleSeed() {
   Zel::Ptr<Out> out = Out::outIs();
   out->preambleIs();
   Bytes const b = out->flushableBytes();
   return std::vector<Zel::U8>(b.begin(), b.end());
}

// Puts the place in front of the frame, where frameRoundTrip looks for it.
std::vector<Zel::U8> frameSeed(Zel::U8 place, MsgHeader const& h, Bytes payload) {
   std::vector<Zel::U8> s = frameOf(h, payload);
   s.insert(s.begin(), place);
   return s;
}

// The headers differ in what they exercise: a scalar with a payload length, the same one as a
// query, and a variable-length one with a negative attribute id and both auxiliary fields set. The
// last entity id has eight different bytes, so a dropped or swapped one shows. Place 7 starts that
// frame 26 + 105 = 131 bytes into the ring.
std::vector<std::vector<Zel::U8>> frameSeeds() {
   MsgHeader scalar;
   scalar.entityId = Zel::EntityId(0x2b);
   scalar.attrId = 258;
   scalar.payloadLength = 4;
   MsgHeader query = scalar;
   query.auxCode = Zel::NboAttrLog::queryAuxCode;
   MsgHeader deletion;
   deletion.entityId = Zel::EntityId(0x0102030405060709);
   deletion.attrId = -276;
   deletion.variableLength = true;
   deletion.auxCode = 151;
   deletion.auxFlag = true;
   std::vector<Zel::U8> const value = {1, 0, 0, 0, 9, 3};
   return {frameSeed(0, scalar, value), frameSeed(255, query, value),
           frameSeed(7, deletion, std::vector<Zel::U8>{1, 0, 0, 0, 7, 3})};
}

// The order matters to stored inputs, as the first byte picks a row by its position. A row put in
// the middle shifts those after it; one added at the end keeps bytes 0 to 18 on their rows, but
// byte 19, which now wraps to "bool", would pick the new row.
std::vector<ValueCodec> makeWireCodecs() {
   using Zel::String8;
   using Zel::U16;
   using Zel::U32;
   using Zel::U64;
   using Zel::U8;
   // equal<double> would find a NaN different from itself and -0.0 the same as 0.0, so the rows
   // that hold doubles pass a bitwise comparison instead of the default.
   double const nan = std::numeric_limits<double>::quiet_NaN();
   double const inf = std::numeric_limits<double>::infinity();
   // The typed rows go through roundTrip, which reads inside an open message. "frame" and
   // "preamble" have checks of their own because they test what comes before a payload can be
   // read.
   return {
       row<bool>(
           "bool", [](In* in) { return in->nextbool(); },
           [](auto const& o, bool const& v) { o << v; }, {false, true}),
       row<U8>(
           "u8", [](In* in) { return in->nextU8(); }, [](auto const& o, U8 const& v) { o << v; },
           {0, 0xab}),
       row<U16>(
           "u16", [](In* in) { return in->nextU16(); }, [](auto const& o, U16 const& v) { o << v; },
           {0x1234, 0xffff}),
       row<U32>(
           "u32", [](In* in) { return in->nextU32(); }, [](auto const& o, U32 const& v) { o << v; },
           {9, 0xffffffffu}),
       row<int>(
           "int", [](In* in) { return in->nextint(); }, [](auto const& o, int const& v) { o << v; },
           {-2, std::numeric_limits<int>::min()}),
       row<U64>(
           "u64", [](In* in) { return in->nextU64(); }, [](auto const& o, U64 const& v) { o << v; },
           {0x0102030405060708ull, ~U64{0}}),
       row<double>(
           "double", [](In* in) { return in->nextSeconds(); },
           [](auto const& o, double const& v) { o << v; }, {1.5, -0.0, nan, -inf, 5e-324},
           sameBits),
       row<String8>(
           "string", [](In* in) { return in->nextString(); },
           [](auto const& o, String8 const& v) { o << v; },
           {String8(""), String8("sw"), String8(std::string("a\0b\xff", 4))}),
       row<Zel::TypeId>(
           "type id", [](In* in) { return in->nextTypeId(); },
           [](auto const& o, Zel::TypeId const& v) { o << v; },
           {Zel::TypeId("Hostwatch::Status"), Zel::TypeId(String8(std::string(255, 'T')))}),
       row<Zel::EntityId>(
           "entity id", [](In* in) { return in->nextEntityId(); },
           [](auto const& o, Zel::EntityId const& v) { o << v; },
           {Zel::EntityId(1), Zel::EntityId(0x0102030405060709)}),
       row<Zel::NboAttrLog::PayloadSection>(
           "payload section", [](In* in) { return in->nextPayloadSection(); },
           [](auto const& o, Zel::NboAttrLog::PayloadSection const& s) {
              // Making a section current is what writes it, so this call takes the place of the <<
              // in the other rows.
              o->currentPayloadSectionIs(s);
           },
           {Zel::NboAttrLog::payloadSectionTypeIds, Zel::NboAttrLog::payloadSectionEntityId}),
       row<Out::TransactToken>(
           "transaction token", [](In* in) { return in->nextToken(); },
           [](auto const& o, Out::TransactToken const& t) { o << t; },
           {Out::tokenBegin, Out::tokenEnd}),
       row<Linkos::EthAddr>(
           "Linkos::EthAddr",
           [](In* in) { return Linkos::EthAddr(in, Zel::StreamBogon::streamBogon); },
           [](auto const& o, Linkos::EthAddr const& a) { o << a; },
           {Linkos::EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c)}),
       row<Linkos::IntfId>(
           "Linkos::IntfId",
           [](In* in) { return Linkos::IntfId(in, Zel::StreamBogon::streamBogon); },
           [](auto const& o, Linkos::IntfId const& id) { o << id; },
           {Linkos::IntfId(), Linkos::IntfId("Ethernet1"),
            Linkos::IntfId(String8(std::string(Linkos::IntfNameTable::maxNameLength, 'e')))}),
       row<Bridging::Fid>(
           "Bridging::Fid", [](In* in) { return Bridging::Fid(in->nextU16()); },
           [](auto const& o, Bridging::Fid const& f) { o << f; },
           {Bridging::Fid(10), Bridging::Fid(65535)}),
       row<Bridging::EntryType>(
           "Bridging::EntryType", [](In* in) { return Bridging::EntryTypeInstance(in->nextU32()); },
           [](auto const& o, Bridging::EntryType const& t) { o << t; },
           {Bridging::EntryType::learnedDynamic, Bridging::EntryTypeInstance(0x80000000u)}),
       row<Hostwatch::MacEvent>(
           "Hostwatch::MacEvent",
           [](In* in) { return Hostwatch::MacEvent(in, Zel::StreamBogon::streamBogon); },
           [](auto const& o, Hostwatch::MacEvent const& e) { o << e; },
           {Hostwatch::MacEvent(), sampleEvent()}, sameEventBits),
       ValueCodec{"frame", frameRoundTrip, frameSeeds},
       ValueCodec{"preamble", preambleRoundTrip,
                  [] { return std::vector<std::vector<Zel::U8>>{preambleSeed()}; }},
   };
}

}  // namespace

std::vector<ValueCodec> const& wireCodecs() {
   // Built on the first call and kept until the process ends, so the reference handed out stays
   // valid.
   static std::vector<ValueCodec> const rows = makeWireCodecs();
   return rows;
}

}  // namespace hwfuzz
