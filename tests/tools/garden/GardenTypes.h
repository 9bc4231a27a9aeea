// The odd names that libGardenTypes announces, shared with the tests that check how the
// hostwatch command prints them.
//
// Each is the type-name string of one constructor argument of Garden::Bed, in this order, so
// that a test can find the printed form of each by position. The rule: add new cases at the end.
#pragma once

namespace GardenTest {

// Literals are split where a hex escape would otherwise swallow the letter after it.
inline constexpr char const* oddTypeNames[] = {
    // quote and backslash
    "Garden::\"Plot\"\\path",
    // control characters and DEL
    "tab\there\nnew\rline\x01\x1f\x7f",
    // valid two-, three- and four-byte sequences
    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb1",
    // bytes that start no sequence
    "lone\xff"
    "cont\x80",
    // forms that UTF-8 forbids: an overlong slash and a surrogate
    "overlong\xc0\xaf"
    "surrogate\xed\xa0\x80",
    // a sequence cut short by the end
    "cut\xe2\x82",
};

}  // namespace GardenTest
