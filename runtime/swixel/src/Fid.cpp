/*
 * Converts a Fid to and from decimal text; the 0xffff limit keeps the narrowing to U16 lossless.
 */
#include <Bridging/Fid.h>
#include <Zel/TextInteger.h>

namespace Bridging {

Fid::Fid(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end)
    : value_(static_cast<Zel::U16>(Zel::readUnsigned(it, end, 0xffff, "forwarding database id"))) {}

Zel::String8 valueToStrep(Fid const& fid) { return Zel::valueToStrep(fid.value()); }

}  // namespace Bridging
