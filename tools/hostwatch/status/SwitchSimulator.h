// A simulated switch that drives a Hostwatch::Status as a MAC-table monitor would: addresses are
// learned, age out, move between interfaces and change entry type, and now and then an
// interface goes away and comes back or a forwarding database is removed or created.
//
// Each event changes the root and the children it concerns (the fid's and the interfaces'),
// and in each of them: the counters first, then the event log (the oldest event is removed when
// the log holds logMax, logFirst follows it; the new event goes in under logLast + 1; logLast
// is set), then version is incremented. Moves count on both interfaces. An interface that goes
// away, or a fid that is removed, first has its addresses aged out, each a remove event of the
// scopes that remain; a child that comes back starts from zero.
//
// The rule: the simulation is deterministic. The same configuration and the same number of
// steps give the same tree, byte for byte in any form printed of it: event times come from a
// simulated clock that starts at the configured time and advances by about 1/rate seconds a
// step, never from the wall clock (a caller that wants the real time starts the clock there).
// The status is written only through its public writers, and must be a new one with no
// children: the simulator owns its contents.
#pragma once

#include <Hostwatch/Status.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace HostwatchTool {

struct SimulatorConfig {
   static constexpr unsigned maxInterfaces = 1024;
   static constexpr unsigned maxFids = 4094;

   unsigned interfaces = 8;  // Ethernet1 .. EthernetN
   unsigned fids = 4;        // 1 .. N
   double rate = 10;         // events per simulated second
   std::uint64_t seed = 1;
   // The simulated clock before the first event, in microseconds since 1970.
   std::uint64_t startMicros = 1'700'000'000'000'000;
};

class SwitchSimulator {
public:
   // Creates the status's children, one per interface and one per fid. Throws
   // std::invalid_argument, and changes nothing, for a number of interfaces or fids beyond the
   // limits above or zero, or a rate that is not a positive number.
   SwitchSimulator(Zel::Ptr<Hostwatch::Status> status, SimulatorConfig const& config);

   // One event.
   void step();
   void applyChanges(std::uint64_t count);

   Hostwatch::Status& status() const { return *status_; }
   // Where to start the clock so that `steps` events at `rate` end at about `endMicros`.
   static std::uint64_t startToEndAt(std::uint64_t endMicros, std::uint64_t steps, double rate);

   // The simulated clock: the time of the last event.
   Zel::Seconds now() const { return static_cast<double>(micros_) / 1e6; }
   std::uint64_t steps() const { return steps_; }
   // The addresses in the simulated table.
   std::size_t addresses() const { return macs_.size(); }

private:
   struct Mac {
      Bridging::Fid fid;
      Linkos::EthAddr address;
      std::size_t intf;  // index into intfIds_
      Bridging::EntryType etype;
   };
   using Scopes = std::vector<Hostwatch::GeneralStatus*>;

   std::uint64_t below(std::uint64_t n);
   Bridging::EntryType anyEntryType();

   void learn();
   void age(std::size_t i);
   void move(std::size_t i);
   void change(std::size_t i);
   void interfaceGoes(std::size_t intf);
   void interfaceComes(std::size_t intf);
   void fidGoes(std::size_t fid);
   void fidComes(std::size_t fid);
   void topologyEvent();
   void forget(std::size_t i);
   void removeAddress(std::size_t i, bool withInterface, bool withFid);

   Hostwatch::GeneralStatus* intfScope(std::size_t intf) const;
   Hostwatch::GeneralStatus* fidScope(Bridging::Fid fid) const;
   void record(Scopes const& scopes, Hostwatch::MacEvent const& e);

   Zel::Ptr<Hostwatch::Status> status_;
   std::mt19937_64 random_;
   std::uint64_t micros_;
   std::uint64_t meanGapMicros_;
   std::uint64_t steps_ = 0;
   std::size_t capacity_;

   std::vector<Linkos::IntfId> intfIds_;
   std::vector<std::size_t> upIntfs_;    // indices into intfIds_
   std::vector<std::size_t> downIntfs_;  // indices into intfIds_
   std::vector<Bridging::Fid> presentFids_;
   std::vector<Bridging::Fid> absentFids_;
   std::vector<Mac> macs_;
   std::set<std::pair<Zel::U16, Linkos::EthAddr>> known_;
};

}  // namespace HostwatchTool
