// A test fixture for attribute-log encodings: one message carrying what `write` puts in it, with
// its payload bytes and an input opened on it, so a test can check the exact bytes and read
// them back.
#pragma once

#include <Zel/NboAttrLog.h>

#include <functional>
#include <vector>

namespace hwtest {

struct WireMessage {
   explicit WireMessage(std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& write) {
      namespace Log = Zel::NboAttrLog;
      auto out = Log::Out::outIs();
      out->nextHeaderIs(Log::MsgHeader{Zel::EntityId(3), 258, true, 0, 0, false});
      write(out);
      out->messageDone();
      auto bytes = out->flushableBytes();
      payload.assign(bytes.begin() + Log::framePrefixSize + Log::headerSize, bytes.end());
      in = Log::In::inIs(4096);
      in->bytesIs(bytes.data(), bytes.size());
      in->nextHeader();
   }
   std::vector<Zel::U8> payload;
   Zel::Ptr<Zel::NboAttrLog::In> in;
};

}  // namespace hwtest
