// The simulated switch of `hostwatch publish`: deterministic trees, counters and logs that stay
// in step with its address table, the order of one event's writes, and bad configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Recorder.h"
#include "status/StatusView.h"
#include "status/SwitchSimulator.h"
#include "status/TreeJson.h"

using namespace HostwatchTool;
using Hostwatch::GeneralStatus;

namespace {

std::string treeAfter(SimulatorConfig const& config, std::uint64_t changes) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   SwitchSimulator(status, config).applyChanges(changes);
   return renderTreeJson(*status);
}

TEST(SwitchSimulator, TheSameConfigurationAndChangesGiveTheSameTreeByteForByte) {
   SimulatorConfig const config{6, 3, 50, 42};
   std::string const tree = treeAfter(config, 2000);
   EXPECT_EQ(treeAfter(config, 2000), tree);
   // Every input of the simulation shows in the tree.
   for (SimulatorConfig const& other :
        {SimulatorConfig{6, 3, 50, 43}, SimulatorConfig{7, 3, 50, 42},
         SimulatorConfig{6, 4, 50, 42}, SimulatorConfig{6, 3, 51, 42},
         SimulatorConfig{6, 3, 50, 42, 1'800'000'000'000'000}}) {
      EXPECT_NE(treeAfter(other, 2000), tree)
          << other.interfaces << " " << other.fids << " " << other.rate << " " << other.seed;
   }
   EXPECT_NE(treeAfter(config, 1999), tree);
}

// What every status entity of a simulated tree must satisfy, whatever happened before.
// Addresses move between interfaces, so only the switch and the fids count as many addresses as
// they saw added and not removed.
void expectConsistent(GeneralStatus const& s, std::string const& who, bool movesAway = false) {
   // Each event the entity recorded counts once in its event counters and once in version.
   EXPECT_EQ(s.version(), eventCount(s)) << who;
   if (!movesAway) {
      EXPECT_EQ(s.addEvents() - s.removeEvents(), macCount(s)) << who;
   }
   auto const events = eventsOldestFirst(s);
   EXPECT_EQ(events.size(), std::min<std::uint64_t>(s.version(), s.logMax())) << who;
   if (events.empty()) return;
   EXPECT_EQ(events.front().seq, s.logFirst()) << who;
   EXPECT_EQ(events.back().seq, s.logLast()) << who;
   for (std::size_t i = 1; i < events.size(); ++i) {
      EXPECT_EQ(events[i].seq, events[i - 1].seq + 1) << who;
      EXPECT_LE(events[i - 1].event.time(), events[i].event.time()) << who;
   }
}

// Counts children that are gone when they are announced, that is, deleted ones.
class Departures : public Hostwatch::Status::NotifieeConst {
public:
   void onIntfStatus(Linkos::IntfId key) override { intfs += !notifier()->intfStatus(key); }
   void onFdbStatus(Bridging::Fid key) override { fids += !notifier()->fdbStatus(key); }
   int intfs = 0, fids = 0;
};

TEST(SwitchSimulator, CountersAndLogsStayInStepWithTheAddressTable) {
   for (SimulatorConfig const& config :
        {SimulatorConfig{1, 1, 10, 1}, SimulatorConfig{2, 1, 10, 2}, SimulatorConfig{4, 3, 1e5, 3},
         SimulatorConfig{16, 8, 0.5, 4}}) {
      std::string const label = std::to_string(config.interfaces) + " interfaces, " +
                                std::to_string(config.fids) + " fids";
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      SwitchSimulator sim(status, config);
      EXPECT_EQ(status->intfStatusSize(), config.interfaces) << label;
      EXPECT_EQ(status->fdbStatusSize(), config.fids) << label;
      Zel::Ptr<Departures> departures(new Departures);
      departures->notifierIs(status);
      departures->isRegisteredNotifieeIs(true);

      for (int round = 0; round < 4; ++round) {
         sim.applyChanges(1500);
         expectConsistent(*status, label + " switch");
         EXPECT_EQ(macCount(*status), sim.addresses()) << label;
         std::uint64_t onInterfaces = 0, onFids = 0;
         for (auto const* i : interfacesInOrder(*status)) {
            expectConsistent(*i, label + " " + i->intfId().name().stdString(), true);
            onInterfaces += macCount(*i);
         }
         for (auto const* f : fidsInOrder(*status)) {
            expectConsistent(*f, label + " fid " + std::to_string(f->fid().value()));
            onFids += macCount(*f);
         }
         EXPECT_EQ(onInterfaces, sim.addresses()) << label;
         EXPECT_EQ(onFids, sim.addresses()) << label;
         EXPECT_GE(status->intfStatusSize(), 1u) << label;
         EXPECT_GE(status->fdbStatusSize(), 1u) << label;
      }
      EXPECT_EQ(sim.steps(), 6000u);
      EXPECT_GT(sim.addresses(), 0u) << label;
      EXPECT_GT(status->moveEvents() + status->otherEvents(), 0u) << label;
      EXPECT_EQ(departures->intfs > 0, config.interfaces > 1) << label;
      EXPECT_EQ(departures->fids > 0, config.fids > 1) << label;
   }
}

TEST(SwitchSimulator, TheClockIsSimulatedAndFollowsTheRate) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   SwitchSimulator sim(status, {4, 2, 200, 9});
   double const start = sim.now();
   sim.applyChanges(20000);
   // 20000 events at 200 a second: about 100 simulated seconds, however long the run took.
   EXPECT_NEAR(sim.now() - start, 100, 5);
   EXPECT_EQ(eventsOldestFirst(*status).back().event.time(), sim.now());
}

// The clock starts where it is told; a start taken to end a run now ends it about now.
TEST(SwitchSimulator, TheClockStartsWhereItIsToldAndCanEndARunAtAGivenTime) {
   std::uint64_t const end = 1'750'000'000'000'000;
   for (std::uint64_t changes : {0u, 1u, 20000u}) {
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      std::uint64_t const start = SwitchSimulator::startToEndAt(end, changes, 200);
      SwitchSimulator sim(status, {4, 2, 200, 9, start});
      EXPECT_EQ(sim.now(), static_cast<double>(start) / 1e6);
      sim.applyChanges(changes);
      EXPECT_NEAR(sim.now(), static_cast<double>(end) / 1e6, 5) << changes;
   }
   // A run longer than the time since 1970 starts at 1970.
   EXPECT_EQ(SwitchSimulator::startToEndAt(1'000'000, 1'000'000, 1), 0u);
}

// One event, as a notifiee of the switch hears it: counters, then the log, then logFirst and
// logLast, then version; when the log is full, the oldest event goes first, so that the log
// never holds more than logMax events, not even while the change is announced.
TEST(SwitchSimulator, AnEventWritesCountersThenTheLogThenVersion) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   // One interface and one fid: nothing moves and nothing goes away, so the first step learns.
   SwitchSimulator sim(status, {1, 1, 10, 5});
   hwtest::Log log;
   auto recorder = hwtest::listen<hwtest::GeneralRecorder>(status, "sw", &log);
   std::size_t largestLog = 0;
   class LogWatch : public GeneralStatus::NotifieeConst {
   public:
      explicit LogWatch(std::size_t* largest) : largest_(largest) {}
      void onMacEventLog(Zel::U32) override {
         *largest_ = std::max<std::size_t>(*largest_, notifier()->macEventLogSize());
      }
      std::size_t* largest_;
   };
   Zel::Ptr<LogWatch> watch(new LogWatch(&largestLog));
   watch->notifierIs(status);
   watch->isRegisteredNotifieeIs(true);

   sim.step();
   ASSERT_EQ(log.size(), 6u);
   EXPECT_GE(log[0].id, 258);  // the counter of the learned address's entry type
   EXPECT_LE(log[0].id, 271);
   EXPECT_EQ(log[1], (hwtest::Heard{"sw", 272, ""}));
   EXPECT_EQ(log[2], (hwtest::Heard{"sw", 276, "1"}));
   EXPECT_EQ(log[3], (hwtest::Heard{"sw", 277, ""}));  // the first event is also the oldest
   EXPECT_EQ(log[4], (hwtest::Heard{"sw", 278, ""}));
   EXPECT_EQ(log[5], (hwtest::Heard{"sw", 280, ""}));

   sim.applyChanges(3);
   log.clear();
   sim.step();
   std::vector<hwtest::Heard> const tail(log.end() - 5, log.end());
   EXPECT_EQ(
       tail,
       (std::vector<hwtest::Heard>{
           {"sw", 276, "1"}, {"sw", 277, ""}, {"sw", 276, "5"}, {"sw", 278, ""}, {"sw", 280, ""}}));
   EXPECT_EQ(status->logFirst(), 2u);
   EXPECT_EQ(status->logLast(), 5u);
   sim.applyChanges(100);
   EXPECT_EQ(largestLog, status->logMax());
}

TEST(SwitchSimulator, SequenceNumbersWrapPastZero) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   status->logLastIs(0xfffffffeu);
   SwitchSimulator sim(status, {1, 1, 10, 5});
   sim.applyChanges(3);
   std::vector<Zel::U32> seqs;
   for (LoggedEvent const& l : eventsOldestFirst(*status)) seqs.push_back(l.seq);
   EXPECT_EQ(seqs, (std::vector<Zel::U32>{0xffffffffu, 1, 2}));
   EXPECT_EQ(status->logFirst(), 0xffffffffu);
   EXPECT_EQ(status->logLast(), 2u);
}

TEST(SwitchSimulator, RefusesAConfigurationItCannotRunAndTouchesNothing) {
   for (SimulatorConfig const& bad :
        {SimulatorConfig{0, 1, 10, 1}, SimulatorConfig{1, 0, 10, 1},
         SimulatorConfig{1, 4095, 10, 1}, SimulatorConfig{1, 1, 0, 1}, SimulatorConfig{1, 1, -3, 1},
         SimulatorConfig{1, 1, std::nan(""), 1}, SimulatorConfig{1, 1, INFINITY, 1}}) {
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      EXPECT_THROW(SwitchSimulator(status, bad), std::invalid_argument)
          << bad.interfaces << " " << bad.fids << " " << bad.rate;
      EXPECT_EQ(status->intfStatusSize() + status->fdbStatusSize(), 0u);
   }
   // The limits themselves, which publish accepts.
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   SwitchSimulator(status, {SimulatorConfig::maxInterfaces, SimulatorConfig::maxFids, 1e6, 0})
       .applyChanges(100);
   EXPECT_GE(status->intfStatusSize() + status->fdbStatusSize(), 5110u);
}

}  // namespace
