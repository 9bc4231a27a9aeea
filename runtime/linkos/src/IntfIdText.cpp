/*
 * Writes an interface id as its quoted name and reads one back from quoted or bare text. Both
 * readers share readName, which just extracts the characters; sequenceToValue then interns them,
 * while knownFromStrep looks them up and adds nothing to the table.
 */
#include <Linkos/IntfId.h>
#include <Zel/Exception.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>
#include <Zel/TextWhole.h>

namespace Linkos {

namespace {

bool isBareNameChar(char c) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.' || c == '/' || c == '@';
}

}  // namespace

Zel::String8 valueToStrep(IntfId id) { return Zel::valueToStrep(id.name()); }

namespace {

// The name written at `it`, which it moves past it; nothing is interned.
Zel::String8 readName(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end) {
   Zel::String8::IteratorConst p = it;
   Zel::skipWhitespace(p, end);
   Zel::String8 name;
   if (p != end && (*p == '\'' || *p == '"')) {
      name = Zel::sequenceToValue(p, end, static_cast<Zel::String8*>(nullptr));
   } else {
      Zel::String8::IteratorConst const start = p;
      while (p != end && isBareNameChar(*p)) ++p;
      // A bare name needs at least one character, so the empty name has to be written with quotes.
      if (p == start) {
         throw Zel::RangeException("expected an interface name, found " +
                                   Zel::textFound(start, end));
      }
      name = Zel::String8(start, static_cast<std::size_t>(p - start));
   }
   it = p;
   return name;
}

}  // namespace

IntfId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                       IntfId*) {
   Zel::String8::IteratorConst p = it;
   // Interning can throw after readName has moved its iterator, so the caller's is set afterwards
   // from the copy.
   IntfId const id(readName(p, end));
   it = p;
   return id;
}

std::optional<IntfId> knownFromStrep(Zel::String8 const& text) {
   Zel::String8::IteratorConst it = text.begin();
   Zel::String8 const name = readName(it, text.end());
   // Junk is refused before the look-up, so it raises an error even after an unknown name.
   Zel::requireWholeText(text, it);
   return IntfId::known(name.view());
}

}  // namespace Linkos
