// Seeded random writes of every kind a status takes: the eighteen counters set and incremented,
// logFirst, logLast and version, isNondestructing, and event-log members added, changed and
// deleted (some deletions of keys that are not there). Events vary every field, with interface
// names up to the 15 bytes of a Linux name, entry types with and without a name, and odd times.
//
// The rule: the same seed gives the same writes. Versions stay below 2^32, so that a test can
// end its stream with a version no random write makes.
#pragma once

#include <Hostwatch/GeneralStatus.h>

#include <cstdint>
#include <random>

namespace hwe2e {

class RandomWriter {
public:
   explicit RandomWriter(std::uint64_t seed, Zel::U32 keys = 256) : rng_(seed), keys_(keys) {}
   void write(Hostwatch::GeneralStatus& s);
   Hostwatch::MacEvent event();

private:
   Zel::U32 below(Zel::U32 n) { return static_cast<Zel::U32>(rng_() % n); }
   std::mt19937_64 rng_;
   Zel::U32 keys_;
};

}  // namespace hwe2e
