// The text form of a floating-point number.
//
// The printer writes the shortest decimal text that reads back to the same double ("0.1",
// "-0", "5e-324", "1e+300") and "nan", "inf", "-inf" for the values that have no digits. The
// readers take that and any ordinary decimal form: an optional sign, digits with an optional
// point, an optional exponent, and the words nan, inf and infinity in any case. The rule a caller
// relies on: a double printed here and read back, by either reader, is the same double.
#pragma once

#include <Zel/String8.h>

namespace Zel {

String8 valueToStrep(double v);

// Both readers skip whitespace before the number. Text that is no number, or a number beyond
// the type's range, raises a RangeException and leaves `it` alone.
double sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, double*);

// A text that has more digits than a double can keep keeps them here, except when the long
// double would round to another double than the text does: then the value is that double, so
// that storing the result in a double gives the correctly rounded double.
long double sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end,
                            long double*);

}  // namespace Zel
