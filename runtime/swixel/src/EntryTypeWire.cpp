#include <Bridging/EntryType.h>
#include <Zel/NboAttrLog.h>

namespace Bridging {

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, EntryType t) {
   return Zel::Ptr<Zel::NboAttrLog::Out>(out) << t;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, EntryType t) {
   // The int encoder writes the 32 bits as they are; nextU32() reads them back unsigned.
   return out << static_cast<int>(static_cast<Zel::U32>(t));
}

}  // namespace Bridging
