// The rows of text_values: every text reader and printer of the runtime (integers, doubles, long
// doubles, strings), of Linkos (Ethernet addresses, interface ids), of Swixel (fids, entry
// types) and of the model (MacEvent).
#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>
#include <Hostwatch/MacEvent.h>
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/TextScan.h>
#include <Zel/TextValue.h>
#include <Zel/TextWhole.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "Invariant.h"
#include "ValueCodecs.h"

namespace hwfuzz {

namespace {

using Bytes = std::span<Zel::U8 const>;
using Zel::String8;
using Zel::valueToStrep;
namespace inv = invariant;

// Quotes the text with the runtime's own string printer so that control bytes stay readable in a
// report. The cut to 300 bytes is made before quoting, so escapes can make the result longer.
std::string shown(std::string_view text) {
   std::string s = Zel::valueToStrep(String8(text.substr(0, 300))).stdString();
   return text.size() > 300 ? s + "..." : s;
}

// Equality as a row needs it, since plain == does not suit every type: a NaN is not equal to
// itself, yet must count as having survived the round trip.
template <class T>
using Same = std::function<bool(T const&, T const&)>;
// A check of a value's own, given the text it was read from (what the reader consumed).
template <class T>
using Extra = std::function<void(T const&, std::string_view consumed)>;

// Checks one input in three stages: the reader takes a value from the front of the text, the
// whole-text reader must agree with it, and the value's printed form must read back as the same
// value. Only range exceptions count as a refusal; another exception type passes through to the
// caller.
template <class T>
void roundTrip(char const* name, Same<T> const& same, Extra<T> const& extra, Bytes input) {
   String8 const text(reinterpret_cast<char const*>(input.data()), input.size());
   String8::IteratorConst it = text.begin();
   std::optional<T> v;
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      v.emplace(Zel::sequenceToValue<T>(it, text.end()));
   } catch (Zel::RangeException const& e) {
      // Refusing an input is a valid outcome, but the iterator must then still be at the start.
      // With no value there is nothing more to compare, so the check ends here.
      if (it != text.begin()) {
         broken(inv::failedReadConsumesNothing,
                std::string(name) + " refused " + shown(text) + " (" + e.message().stdString() +
                    ") having moved " + std::to_string(it - text.begin()) + " characters");
      }
      return;
   }
   // How far the reader got decides what the whole-text reader must do: accept if this is the full
   // size, refuse otherwise.
   std::size_t const used = static_cast<std::size_t>(it - text.begin());
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      T const whole = Zel::strepToValue<T>(text);
      // The whole text was accepted, which is right only if the first reader also used every
      // character and got the same value.
      if (used != text.size() || !same(*v, whole)) {
         broken(inv::wholeTextAgrees, std::string(name) + " took all of " + shown(text) +
                                          ", which the reader reads " +
                                          (used != text.size() ? "in part" : "otherwise"));
      }
   } catch (Zel::RangeException const& e) {
      // A refusal is right only when characters were left over, and it must be marked as junk
      // after the value. If the reader takes 12 from "12x", used is 2 of 3, and the refusal must
      // carry that id.
      if (used == text.size() || !e.ids().has(Zel::Exception::deserializeJunkId)) {
         broken(inv::wholeTextAgrees, std::string(name) + " refused " + shown(text) + " (" +
                                          e.message().stdString() + "), of which the reader read " +
                                          std::to_string(used) + " characters");
      }
   }
   // The extra check gets only the characters that were read, because other parsers are expected
   // to use up exactly those.
   if (extra) extra(*v, text.view().substr(0, used));

   // The print may differ from the input, as "+5" and "5" name one number, so it is not compared
   // with the text. The value must survive, and printing it again must give the same characters.
   String8 const printed = valueToStrep(*v);
   try {
      Zel::Expect expect(Zel::Exception::rangeId);
      T const back = Zel::strepToValue<T>(printed);
      if (!same(*v, back) || valueToStrep(back) != printed) {
         broken(inv::valueRoundTrips, std::string(name) + " read from " + shown(text) +
                                          " prints as " + shown(printed) +
                                          ", which reads back otherwise");
      }
   } catch (Zel::RangeException const& e) {
      // Here a refusal is always a failure: the printer must not write what its own reader will
      // not take.
      broken(inv::valueRoundTrips, std::string(name) + " read from " + shown(text) + " prints as " +
                                       shown(printed) + ", which is refused (" +
                                       e.message().stdString() + ")");
   }
}

bool sameNumber(double const& a, double const& b) { return sameDouble(a, b, true); }

bool sameEventText(Hostwatch::MacEvent const& a, Hostwatch::MacEvent const& b) {
   return sameEvent(a, b, true);
}

// Drops leading space only; trailing space stays, and makes the comparing parser stop short of the
// end.
std::string_view trimmed(std::string_view s) {
   while (!s.empty() && Zel::isTextSpace(s.front())) s.remove_prefix(1);
   return s;
}

// What the reader took as a decimal integer, std::from_chars takes whole and reads the same.
template <class T>
void fromCharsAgrees(T const& v, std::string_view consumed) {
   std::string_view s = trimmed(consumed);
   // std::from_chars takes a minus sign but neither leading space nor a plus, so both are removed
   // first. Just one plus goes; a second would still be reported.
   if (!s.empty() && s.front() == '+') s.remove_prefix(1);
   // The target has the row's own type, so std::from_chars applies the same range: for a U8, 256
   // is an error and does not wrap to 0.
   T w{};
   auto const r = std::from_chars(s.data(), s.data() + s.size(), w);
   if (r.ec != std::errc() || r.ptr != s.data() + s.size() || w != v) {
      broken(inv::readersAgree, "an integer read as " + std::to_string(v) + " from " +
                                    shown(consumed) + ", which std::from_chars reads otherwise");
   }
}

// What the double reader took, the long double reader and strtod take alike.
void doubleReadersAgree(double const& v, std::string_view consumed) {
   // strtod needs a terminating null, which a view into a longer input does not have, hence the
   // copy.
   std::string const s(trimmed(consumed));
   char* stop = nullptr;
   double const c = std::strtod(s.c_str(), &stop);
   // Stopping early counts as disagreement even if the number matches, because the two would then
   // differ on where the number ends.
   if (stop != s.c_str() + s.size() || !sameNumber(v, c)) {
      broken(inv::readersAgree, "a double read as " + Zel::valueToStrep(v).stdString() + " from " +
                                    shown(consumed) + ", which strtod reads otherwise");
   }
   String8 const text(consumed);
   String8::IteratorConst it = text.begin();
   // The null pointer carries no data; its type selects the long double reader.
   long double const l = Zel::sequenceToValue(it, text.end(), static_cast<long double*>(nullptr));
   // The result is narrowed before comparing, since a wider type keeps digits a double cannot: 0.1
   // read as long double may differ from 0.1 read as double.
   if (it != text.end() || !sameNumber(v, static_cast<double>(l))) {
      broken(inv::readersAgree, "a double read as " + Zel::valueToStrep(v).stdString() + " from " +
                                    shown(consumed) +
                                    ", which the long double reader reads otherwise");
   }
}

// Bundles a type's check and its seeds. Both lambdas copy what they capture, so the row can
// outlive the arguments, but the name and the forms are copied as pointers and should be string
// literals. A seed need not be readable, as a refused input is a valid case for the check.
template <class T>
ValueCodec row(char const* name, std::vector<T> samples, std::vector<char const*> forms = {},
               Same<T> same = equal<T>, Extra<T> extra = nullptr) {
   return ValueCodec{name, [=](Bytes input) { roundTrip<T>(name, same, extra, input); },
                     [=] {
                        std::vector<std::vector<Zel::U8>> seeds;
                        // Takes a view, so a printed sample keeps its full length, while a form
                        // ends at its first null.
                        auto add = [&](std::string_view s) {
                           seeds.emplace_back(s.begin(), s.end());
                        };
                        for (T const& v : samples) add(valueToStrep(v).view());
                        // Forms the printer does not write but the reader takes.
                        for (char const* f : forms) add(f);
                        return seeds;
                     }};
}

// An integer row differs from a plain one only in that each value read is also compared with
// std::from_chars.
template <class T>
ValueCodec integerRow(char const* name, std::vector<T> samples, std::vector<char const*> forms) {
   return row<T>(name, samples, forms, equal<T>, fromCharsAgrees<T>);
}

// Samples lean towards the ends of each range and values with a special print; forms add other
// spellings and numbers just past the end, such as 4294967296 for u32, one more than 0xffffffff. A
// new type needs a row here, with its own comparison if == does not hold for a value and its copy.
std::vector<ValueCodec> makeTextCodecs() {
   using Zel::U16;
   using Zel::U32;
   using Zel::U64;
   using Zel::U8;
   double const nan = std::numeric_limits<double>::quiet_NaN();
   double const inf = std::numeric_limits<double>::infinity();
   return {
       integerRow<U8>("u8", {0, 255}, {" 7", "256"}),
       integerRow<U16>("u16", {0x1234, 0xffff}, {"0012"}),
       integerRow<U32>("u32", {9, 0xffffffffu}, {"4294967296"}),
       integerRow<U64>("u64", {~U64{0}}, {"18446744073709551616"}),
       integerRow<signed char>("i8", {-128, 127}, {"+5"}),
       integerRow<short>("i16", {-32768}, {"-0"}),
       integerRow<int>("int", {-2, std::numeric_limits<int>::min()}, {"+2147483647"}),
       integerRow<long long>("i64", {std::numeric_limits<long long>::min()},
                             {"-9223372036854775809"}),
       row<double>("double", {0.1, -0.0, 5e-324, 1e300, nan, -inf},
                   {" 1.5e+3", "Infinity", "-NaN", ".5", "1.", "2.4703282292062327e-324", "1e400"},
                   sameNumber, doubleReadersAgree),
       row<String8>("string", {String8(""), String8(std::string("a'\\\n\t\r\0\xff", 9))},
                    {"\"double \\\" quoted\"", "'\\x41'"}),
       row<Linkos::EthAddr>("Linkos::EthAddr",
                            {Linkos::EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c)},
                            {"001c.730a.0b0c", "'00:1C:73:0A:0B:0C'", "\"001c.730a.0b0c\""}),
       row<Linkos::IntfId>("Linkos::IntfId", {Linkos::IntfId(), Linkos::IntfId("Ethernet1")},
                           {"Port-Channel1.100", "vlan@10", "\"eth0\""}),
       row<Bridging::Fid>("Bridging::Fid", {Bridging::Fid(0), Bridging::Fid(65535)}, {"65536"}),
       row<Bridging::EntryType>(
           "Bridging::EntryType",
           {Bridging::EntryType::learnedDynamic, Bridging::EntryTypeInstance(99)},
           {"peerReceivedRemote", "\"configuredStatic\"", "4294967295"}),
       row<Hostwatch::MacEvent>("Hostwatch::MacEvent", {Hostwatch::MacEvent(), sampleEvent()},
                                {"Value('Hostwatch::MacEvent', ** {'fid': 3, 'fid': 4})"},
                                sameEventText),
   };
}

}  // namespace

// The table is built on the first call and kept until the program ends, so callers may hold on to
// the reference.
std::vector<ValueCodec> const& textCodecs() {
   static std::vector<ValueCodec> const rows = makeTextCodecs();
   return rows;
}

}  // namespace hwfuzz
