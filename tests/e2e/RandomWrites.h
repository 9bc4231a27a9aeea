// Seeded random writes of every kind a status takes: the eighteen counters set and incremented,
// logFirst, logLast and version, isNondestructing, and event-log members added, changed and
// deleted (some deletions of keys that are not there). Events vary every field, with interface
// names up to the 15 bytes of a Linux name, entry types with and without a name, and odd times.
//
// The rule: the same seed gives the same writes. Versions stay below 2^32, so that a test can
// end its stream with a version no random write makes.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/Status.h>

#include <cstdint>
#include <random>
#include <vector>

namespace hwe2e {

class RandomWriter {
public:
   // Without `nondestructing`, isNondestructing is left alone: a nondestructing entity is never
   // destroyed by counting, so one that leaves its tree would be kept for good.
   explicit RandomWriter(std::uint64_t seed, Zel::U32 keys = 256, bool nondestructing = true)
       : rng_(seed), keys_(keys), nondestructing_(nondestructing) {}
   void write(Hostwatch::GeneralStatus& s);
   // Only the scalar writes of write() (counters, logFirst, logLast, version), or only its writes
   // of event-log members.
   void scalarWrite(Hostwatch::GeneralStatus& s) { scalar(s, below(48)); }
   void memberWrite(Hostwatch::GeneralStatus& s) { member(s, 50 + below(50)); }
   Hostwatch::MacEvent event();

private:
   Zel::U32 below(Zel::U32 n) { return static_cast<Zel::U32>(rng_() % n); }
   // The write of each kind below 48 (scalars), and of each kind from 50 on (members).
   void scalar(Hostwatch::GeneralStatus& s, Zel::U32 kind);
   void member(Hostwatch::GeneralStatus& s, Zel::U32 kind);
   std::mt19937_64 rng_;
   Zel::U32 keys_;
   bool nondestructing_;
};

// Seeded random writes to a whole tree: children of both collections created (by a write to a key
// that has none), deleted, and deleted and made again under the same key within one call; and
// the writes above to the root or to a child, whose event logs keep to a few keys. It leaves
// isNondestructing alone, so that the tree and its copies go when they are let go.
//
// The rule: the same seed gives the same writes; the keys are "Ethernet1" to "Ethernet<intfs>"
// and fids 1 to `fids`, so fill() makes every child the tree can have.
class RandomTreeWriter {
public:
   RandomTreeWriter(std::uint64_t seed, Zel::U32 intfs, Zel::U32 fids);
   // Every child, each with a few writes of its own.
   void fill(Hostwatch::Status& s);
   // A tree "sw" filled so, with a log of its own.
   Zel::Ptr<Hostwatch::Status> tree();
   void write(Hostwatch::Status& s);
   std::vector<Linkos::IntfId> const& intfKeys() const { return intfs_; }

private:
   Zel::U32 below(Zel::U32 n) { return static_cast<Zel::U32>(rng_() % n); }
   Hostwatch::GeneralStatus& child(Hostwatch::Status& s, bool intf, Zel::U32 i);
   std::mt19937_64 rng_;
   RandomWriter rootWriter_;
   RandomWriter childWriter_;
   std::vector<Linkos::IntfId> intfs_;
   Zel::U32 fids_;
};

}  // namespace hwe2e
