// Basic scalar names shared by every layer of the runtime and by the libraries built on it.
//
// Attribute ids are signed: a negated collection id announces the deletion of a member, so the
// sign carries meaning on the wire and in change dispatch.
#pragma once

#include <cstdint>

namespace Zel {

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;

using AttributeId = std::int32_t;

// A point in time or a duration, in seconds.
using Seconds = double;

}  // namespace Zel
