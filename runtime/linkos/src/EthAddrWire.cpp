#include <Linkos/EthAddr.h>
#include <Zel/NboAttrLog.h>
#include <Zel/ValidPtr.h>

namespace Linkos {

// One read of all six bytes, so a short message consumes none of them.
EthAddr::EthAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
   Zel::validPtr(in)->nextBytes(bytes_, length);
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, EthAddr const& a) {
   Zel::validPtr(out)->bytesIs(a.data(), EthAddr::length);
   return out;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, EthAddr const& a) {
   return out.ptr() << a;
}

}  // namespace Linkos
