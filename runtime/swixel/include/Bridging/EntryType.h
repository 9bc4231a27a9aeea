// Bridging::EntryType: how a MAC address came to be in the address table.
//
// One value per kind of address that the general status counts (learned, configured, peer,
// remote; dynamic, secure, static), plus 0 for unknown. The enumeration is 32 bits wide and open:
// a number that has no name here (sent by a newer peer, say) is kept as that number, prints as
// that number and reads back as it, so no value is lost in transit. The text form is the name in
// quotes ('learnedDynamic') or, for a number without a name, the bare decimal number. In the
// attribute log it is the log's 32-bit int; read it back with In::nextU32() and
// EntryTypeInstance().
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

namespace Zel::NboAttrLog {
class Out;
}  // namespace Zel::NboAttrLog

namespace Zel {
class ZelType;
}

namespace Bridging {

enum class EntryType : Zel::U32 {
   unknown = 0,
   learnedDynamic = 1,
   learnedSecure = 2,
   configuredDynamic = 3,
   configuredSecure = 4,
   configuredStatic = 5,
   peerDynamic = 6,
   peerStatic = 7,
   peerSecure = 8,
   learnedRemote = 9,
   configuredRemote = 10,
   receivedRemote = 11,
   peerLearnedRemote = 12,
   peerConfiguredRemote = 13,
   peerReceivedRemote = 14,
};

// The highest value that has a name.
constexpr Zel::U32 entryTypeMaxNamed = 14;

// Any number is an entry type; this is how one read from an attribute log becomes one.
// The descriptor of the type, registered as "Bridging::EntryType".
Zel::ZelType* _fwkType_EntryType();

constexpr EntryType EntryTypeInstance(Zel::U32 v) noexcept { return static_cast<EntryType>(v); }

constexpr Zel::U32 hash(EntryType t) noexcept { return static_cast<Zel::U32>(t); }

// Writes the value with the log's int encoder, so a scoped enumeration needs no cast at the
// call site.
Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, EntryType t);
Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, EntryType t);

// The name of a value ("learnedDynamic"), or null for a number that has none.
char const* entryTypeName(EntryType t) noexcept;

Zel::String8 valueToStrep(EntryType const& t);

// Reads a name, quoted or bare, or a decimal number (whitespace before it is skipped). An
// unknown name, a number beyond 32 bits or anything else raises a RangeException and leaves
// `it` alone.
EntryType sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                          EntryType*);

}  // namespace Bridging
