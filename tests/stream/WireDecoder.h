// Test helpers for the wire: a transport that records what its connection writes, and a decoder
// that turns those bytes back into messages (header and payload values), so a test asserts what
// went on the wire.
#pragma once

#include <Hostwatch/MacEvent.h>
#include <Zel/ByteTransport.h>
#include <Zel/NboAttrLog.h>
#include <Zel/NboAttrLogMessages.h>

#include <memory>
#include <string>
#include <vector>

namespace hwtest {

// Passes everything through to `inner`, keeping a copy of every byte written.
class RecordingTransport : public Zel::ByteTransport {
public:
   explicit RecordingTransport(std::unique_ptr<Zel::ByteTransport> inner)
       : inner_(std::move(inner)) {}
   Io readSome(std::span<Zel::U8> into) override { return inner_->readSome(into); }
   Io writeSome(std::span<Zel::U8 const> from) override {
      Io io = inner_->writeSome(from);
      written->insert(written->end(), from.begin(), from.begin() + io.bytes);
      return io;
   }
   int fd() const override { return inner_->fd(); }
   bool readable() const override { return inner_->readable(); }
   bool writable() const override { return inner_->writable(); }
   void close() override { inner_->close(); }
   Zel::String8 description() const override { return inner_->description(); }
   Zel::ByteTransport& inner() { return *inner_; }

   std::shared_ptr<std::vector<Zel::U8>> written = std::make_shared<std::vector<Zel::U8>>();

private:
   std::unique_ptr<Zel::ByteTransport> inner_;
};

// One message as it went on the wire, with readers of its payload (between the tokens).
struct Msg {
   Zel::NboAttrLog::MsgHeader h;
   std::vector<Zel::U8> payload;  // without the two tokens

   Zel::AttributeId attr() const { return h.attrId; }
   Zel::U64 eid() const { return h.entityId.value(); }
   // An input positioned at the payload's first value.
   Zel::Ptr<Zel::NboAttrLog::In> reader() const;
   Zel::U32 u32() const { return reader()->nextU32(); }
   Zel::U64 u64() const { return reader()->nextU64(); }
   bool boolean() const { return reader()->nextbool(); }
   // A transaction marker: (attribute, type).
   std::pair<Zel::AttributeId, int> marker() const;
   // A macEventLog member: key, and the event when it is not a deletion.
   Zel::U32 memberKey() const { return reader()->nextU32(); }
   Hostwatch::MacEvent memberEvent() const;
   // An announcement: its type names, and its entity id.
   std::vector<std::string> announcedTypes() const;
   Zel::U64 announcedEntityId() const;
   std::string describe() const;
};

// Decodes a stream that starts with the preamble (or, with `hasPreamble` false, does not).
std::vector<Msg> decode(std::vector<Zel::U8> const& bytes, bool hasPreamble = true);
// Short text forms of the messages, for failure messages and sequence checks.
std::vector<std::string> describe(std::vector<Msg> const& msgs);

}  // namespace hwtest
