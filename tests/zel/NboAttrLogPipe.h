// Test helpers: move bytes from an attribute-log output to an input, as a connection's event
// loop does, and look at the bytes an output holds.
#pragma once

#include <Zel/NboAttrLog.h>

#include <vector>

namespace Zel::NboAttrLog::Testing {

inline std::vector<U8> flushable(Out const& out) {
   auto b = out.flushableBytes();
   return std::vector<U8>(b.begin(), b.end());
}

inline void pipe(Out& out, In& in) {
   auto b = out.flushableBytes();
   in.bytesIs(b.data(), b.size());
   out.consume(b.size());
}

}  // namespace Zel::NboAttrLog::Testing
