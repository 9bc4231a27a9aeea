// The whole-state message (wholeStateAttrId): several scalars of one entity in one frame, for a
// peer that offered to take it. Writing collects the scalar messages of an adapter's flow-out run
// into it; reading checks every value of it before it applies any, each through the reader and
// the handler that its own scalar message would have gone to.
#include <Zel/BigEndian.h>
#include <Zel/EntityStreamAdapter.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>

#include <array>

namespace Zel {

namespace {

// One value: i32 id, u8 length, the value, token 3.
constexpr std::size_t valueOverhead = 4 + 1 + 1;

// What a thread's open scope has collected. A scope collects for one adapter at a time, and only
// inside a flow-out run, which never writes for another adapter meanwhile.
struct Collected {
   Entity::ZelNboAttrLogSa const* owner = nullptr;
   std::size_t count = 0;
   std::size_t length = 0;  // the payload: token 1, the count, the values, token 3
   std::array<U8, 2 + NboAttrLog::wholeStateMaxValues *
                          (valueOverhead + NboAttrLog::wholeStateMaxValueLength) + 1>
       payload;
};

Collected& collected() {
   thread_local Collected c;
   return c;
}

void storeBig(U8* at, U64 value, std::size_t n) {
   for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<U8>(value >> (8 * (n - 1 - i)));
}

}  // namespace

Entity::ZelNboAttrLogSa::WholeStateScope::WholeStateScope(ZelNboAttrLogSa* sa) : sa_(sa) {
   NboAttrLog::Demuxer* demuxer = sa->streamDemuxer();
   Collected& c = collected();
   if (!demuxer || !demuxer->peerTakesWholeState() || !sa->out_ || c.owner ||
       sa->zelFlag(collectingWholeStateBit)) {
      return;
   }
   c.owner = sa;
   c.count = 0;
   c.length = 2;
   sa->zelFlagIs(collectingWholeStateBit, true);
   collecting_ = true;
}

Entity::ZelNboAttrLogSa::WholeStateScope::~WholeStateScope() {
   if (!collecting_) return;
   sa_->zelFlagIs(collectingWholeStateBit, false);
   collected().owner = nullptr;
}

bool Entity::ZelNboAttrLogSa::WholeStateScope::done() {
   if (!collecting_) return true;
   collecting_ = false;
   sa_->zelFlagIs(collectingWholeStateBit, false);
   Collected& c = collected();
   c.owner = nullptr;
   if (c.count == 0) return true;
   U8* p = c.payload.data();
   if (c.count == 1) {
      // One value goes as the message it would have been.
      auto const id = static_cast<AttributeId>(BigEndian::load<U32>(p + 2));
      U32 const n = p[6];
      U64 value = 0;
      for (U32 i = 0; i < n; ++i) value = (value << 8) | p[7 + i];
      return sa_->zelWriteScalarNow(id, value, n);
   }
   p[0] = NboAttrLog::Out::tokenBegin;
   p[1] = static_cast<U8>(c.count);
   p[c.length++] = NboAttrLog::Out::tokenEnd;
   NboAttrLog::Out* out = sa_->out_;
   try {
      Expect expect(Exception::rangeId);
      out->messageIs(sa_->zelHeader(NboAttrLog::wholeStateAttrId, true, 0), p, c.length);
   } catch (SendBufferFullException const&) {
      return sa_->zelWriteRefused();
   }
   return true;
}

bool Entity::ZelNboAttrLogSa::zelCollectScalar(AttributeId id, U64 value, U32 length) {
   Collected& c = collected();
   if (c.owner != this || c.count == NboAttrLog::wholeStateMaxValues ||
       length > NboAttrLog::wholeStateMaxValueLength) {
      throwInternalException(
          format("attribute-log output: a whole state cannot take attribute %d", id));
   }
   U8* at = c.payload.data() + c.length;
   storeBig(at, static_cast<U32>(id), 4);
   at[4] = static_cast<U8>(length);
   storeBig(at + 5, value, length);
   at[5 + length] = NboAttrLog::Out::tokenEnd;
   c.length += valueOverhead + length;
   ++c.count;
   return true;
}

void Entity::ZelNboAttrLogSa::zelCheckWholeStateValue(AttributeId id, NboAttrLog::In*) {
   throwRangeException(format("attribute %d does not travel in a whole state", id));
}

namespace NboAttrLog {

namespace {

// Leaves the input's window over the rest of the whole message, however the reading ended, so
// that the message is skipped whole.
class WholeMessageWindow {
public:
   explicit WholeMessageWindow(In* in) : in_(in) {}
   ~WholeMessageWindow() { in_->valueWindowIs(in_->messageEnd() - 1, in_->messageEnd()); }
   WholeMessageWindow(WholeMessageWindow const&) = delete;
   WholeMessageWindow& operator=(WholeMessageWindow const&) = delete;

private:
   In* in_;
};

using Position = In::Position;

struct Value {
   AttributeId id;
   Position begin;  // the value
   Position end;    // one past its closing token
};

}  // namespace

void Demuxer::dispatchWholeState(Entity::ZelNboAttrLogSa* sa, MsgHeader const& h) {
   In* in = input();
   // Only the publisher of an entity sends its whole state; a subscriber writes change by change.
   if (!isPeerEntityId(h.entityId)) {
      throwRangeException("a whole state comes only from the entity's publisher");
   }
   if (h.auxCode != 0) throwRangeException(format("a whole state with aux code %u", h.auxCode));
   std::size_t const count = in->nextU8();
   if (count == 0) throwRangeException("a whole state of no values");
   std::array<Value, wholeStateMaxValues> values;
   for (std::size_t i = 0; i < count; ++i) {
      AttributeId const id = in->nextint();
      if (i > 0 && id <= values[i - 1].id) {
         throwRangeException(
             format("a whole state lists attribute %d after %d", id, values[i - 1].id));
      }
      std::size_t const n = in->nextU8();
      // The value, its token and at least the message's closing token.
      if (n > wholeStateMaxValueLength || in->unreadBytes() < n + 2) {
         throwRangeException(format("a whole state's value of attribute %d (%zu bytes) runs past "
                                    "the message",
                                    id, n));
      }
      Position const begin = in->readPosition();
      in->readPositionIs(begin + n);
      if (in->nextToken() != Out::tokenEnd) {
         throwRangeException(format("a whole state's value of attribute %d is not closed", id));
      }
      values[i] = {id, begin, begin + n + 1};
   }
   in->expectPayloadEnd();
   WholeMessageWindow rest(in);
   // Every value is checked before any is applied: a message that lies anywhere changes nothing.
   for (std::size_t i = 0; i < count; ++i) {
      in->valueWindowIs(values[i].begin, values[i].end);
      sa->zelCheckWholeStateValue(values[i].id, in);
   }
   for (std::size_t i = 0; i < count; ++i) {
      // A handler's observer may have closed the connection or unbound the entity: what is left
      // would have been refused as messages of their own.
      if (state_ == stateClosed || reactor(h.entityId) != sa) return;
      in->valueWindowIs(values[i].begin, values[i].end);
      sa->handleAttrDeserialization(values[i].id, StreamAdapter::deserializationApply, 1, nullptr);
   }
}

}  // namespace NboAttrLog

}  // namespace Zel
