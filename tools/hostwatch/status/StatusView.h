// A status tree as the tool's printers read it: the counters as a table, the children in the
// order people read them, the event log oldest first, and readable text for the event fields.
//
// The rule: everything here only reads, and what it returns points into the tree; use it while
// the tree stands still (between two changes on the thread that owns it).
#pragma once

#include <Hostwatch/Status.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

// One of the eighteen counters of every status entity (the fourteen MAC counters, then the four
// event counters), in attribute id order.
struct CounterAttr {
   char const* name;
   Zel::AttributeId id;
   std::uint64_t (*read)(Hostwatch::GeneralStatus const&);
   // Adds `delta`, wrapping at the counter's width as the writers do; a negative delta subtracts.
   void (*add)(Hostwatch::GeneralStatus&, std::int64_t delta);
};

std::span<CounterAttr const> counterAttrs();

// The counter of the addresses of one named entry type (learnedDynamic counts in
// learnedDynamicMacs); null for unknown and for numbers without a name.
CounterAttr const* macCounterOf(Bridging::EntryType type);

// All MAC addresses (the fourteen MAC counters added up), and all events (add, remove, move,
// other).
std::uint64_t macCount(Hostwatch::GeneralStatus const& s);
std::uint64_t eventCount(Hostwatch::GeneralStatus const& s);

struct LoggedEvent {
   Zel::U32 seq;
   Hostwatch::MacEvent event;
};

// The log from its oldest event to its newest: by sequence number counted from logFirst, so a
// log whose numbers wrapped past 2^32 still reads in order.
std::vector<LoggedEvent> eventsOldestFirst(Hostwatch::GeneralStatus const& s);

// Children by key: interfaces in natural order of their names (Ethernet2 before Ethernet10),
// fids by number. A status entity that is not a Status has none.
std::vector<Hostwatch::IntfStatus const*> interfacesInOrder(Hostwatch::GeneralStatus const& s);
std::vector<Hostwatch::FdbStatus const*> fidsInOrder(Hostwatch::GeneralStatus const& s);

// Runs of digits compare as numbers, everything else byte by byte. Of two names that differ
// only in leading zeros, the one with fewer at the first difference comes first, so no two
// different names are equal.
bool naturalLess(std::string_view a, std::string_view b);

// What an event did: "add" (no old interface), "remove" (no interface), "move" (another
// interface) or "change" (the same interface, so the entry type changed).
char const* eventKind(Hostwatch::MacEvent const& e);

// The name of an entry type ("learnedDynamic"), or its number when it has none.
std::string entryTypeText(Bridging::EntryType t);
std::string addressText(Linkos::EthAddr const& a);

}  // namespace HostwatchTool
