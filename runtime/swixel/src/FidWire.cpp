/*
 * Writes a Fid to the attribute log as its U16 value, from a raw pointer or a Ptr.
 */
#include <Bridging/Fid.h>
#include <Zel/NboAttrLog.h>

namespace Bridging {

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, Fid fid) {
   return Zel::Ptr<Zel::NboAttrLog::Out>(out) << fid.value();
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, Fid fid) {
   return out << fid.value();
}

}  // namespace Bridging
