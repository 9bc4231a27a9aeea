/*
 * Turns draws from a seeded generator into writes on a status or on a tree of them. RandomWriter
 * draws a kind from 0 to 99 and hands it on to scalar() or member(), which split the same scale
 * further. RandomTreeWriter first picks a child key, then writes to the root, deletes the child,
 * or writes to it through one of its two RandomWriters, making the child if its key has none.
 */
#include "RandomWrites.h"

#include <cmath>
#include <limits>
#include <string>

namespace hwe2e {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;

namespace {

char const* const intfNames[] = {"",         "Ethernet1",       "Ethernet2/1",
                                 "Vlan4094", "Port-Channel100", "Ethernet33/4.99"};

// -0.0 equals 0.0 and NaN does not equal itself, so these values show up a comparison by value
// where the bits matter. event() draws its index with below(6), so the two must change together.
double const oddTimes[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(),
                           1e300};

// Counter writers, set and increment, one row per counter.
struct CounterWriter {
   void (*set)(GeneralStatus&, Zel::U64);
   void (*inc)(GeneralStatus&, Zel::U64);
};

// Each row becomes two captureless lambdas, which convert to plain function pointers. The cast
// cuts the 64-bit argument down to the counter's own width.
#define HWE2E_COUNTER(name, Name, id, width, inc, bit)                            \
   {[](GeneralStatus& s, Zel::U64 v) { s.name##Is(static_cast<Zel::width>(v)); }, \
    [](GeneralStatus& s, Zel::U64 d) { (void)s.name##Inc(static_cast<Zel::width>(d)); }},
CounterWriter const counterWriters[] = {HOSTWATCH_COUNTER_ATTRS(HWE2E_COUNTER)};
#undef HWE2E_COUNTER

}  // namespace

MacEvent RandomWriter::event() {
   auto name = [&] { return Linkos::IntfId(Zel::String8(intfNames[below(std::size(intfNames))])); };
   auto type = [&] {
      // Mostly named kinds, now and then a number a newer peer might send.
      return Bridging::EntryTypeInstance(below(8) ? below(Bridging::entryTypeMaxNamed + 1)
                                                  : 1000 + below(1000));
   };
   double const time = below(16) ? static_cast<double>(rng_()) / 1e9 : oddTimes[below(6)];
   Bridging::Fid const fid(static_cast<Zel::U16>(below(4096)));
   Linkos::EthAddr const address(static_cast<Zel::U8>(below(256)), static_cast<Zel::U8>(below(256)),
                                 0x73, static_cast<Zel::U8>(below(256)),
                                 static_cast<Zel::U8>(below(256)),
                                 static_cast<Zel::U8>(below(256)));
   Linkos::IntfId const intf = name();
   Linkos::IntfId const oldIntf = name();
   Bridging::EntryType const etype = type();
   Bridging::EntryType const oldEtype = type();
   return MacEvent(time, fid, address, intf, oldIntf, etype, oldEtype);
}

void RandomWriter::write(GeneralStatus& s) {
   // Of 100 kinds, 48 are scalars, 2 flip isNondestructing and 50 are members. Without
   // nondestructing_ those 2 write nothing. scalarWrite() and memberWrite() repeat the bounds 48
   // and 50, so a change here must be made there too.
   Zel::U32 const kind = below(100);
   if (kind < 48) {
      scalar(s, kind);
   } else if (kind < 50) {
      if (nondestructing_) s.isNondestructingIs(!s.isNondestructing());
   } else {
      member(s, kind);
   }
}

void RandomWriter::scalar(GeneralStatus& s, Zel::U32 kind) {
   if (kind < 30) {
      CounterWriter const& w = counterWriters[below(std::size(counterWriters))];
      // The random shift spreads the values over all magnitudes: a shift of 60 leaves 0 to 15, a
      // shift of 0 the full 64 bits.
      below(2) ? w.set(s, rng_() >> below(64)) : w.inc(s, 1 + below(3));
   } else if (kind < 36) {
      s.logFirstIs(below(1000));
   } else if (kind < 42) {
      s.logLastIs(below(1000));
   } else {
      // A set stays below 2^31 and an increment adds 1, so reaching 2^32 would take some 2^31
      // increments without a set between them.
      below(2) ? s.versionIs(below(1u << 31)) : (void)s.versionInc(1);
   }
}

void RandomWriter::member(GeneralStatus& s, Zel::U32 kind) {
   // Kinds 50 to 79 write and 80 to 99 delete, so three in five member writes add or change.
   if (kind < 80) {
      // An add or a change, as the key is there or not.
      s.macEventLogIs(below(keys_), event());
   } else {
      s.macEventLogDel(below(keys_));
   }
}

RandomTreeWriter::RandomTreeWriter(std::uint64_t seed, Zel::U32 intfs, Zel::U32 fids)
    : rng_(seed), rootWriter_(seed + 1, 256, false), childWriter_(seed + 2, 8, false), fids_(fids) {
   for (Zel::U32 i = 1; i <= intfs; ++i) {
      intfs_.emplace_back(Zel::String8("Ethernet" + std::to_string(i)));
   }
}

Hostwatch::GeneralStatus& RandomTreeWriter::child(Hostwatch::Status& s, bool intf, Zel::U32 i) {
   if (intf) return *s.intfStatusIs(intfs_[i]);
   // Index 0 is fid 1, as index 0 of intfs_ is "Ethernet1". The key is 16 bits wide, so fids can
   // be at most 65535.
   return *s.fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(1 + i)));
}

void RandomTreeWriter::fill(Hostwatch::Status& s) {
   for (Zel::U32 i = 0; i < intfs_.size(); ++i) {
      // child() makes the child even when the write draws a kind that changes nothing.
      for (int w = 0; w < 3; ++w) childWriter_.write(child(s, true, i));
   }
   for (Zel::U32 i = 0; i < fids_; ++i) {
      for (int w = 0; w < 3; ++w) childWriter_.write(child(s, false, i));
   }
}

Zel::Ptr<Hostwatch::Status> RandomTreeWriter::tree() {
   auto s = Hostwatch::statusFactory("sw");
   fill(*s);
   for (Zel::U32 k = 0; k < 64; ++k) s->macEventLogIs(k, Hostwatch::MacEvent());
   return s;
}

void RandomTreeWriter::write(Hostwatch::Status& s) {
   Zel::U32 const kind = below(100);
   bool const intf = below(2) != 0;
   // The index is drawn whatever the kind, so the writer needs at least one key in both
   // collections: below(0) would divide by zero.
   Zel::U32 const i = below(intf ? static_cast<Zel::U32>(intfs_.size()) : fids_);
   auto del = [&] {
      intf ? (void)s.intfStatusDel(intfs_[i])
           : (void)s.fdbStatusDel(Bridging::Fid(static_cast<Zel::U16>(1 + i)));
   };
   if (kind < 20) {
      rootWriter_.write(s);
   } else if (kind < 24) {
      del();
   } else if (kind < 26) {
      // Gone and back under the same key: a new child, with values of its own.
      del();
      childWriter_.write(child(s, intf, i));
   } else {
      // 74 kinds in 100 end here and only 4 just delete, so deleted children soon come back and
      // the tree stays well filled.
      childWriter_.write(child(s, intf, i));
   }
}

}  // namespace hwe2e
