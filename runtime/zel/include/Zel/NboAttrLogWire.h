// The fixed numbers of the attribute-log wire format, shared by its writer and its reader.
//
// docs/attribute-log.md explains each of them byte by byte; a change here is a change of the
// wire and must come with a new preambleVersion.
#pragma once

#include <Zel/Types.h>

#include <cstddef>

namespace Zel::NboAttrLog {

// A connection opens with preambleMagic followed by preambleVersion as a big-endian u32.
inline constexpr U8 preambleMagic[4] = {'Z', 'E', 'L', '\n'};
inline constexpr U32 preambleVersion = 1;
inline constexpr std::size_t preambleSize = 8;

// Each message is a frame: a big-endian u32 counting the bytes that follow, then the header,
// then the payload.
inline constexpr std::size_t framePrefixSize = 4;
// entityId 8, attrId 4, variableLength 1, payloadLength 4, auxCode 4, auxFlag 1.
inline constexpr std::size_t headerSize = 22;
// The largest frame length either side accepts; a bound on what a broken peer can make us hold.
inline constexpr std::size_t maxFrameLength = 16u << 20;

// Opens a payload section. No type id begins with this byte, because a type id begins with its
// length and a type name is never empty, so a reader walking a list of type ids stops here.
inline constexpr U8 payloadSectionMarker = 0;

}  // namespace Zel::NboAttrLog
