// The connection preamble: the first bytes each side sends, so that a peer speaking another
// protocol or another version of this one is refused before any message is misread.
#include <Zel/Exception.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/NboAttrLogWire.h>

#include <algorithm>
#include <cstring>

#include <Zel/BigEndian.h>

namespace Zel::NboAttrLog {

void Out::preambleIs() {
   if (messageOpen_) {
      throwRangeException("attribute-log output: the preamble cannot go inside a message");
   }
   U8 b[preambleSize];
   std::memcpy(b, preambleMagic, sizeof preambleMagic);
   BigEndian::store<U32>(preambleVersion, b + sizeof preambleMagic);
   append(b, sizeof b);
}

bool In::preambleAccepted() {
   if (hasWindow()) {
      throwRangeException("attribute-log input: the preamble cannot be read inside a message");
   }
   U8 b[preambleSize];
   std::size_t have = std::min(bufferedBytes(), preambleSize);
   copyOut(head(), b, have);
   // A wrong magic is refused as soon as its first bytes are in, rather than after a wait for
   // bytes that a peer of another protocol may never send.
   std::size_t magicHave = std::min(have, sizeof preambleMagic);
   if (std::memcmp(b, preambleMagic, magicHave) != 0) {
      String8 seen;
      for (std::size_t i = 0; i < magicHave; ++i) seen += format(" %02x", b[i]);
      throwRangeException(
          String8("attribute-log input: the peer is not an attribute log (it sent") + seen + ")");
   }
   if (have < preambleSize) return false;
   U32 version = BigEndian::load<U32>(b + sizeof preambleMagic);
   if (version != preambleVersion) {
      throwRangeException(format(
          "attribute-log input: the peer speaks attribute-log version %u, this process version %u",
          version, preambleVersion));
   }
   releaseTo(head() + preambleSize);
   return true;
}

}  // namespace Zel::NboAttrLog
