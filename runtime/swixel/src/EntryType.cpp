/*
 * Converts entry types to and from text. Printing and parsing share one name table:
 * entryTypeName() indexes it by value and namedValue() searches it in order, so a printed name
 * reads back as the same value. The parser picks its branch from the first character after
 * whitespace.
 */
#include <Bridging/EntryType.h>
#include <Zel/Exception.h>
#include <Zel/TextInteger.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>

#include <string_view>

namespace Bridging {

namespace {

// Indexed by the enumerator's number, so the order must follow EntryType; a list shorter than the
// array would leave null pointers for namedValue() to compare with.
constexpr char const* names[entryTypeMaxNamed + 1] = {
    "unknown",           "learnedDynamic",       "learnedSecure",      "configuredDynamic",
    "configuredSecure",  "configuredStatic",     "peerDynamic",        "peerStatic",
    "peerSecure",        "learnedRemote",        "configuredRemote",   "receivedRemote",
    "peerLearnedRemote", "peerConfiguredRemote", "peerReceivedRemote",
};

bool isNameChar(char c) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

EntryType namedValue(Zel::String8 const& name) {
   for (Zel::U32 v = 0; v <= entryTypeMaxNamed; ++v) {
      if (name.view() == names[v]) return EntryTypeInstance(v);
   }
   throw Zel::RangeException("no entry type named " + Zel::valueToStrep(name));
}

}  // namespace

char const* entryTypeName(EntryType t) noexcept {
   auto v = static_cast<Zel::U32>(t);
   return v <= entryTypeMaxNamed ? names[v] : nullptr;
}

Zel::String8 valueToStrep(EntryType const& t) {
   if (char const* name = entryTypeName(t)) return Zel::valueToStrep(Zel::String8(name));
   return Zel::valueToStrep(static_cast<Zel::U32>(t));
}

EntryType sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                          EntryType*) {
   // Parsing advances a copy, and `it` moves only after success, so an exception leaves the
   // caller's position unchanged.
   Zel::String8::IteratorConst p = it;
   Zel::skipWhitespace(p, end);
   EntryType t;
   if (p != end && *p >= '0' && *p <= '9') {
      t = EntryTypeInstance(
          static_cast<Zel::U32>(Zel::readUnsigned(p, end, 0xffffffffu, "entry type")));
   } else if (p != end && (*p == '\'' || *p == '"')) {
      t = namedValue(Zel::sequenceToValue(p, end, static_cast<Zel::String8*>(nullptr)));
   } else {
      // Given peerStatic followed by a comma, the scan stops at the comma, p - start is 10 and
      // namedValue() returns 7.
      Zel::String8::IteratorConst const start = p;
      while (p != end && isNameChar(*p)) ++p;
      if (p == start) {
         throw Zel::RangeException("expected an entry type, found " + Zel::textFound(start, end));
      }
      t = namedValue(Zel::String8(start, static_cast<std::size_t>(p - start)));
   }
   it = p;
   return t;
}

}  // namespace Bridging
