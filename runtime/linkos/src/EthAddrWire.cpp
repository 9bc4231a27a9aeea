#include <Linkos/EthAddr.h>
#include <Zel/NboAttrLog.h>

namespace Linkos {

EthAddr::EthAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon) { in->nextBytes(bytes_, length); }

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, EthAddr const& a) {
   out->bytesIs(a.data(), EthAddr::length);
   return out;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, EthAddr const& a) {
   return out.ptr() << a;
}

}  // namespace Linkos
