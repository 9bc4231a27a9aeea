// Zel::StreamBogon: the tag that marks a constructor reading its value from an attribute log.
//
// A value type that can travel in the log has a constructor `T(Zel::NboAttrLog::In*,
// Zel::StreamBogon)`; the tag keeps that constructor apart from any other taking a pointer, so it
// is only chosen when a caller means "decode one T from this input here".
#pragma once

namespace Zel {

enum class StreamBogon { streamBogon };

}  // namespace Zel
