/*
 * Reads a status tree for the printers. One macro-built table pairs each counter with its reader
 * and adder, and both the lookup by entry type and the MAC total index into it, so its order
 * matters. The child and event functions collect from the tree's iterators and then sort,
 * interfaces by naturalLess(). The remaining functions turn event fields into text.
 */
#include "status/StatusView.h"

#include <algorithm>

namespace HostwatchTool {

namespace {

using Hostwatch::GeneralStatus;

// Fourteen MAC counters in the order of the entry types they count, then the event counters.
#define HOSTWATCH_TOOL_COUNTER(name, Name, id, width, inc, bit)                     \
   CounterAttr{                                                                     \
       #name, id, [](GeneralStatus const& s) -> std::uint64_t { return s.name(); }, \
       [](GeneralStatus& s, std::int64_t delta) { s.name##Inc(static_cast<Zel::width>(delta)); }},
// The lambdas capture nothing, so they convert to the plain function pointers of CounterAttr. Each
// reader widens its counter to 64 bits, and each adder narrows the delta to the counter's own
// width.
CounterAttr const counters[] = {HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_TOOL_COUNTER)};
#undef HOSTWATCH_TOOL_COUNTER

constexpr std::size_t macCounters = 14;
// A newly named entry type or an added counter stops the build here, before macCounterOf() or
// macCount() could use the wrong rows.
static_assert(macCounters == Bridging::entryTypeMaxNamed);
static_assert(std::size(counters) == macCounters + 4);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::span<CounterAttr const> counterAttrs() { return counters; }

// Entry type numbers start at 1 and the table at 0: type 1 gives counters[0], type 14 gives
// counters[13], while 0 and 15 give null.
CounterAttr const* macCounterOf(Bridging::EntryType type) {
   auto const v = static_cast<Zel::U32>(type);
   return v >= 1 && v <= macCounters ? &counters[v - 1] : nullptr;
}

std::uint64_t macCount(GeneralStatus const& s) {
   std::uint64_t n = 0;
   for (std::size_t i = 0; i < macCounters; ++i) n += counters[i].read(s);
   return n;
}

std::uint64_t eventCount(GeneralStatus const& s) {
   return s.addEvents() + s.removeEvents() + s.moveEvents() + s.otherEvents();
}

std::vector<LoggedEvent> eventsOldestFirst(GeneralStatus const& s) {
   std::vector<LoggedEvent> out;
   for (auto it = s.macEventLogIteratorConst(); it; ++it) out.push_back({it.key(), it.value()});
   Zel::U32 const first = s.logFirst();
   // Unsigned subtraction turns each number into its distance from the first. With first
   // 4294967294, the numbers 4294967294, 4294967295, 0 and 1 become 0, 1, 2 and 3.
   std::sort(out.begin(), out.end(), [first](LoggedEvent const& a, LoggedEvent const& b) {
      return Zel::U32(a.seq - first) < Zel::U32(b.seq - first);
   });
   return out;
}

bool naturalLess(std::string_view a, std::string_view b) {
   // Set by the first pair of equal numbers written with different leading zeros; it decides
   // only when nothing else does.
   int zerosDecide = 0;
   std::size_t i = 0, j = 0;
   while (i < a.size() && j < b.size()) {
      if (isDigit(a[i]) && isDigit(b[j])) {
         std::size_t const ia = i, jb = j;
         while (i < a.size() && isDigit(a[i])) ++i;
         while (j < b.size() && isDigit(b[j])) ++j;
         std::string_view const da = a.substr(ia, i - ia), db = b.substr(jb, j - jb);
         // A run of only zeros has no other digit to find, so the position is clamped to the size
         // and the run becomes empty. "0" and "000" thus count as equal numbers.
         std::string_view const ta = da.substr(std::min(da.find_first_not_of('0'), da.size()));
         std::string_view const tb = db.substr(std::min(db.find_first_not_of('0'), db.size()));
         // Without leading zeros, the longer run is the larger number, and runs of equal length
         // compare as text. Nothing is converted, so no run of digits can overflow. For Ethernet2
         // and Ethernet10, the sizes 1 and 2 decide.
         if (ta.size() != tb.size()) return ta.size() < tb.size();
         if (ta != tb) return ta < tb;
         if (zerosDecide == 0 && da.size() != db.size())
            zerosDecide = da.size() < db.size() ? -1 : 1;
      } else {
         if (a[i] != b[j]) {
            // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is
            // signed.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
         }
         ++i;
         ++j;
      }
   }
   // At least one name is used up here, so the one with nothing left comes first: "Ethernet1"
   // before "Ethernet1/1".
   if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
   // Identical names leave this at 0 and give false, as std::sort requires of its comparison.
   return zerosDecide < 0;
}

std::vector<Hostwatch::IntfStatus const*> interfacesInOrder(GeneralStatus const& g) {
   std::vector<Hostwatch::IntfStatus const*> out;
   auto const* s = dynamic_cast<Hostwatch::Status const*>(&g);
   if (!s) return out;
   for (auto it = s->intfStatusIteratorConst(); it; ++it) out.push_back(it.member());
   std::sort(out.begin(), out.end(), [](auto const* a, auto const* b) {
      return naturalLess(a->intfId().nameView(), b->intfId().nameView());
   });
   return out;
}

std::vector<Hostwatch::FdbStatus const*> fidsInOrder(GeneralStatus const& g) {
   std::vector<Hostwatch::FdbStatus const*> out;
   auto const* s = dynamic_cast<Hostwatch::Status const*>(&g);
   if (!s) return out;
   for (auto it = s->fdbStatusIteratorConst(); it; ++it) out.push_back(it.member());
   std::sort(out.begin(), out.end(),
             [](auto const* a, auto const* b) { return a->fid().value() < b->fid().value(); });
   return out;
}

// The tests run in order: an event with neither interface reads as "add", and the last two cases
// are reached only when both are set.
char const* eventKind(Hostwatch::MacEvent const& e) {
   if (e.oldIntf().empty()) return "add";
   if (e.intf().empty()) return "remove";
   if (e.intf() != e.oldIntf()) return "move";
   return "change";
}

std::string entryTypeText(Bridging::EntryType t) {
   if (char const* name = Bridging::entryTypeName(t)) return name;
   return std::to_string(static_cast<Zel::U32>(t));
}

std::string addressText(Linkos::EthAddr const& a) { return Linkos::valueToStrep(a).stdString(); }

}  // namespace HostwatchTool
