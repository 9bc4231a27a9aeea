// The value codecs and text parsers that the wire_values and text_values targets try, one row
// each, and the seeds of each row.
//
// An input names its row in its first byte (modulo the number of rows); wire_values reads the
// second byte as where the value lies in the receive ring, so that values that straddle the
// ring's end are read too; the rest is the value's bytes or text. Every row holds its codec to
// the same rules: a failed read consumes nothing (no byte, no position, no interface name, no
// name quota), and a value that reads is written back exactly as it was read (the same bytes;
// for text, a form that reads back to the same value and prints the same again), and reads back
// equal. Rows that have a second reader of the same form check that both agree.
#pragma once

#include <Hostwatch/MacEvent.h>
#include <Zel/Types.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hwfuzz {

struct ValueCodec {
   char const* name;
   // Checks one input (the bytes after the row's byte); aborts on a broken invariant.
   std::function<void(std::span<Zel::U8 const>)> check;
   // Inputs for this row (the bytes after the row's byte), made by the codec's own writers.
   std::function<std::vector<std::vector<Zel::U8>>()> seeds;
};

std::vector<ValueCodec> const& wireCodecs();
std::vector<ValueCodec> const& textCodecs();

// Runs the row that the input's first byte names; an empty input does nothing.
void checkValueInput(std::vector<ValueCodec> const& rows, std::span<Zel::U8 const> input);

// What both tables share. Values are the same when they compare equal; doubles are the same when their bits are, or (`nanIsNan`) when both
// are NaN, since the text of a NaN does not keep its bits.
template <class T>
bool equal(T const& a, T const& b) {
   return a == b;
}
bool sameDouble(double a, double b, bool nanIsNan);
bool sameEvent(Hostwatch::MacEvent const& a, Hostwatch::MacEvent const& b, bool nanIsNan);
// An event with every field set, and an entry type without a name.
Hostwatch::MacEvent sampleEvent();

}  // namespace hwfuzz
