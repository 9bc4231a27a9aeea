/*
 * Turns recorded wire bytes back into messages and messages into short text. decode() walks the
 * bytes frame by frame, strips the begin and end tokens and keeps each header with its bare
 * payload. The payload readers go the other way first: reader() frames the payload again as a
 * one-message input, and values are pulled off it in wire order. Each reader() call starts at the
 * first value, so the readers share no position and may run in any order.
 */
#include "WireDecoder.h"

#include <sstream>

namespace hwtest {

namespace Log = Zel::NboAttrLog;

Zel::Ptr<Log::In> Msg::reader() const {
   // Rebuilt as a frame of its own, so the readers see exactly this payload.
   auto out = Log::Out::outIs(1 << 20);
   {
      Log::Out::Frame frame(out.ptr(), h);
      out << Log::Out::tokenBegin;
      out->bytesIs(payload.data(), payload.size());
      out << Log::Out::tokenEnd;
   }
   // The inner scope has ended the Frame by now, so the bytes taken are those of a finished
   // message.
   auto bytes = out->flushableBytes();
   auto in = Log::In::inIs(1 << 20);
   in->bytesIs(bytes.data(), bytes.size());
   in->nextHeader();
   in->nextToken();
   return in;
}

std::pair<Zel::AttributeId, int> Msg::marker() const {
   auto in = reader();
   Zel::AttributeId id = in->nextint();
   int type = in->nextU8();
   return {id, type};
}

Hostwatch::MacEvent Msg::memberEvent() const {
   auto in = reader();
   // The member's key comes before the event on the wire and has to be consumed first.
   in->nextU32();
   return Hostwatch::MacEvent(in.ptr(), Zel::StreamBogon::streamBogon);
}

std::vector<std::string> Msg::announcedTypes() const {
   auto in = reader();
   std::vector<std::string> names;
   in->nextPayloadSection();
   while (!in->atPayloadSection()) names.push_back(in->nextTypeId().name().stdString());
   return names;
}

Zel::U64 Msg::announcedEntityId() const {
   // The entity id is the payload's last eight bytes.
   Zel::U64 v = 0;
   // Big-endian, so a tail of 00 00 00 00 00 00 01 02 gives 0x102. The payload must hold at least
   // eight bytes.
   for (std::size_t i = payload.size() - 8; i < payload.size(); ++i) v = (v << 8) | payload[i];
   return v;
}

std::string Msg::describe() const {
   std::ostringstream s;
   if (h.attrId == Log::transactionMarkerAttrId) {
      auto [id, type] = marker();
      char const* names[] = {"begin", "abort", "end"};
      // The marker type is the index, so it must be 0, 1 or 2.
      s << names[type] << "(" << id << ")";
   } else if (h.attrId == Log::announcementAttrId) {
      s << "announce(" << announcedTypes().front() << ")";
   } else if (h.attrId == Log::withdrawalAttrId) {
      s << "withdraw(" << reader()->nextEntityId().value() << ")";
   } else if (h.attrId == Log::refusalNoticeAttrId) {
      s << "refused(" << reader()->nextString() << ")";
   } else if (h.attrId == Log::closingNoticeAttrId) {
      s << "closing(" << reader()->nextString() << ")";
   } else if (h.attrId == 276) {
      s << "276[" << memberKey() << "]";
   } else if (h.attrId == -276) {
      s << "-276[" << memberKey() << "]";
   } else if (!h.variableLength && h.payloadLength == 4) {
      // Reading by size applies to fixed-length messages alone, giving text such as "258=9"; a
      // variable-length message not named above shows just its byte count.
      s << h.attrId << "=" << u32();
   } else if (!h.variableLength && h.payloadLength == 8) {
      s << h.attrId << "=" << u64();
   } else if (!h.variableLength && h.payloadLength == 1) {
      s << h.attrId << "=" << (boolean() ? "true" : "false");
   } else {
      s << h.attrId << "(" << payload.size() << " bytes)";
   }
   return s.str();
}

std::vector<Msg> decode(std::vector<Zel::U8> const& bytes, bool hasPreamble) {
   auto in = Log::In::inIs(bytes.size() + 64);
   in->bytesIs(bytes.data(), bytes.size());
   if (hasPreamble && !in->preambleAccepted()) throw std::runtime_error("no preamble");
   std::vector<Msg> msgs;
   while (in->hasCompleteMessage()) {
      Msg m;
      m.h = in->nextHeader();
      if (in->nextToken() != Log::Out::tokenBegin) throw std::runtime_error("no token 1");
      std::size_t n = in->unreadBytes();
      // Keeps n - 1 below from wrapping around. The unread bytes include the end token, so 5
      // unread bytes mean a 4-byte payload.
      if (n == 0) throw std::runtime_error("no token 3");
      m.payload.resize(n - 1);
      in->nextBytes(m.payload.data(), n - 1);
      if (in->nextToken() != Log::Out::tokenEnd) throw std::runtime_error("no token 3");
      msgs.push_back(std::move(m));
   }
   // Finishes with the last message before counting, so that what is still buffered can only be an
   // incomplete frame.
   in->messageDone();
   if (in->bufferedBytes() != 0) throw std::runtime_error("a partial frame at the end");
   return msgs;
}

std::vector<std::string> describe(std::vector<Msg> const& msgs) {
   std::vector<std::string> out;
   for (auto const& m : msgs) out.push_back(m.describe());
   return out;
}

}  // namespace hwtest
