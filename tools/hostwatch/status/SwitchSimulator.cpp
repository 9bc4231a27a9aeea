/*
 * Plays a random stream of MAC-table events into a Status tree. The constructor checks the
 * configuration and creates the children; step() then advances the clock, draws a number and calls
 * one handler. Handlers adjust the counters of the scopes concerned and pass those scopes to
 * record(), which logs the event. Between steps, each address in macs_ sits on an up interface and
 * a present fid. All draws share one generator, so adding or reordering one changes the rest of
 * the run.
 */
#include "status/SwitchSimulator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "status/StatusView.h"

namespace HostwatchTool {

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;

// Addresses per interface that the table holds at most; past that, learning waits for ageing.
constexpr std::size_t addressesPerInterface = 32;

// 0 means "no event" in logFirst and logLast, so the numbers skip it when they wrap.
Zel::U32 nextSeq(Zel::U32 seq) { return seq == 0xffffffffu ? 1 : seq + 1; }

// Fills the gap with the last element instead of shifting, so order is not kept and index i then
// names another element: taking 1 from {a, b, c, d} leaves {a, d, c}.
template <class T>
T takeAt(std::vector<T>& v, std::size_t i) {
   T const out = v[i];
   v[i] = v.back();
   v.pop_back();
   return out;
}

// A step advances the clock by 1 to 2 * this, so by this on average.
std::uint64_t meanGapMicros(double rate) {
   // Rate 10 gives 100000; rate 4000000 gives 0.25, which rounds to 0 and is raised to 1. A gap of
   // 0 would make step() take a modulo by zero.
   return std::max<std::uint64_t>(1, std::llround(1e6 / rate));
}

}  // namespace

std::uint64_t SwitchSimulator::startToEndAt(std::uint64_t endMicros, std::uint64_t steps,
                                            double rate) {
   std::uint64_t const gap = meanGapMicros(rate);
   // Dividing first avoids overflow in steps * gap, and a run longer than endMicros starts at 0
   // instead of wrapping. At rate 10, 50 steps span 5000000, so the clock starts 5 seconds before
   // endMicros.
   std::uint64_t const span = steps > endMicros / gap ? endMicros : steps * gap;
   return endMicros - span;
}

SwitchSimulator::SwitchSimulator(Zel::Ptr<Hostwatch::Status> status, SimulatorConfig const& config)
    : status_(std::move(status)), random_(config.seed) {
   if (!status_) throw std::invalid_argument("no status to simulate");
   if (config.interfaces == 0 || config.interfaces > SimulatorConfig::maxInterfaces) {
      throw std::invalid_argument("the number of interfaces must be from 1 to " +
                                  std::to_string(SimulatorConfig::maxInterfaces));
   }
   if (config.fids == 0 || config.fids > SimulatorConfig::maxFids) {
      throw std::invalid_argument("the number of fids must be from 1 to " +
                                  std::to_string(SimulatorConfig::maxFids));
   }
   if (!(config.rate > 0) || !std::isfinite(config.rate)) {
      throw std::invalid_argument("the rate must be a positive number");
   }
   micros_ = config.startMicros;
   meanGapMicros_ = meanGapMicros(config.rate);
   capacity_ = addressesPerInterface * config.interfaces;
   // intfIds_ is filled here and never shrinks, so the indices kept in macs_, upIntfs_ and
   // downIntfs_ stay valid while interfaces go and come back.
   for (unsigned i = 0; i < config.interfaces; ++i) {
      intfIds_.emplace_back(Zel::String8("Ethernet" + std::to_string(i + 1)));
      upIntfs_.push_back(i);
      status_->intfStatusIs(intfIds_.back());
   }
   for (unsigned f = 1; f <= config.fids; ++f) {
      presentFids_.emplace_back(static_cast<Zel::U16>(f));
      status_->fdbStatusIs(presentFids_.back());
   }
}

// Plain modulo of the generator's output: unlike the standard distributions, it gives the same
// numbers with every standard library.
std::uint64_t SwitchSimulator::below(std::uint64_t n) { return random_() % n; }

Bridging::EntryType SwitchSimulator::anyEntryType() {
   if (below(100) < 70) return Bridging::EntryType::learnedDynamic;
   return Bridging::EntryTypeInstance(
       static_cast<Zel::U32>(1 + below(Bridging::entryTypeMaxNamed)));
}

void SwitchSimulator::applyChanges(std::uint64_t count) {
   for (std::uint64_t i = 0; i < count; ++i) step();
}

void SwitchSimulator::step() {
   ++steps_;
   micros_ += 1 + below(2 * meanGapMicros_);
   // With room in the table and two interfaces up, 1% of draws are topology events, 44% learn, 25%
   // age, 20% move and 10% change. A full table turns the learning share into ageing; a single up
   // interface turns the moving share into changes.
   std::uint64_t const r = below(1000);
   if (r < 10) {
      topologyEvent();
   } else if (macs_.empty() || (r < 450 && macs_.size() < capacity_)) {
      // An empty table learns for any r from 10 up, so the branches below never call below() with
      // 0.
      learn();
   } else if (r < 700) {
      age(below(macs_.size()));
   } else if (r < 900 && upIntfs_.size() > 1) {
      move(below(macs_.size()));
   } else {
      change(below(macs_.size()));
   }
}

GeneralStatus* SwitchSimulator::intfScope(std::size_t intf) const {
   return status_->intfStatus(intfIds_[intf]).ptr();
}

GeneralStatus* SwitchSimulator::fidScope(Bridging::Fid fid) const {
   return status_->fdbStatus(fid).ptr();
}

void SwitchSimulator::record(Scopes const& scopes, MacEvent const& e) {
   for (GeneralStatus* s : scopes) {
      // Room first, so that the log never holds more than logMax events, not even for a moment.
      if (s->macEventLogSize() >= s->logMax()) {
         Zel::U32 const oldest = s->logFirst();
         s->macEventLogDel(oldest);
         s->logFirstIs(nextSeq(oldest));
      }
      // Tested after the removal and before the insertion, because the first event of an empty log
      // must also set logFirst.
      bool const wasEmpty = s->macEventLogSize() == 0;
      Zel::U32 const seq = nextSeq(s->logLast());
      s->macEventLogIs(seq, e);
      if (wasEmpty) s->logFirstIs(seq);
      s->logLastIs(seq);
      s->versionInc(1);
   }
}

void SwitchSimulator::learn() {
   Bridging::Fid const fid = presentFids_[below(presentFids_.size())];
   std::size_t const intf = upIntfs_[below(upIntfs_.size())];
   Linkos::EthAddr address;
   // The insertion is itself the test: it fails for a pair already in the table, and another
   // address is drawn. The same address may exist under two fids.
   do {
      std::uint64_t const v = random_();
      // Locally administered, unicast.
      address = Linkos::EthAddr(0x02, static_cast<Zel::U8>(v >> 32), static_cast<Zel::U8>(v >> 24),
                                static_cast<Zel::U8>(v >> 16), static_cast<Zel::U8>(v >> 8),
                                static_cast<Zel::U8>(v));
   } while (!known_.insert({fid.value(), address}).second);
   Bridging::EntryType const etype = anyEntryType();
   macs_.push_back({fid, address, intf, etype});

   Scopes const scopes{status_.ptr(), fidScope(fid), intfScope(intf)};
   for (GeneralStatus* s : scopes) {
      macCounterOf(etype)->add(*s, 1);
      s->addEventsInc(1);
   }
   record(scopes, MacEvent(now(), fid, address, intfIds_[intf], Linkos::IntfId(), etype,
                           Bridging::EntryType::unknown));
}

void SwitchSimulator::age(std::size_t i) { removeAddress(i, true, true); }

// The flags leave out the scope that is about to be deleted; ageing sets both, so the root, the
// fid and the interface all get the event.
void SwitchSimulator::removeAddress(std::size_t i, bool withInterface, bool withFid) {
   Mac const m = macs_[i];
   Scopes scopes{status_.ptr()};
   if (withFid) scopes.push_back(fidScope(m.fid));
   if (withInterface) scopes.push_back(intfScope(m.intf));
   for (GeneralStatus* s : scopes) {
      macCounterOf(m.etype)->add(*s, -1);
      s->removeEventsInc(1);
   }
   record(scopes, MacEvent(now(), m.fid, m.address, Linkos::IntfId(), intfIds_[m.intf],
                           Bridging::EntryType::unknown, m.etype));
   forget(i);
}

void SwitchSimulator::forget(std::size_t i) {
   // The key must be read before takeAt() puts another address in slot i.
   known_.erase({macs_[i].fid.value(), macs_[i].address});
   takeAt(macs_, i);
}

// Needs at least two interfaces up, which step() checks; with one, the loop would never find a
// different interface.
void SwitchSimulator::move(std::size_t i) {
   Mac& m = macs_[i];
   std::size_t to;
   do {
      to = upIntfs_[below(upIntfs_.size())];
   } while (to == m.intf);
   GeneralStatus* const from = intfScope(m.intf);
   GeneralStatus* const onto = intfScope(to);
   CounterAttr const& counter = *macCounterOf(m.etype);
   // The root and the fid keep the address under the same type, so only their move count changes;
   // the type's counter shifts between the two interfaces.
   for (GeneralStatus* s : {static_cast<GeneralStatus*>(status_.ptr()), fidScope(m.fid)}) {
      s->moveEventsInc(1);
   }
   counter.add(*from, -1);
   from->moveEventsInc(1);
   counter.add(*onto, 1);
   onto->moveEventsInc(1);
   record({status_.ptr(), fidScope(m.fid), from, onto},
          MacEvent(now(), m.fid, m.address, intfIds_[to], intfIds_[m.intf], m.etype, m.etype));
   // Set last, since the event above still reads the old interface from m.
   m.intf = to;
}

void SwitchSimulator::change(std::size_t i) {
   Mac& m = macs_[i];
   Bridging::EntryType etype;
   do {
      etype = anyEntryType();
   } while (etype == m.etype);
   Scopes const scopes{status_.ptr(), fidScope(m.fid), intfScope(m.intf)};
   for (GeneralStatus* s : scopes) {
      macCounterOf(m.etype)->add(*s, -1);
      macCounterOf(etype)->add(*s, 1);
      s->otherEventsInc(1);
   }
   record(scopes,
          MacEvent(now(), m.fid, m.address, intfIds_[m.intf], intfIds_[m.intf], etype, m.etype));
   m.etype = etype;
}

void SwitchSimulator::topologyEvent() {
   // What went away mostly comes back soon, so that most of the switch is up most of the time;
   // and the switch keeps one interface and one fid at least, so that it can always learn.
   std::size_t const returning = downIntfs_.size() + absentFids_.size();
   // With 8 interfaces up and 4 fids present this is 7 + 3 = 10: k from 0 to 6 takes an interface
   // away, 7 to 9 a fid. A kind with one member left adds nothing and cannot be chosen.
   std::size_t const leaving = (upIntfs_.size() - 1) + (presentFids_.size() - 1);
   if (returning > 0 && (leaving == 0 || below(4) != 0)) {
      std::size_t const k = below(returning);
      if (k < downIntfs_.size()) {
         interfaceComes(k);
      } else {
         fidComes(k - downIntfs_.size());
      }
   } else if (leaving > 0) {
      // Any interface or fid but the last of its kind, each as likely.
      std::size_t const k = below(leaving);
      if (k < upIntfs_.size() - 1) {
         interfaceGoes(below(upIntfs_.size()));
      } else {
         fidGoes(below(presentFids_.size()));
      }
   } else if (macs_.size() < capacity_) {
      // Reached only when one interface and one fid are configured, as nothing can then leave or
      // return.
      learn();
   } else {
      age(below(macs_.size()));
   }
}

void SwitchSimulator::interfaceGoes(std::size_t k) {
   std::size_t const intf = takeAt(upIntfs_, k);
   downIntfs_.push_back(intf);
   // After a removal i stays put, because forget() moves the last address into that slot and it
   // has not been checked yet.
   for (std::size_t i = 0; i < macs_.size();) {
      if (macs_[i].intf == intf) {
         removeAddress(i, false, true);
      } else {
         ++i;
      }
   }
   // Deleted only after the loop has taken its addresses out of the root's and the fids' counters.
   status_->intfStatusDel(intfIds_[intf]);
}

void SwitchSimulator::interfaceComes(std::size_t k) {
   std::size_t const intf = takeAt(downIntfs_, k);
   upIntfs_.push_back(intf);
   status_->intfStatusIs(intfIds_[intf]);
}

// k is a position in presentFids_, not a fid number. The events go to the root and to each
// address's interface.
void SwitchSimulator::fidGoes(std::size_t k) {
   Bridging::Fid const fid = takeAt(presentFids_, k);
   absentFids_.push_back(fid);
   for (std::size_t i = 0; i < macs_.size();) {
      if (macs_[i].fid == fid) {
         removeAddress(i, true, false);
      } else {
         ++i;
      }
   }
   status_->fdbStatusDel(fid);
}

void SwitchSimulator::fidComes(std::size_t k) {
   Bridging::Fid const fid = takeAt(absentFids_, k);
   presentFids_.push_back(fid);
   status_->fdbStatusIs(fid);
}

}  // namespace HostwatchTool
