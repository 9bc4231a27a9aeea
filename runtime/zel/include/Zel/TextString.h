// The text form of a runtime string: single quotes with backslash escapes.
//
// The printer writes 'text', escaping \\, \', \n, \t, \r and every other byte outside printable
// ASCII as \xHH, so the form is one line of plain ASCII whatever the string holds. The reader
// takes single or double quotes and the same escapes (plus \"); whatever the printer writes reads
// back to the same bytes.
#pragma once

#include <Zel/String8.h>

namespace Zel {

String8 valueToStrep(String8 const& s);

// Reads a quoted string at `it` (whitespace before it is skipped). An unquoted value, a missing
// closing quote or an unknown escape raises a RangeException and leaves `it` alone.
String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8*);

}  // namespace Zel
