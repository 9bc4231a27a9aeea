// Costs of the generic interface, each beside the typed call that does the same work in the
// same run:
//   - a read and a write of a counter by attribute id, against the entity's reader and setter
//     (the generic write once with a value made beforehand, once making it from the number);
//   - a burst of changes on a status (events logged, counters moved, children added) watched by
//     a generic client told at once, and by one told in a deferred, coalesced round, against the
//     same burst with a typed notifiee and with no observer at all.
#include <Hostwatch/GenericIf.h>
#include <Zel/ActivityStateMachine.h>
#include <Zel/Builtin.h>

#include <benchmark/benchmark.h>

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::Status;
using Zel::Ptr;
using Op = Zel::GenericIf::AttributeOp;

void BM_TypedRead(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   GeneralStatus* g = s.ptr();
   benchmark::DoNotOptimize(g);
   s->learnedDynamicMacsIs(7);
   for (auto _ : state) benchmark::DoNotOptimize(g->learnedDynamicMacs());
}
BENCHMARK(BM_TypedRead);

void BM_GenericRead(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   s->learnedDynamicMacsIs(7);
   Ptr<Zel::GenericIf> gi = Status::_fwkType()->genericIf_(s.ptr(), true);
   Zel::ZelType* const u32 = Zel::Builtin<unsigned int>::_fwkType();
   for (auto _ : state) {
      Ptr<Zel::GenericIf> v = gi->attributeOp({258, Op::opRead}, nullptr, nullptr);
      benchmark::DoNotOptimize(*static_cast<unsigned int const*>(v->valuePtr(u32)));
   }
}
BENCHMARK(BM_GenericRead);

void BM_TypedWrite(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   GeneralStatus* g = s.ptr();
   benchmark::DoNotOptimize(g);
   Zel::U32 v = 0;
   for (auto _ : state) g->learnedDynamicMacsIs(++v);
}
BENCHMARK(BM_TypedWrite);

void BM_GenericWriteMadeValue(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   Ptr<Zel::GenericIf> gi = Status::_fwkType()->genericIf_(s.ptr(), false);
   unsigned int const one = 1, two = 2;
   Ptr<Zel::GenericIf> const values[] = {
       Zel::Builtin<unsigned int>::_fwkType()->genericIf(static_cast<void const*>(&one), true),
       Zel::Builtin<unsigned int>::_fwkType()->genericIf(static_cast<void const*>(&two), true)};
   unsigned i = 0;
   for (auto _ : state) gi->attributeOp({258, Op::opWrite}, nullptr, values[++i & 1]);
}
BENCHMARK(BM_GenericWriteMadeValue);

void BM_GenericWrite(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   Ptr<Zel::GenericIf> gi = Status::_fwkType()->genericIf_(s.ptr(), false);
   Zel::ZelType* const u32 = Zel::Builtin<unsigned int>::_fwkType();
   unsigned int v = 0;
   for (auto _ : state) {
      ++v;
      gi->attributeOp({258, Op::opWrite}, nullptr,
                      u32->genericIf(static_cast<void const*>(&v), true));
   }
}
BENCHMARK(BM_GenericWrite);

// ---- a burst of changes and who hears of it

constexpr int burstEvents = 64;
constexpr int burstChildren = 8;

// One burst: every change an event brings (log member, counters, version), and children that
// come and go.
void burst(Status& s, Zel::U32 base) {
   Hostwatch::MacEvent const e;
   for (int i = 0; i < burstEvents; ++i) {
      Zel::U32 const seq = base + static_cast<Zel::U32>(i);
      s.macEventLogIs(seq, e);
      if (seq >= 4) s.macEventLogDel(seq - 4);
      s.addEventsInc(1);
      s.learnedDynamicMacsInc(1);
      s.logLastIs(seq);
      s.versionInc(1);
   }
   for (int i = 0; i < burstChildren; ++i) s.fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(i)));
   for (int i = 0; i < burstChildren; ++i) s.fdbStatusDel(Bridging::Fid(static_cast<Zel::U16>(i)));
}

struct TypedObserver : Status::NotifieeConst {
   Zel::U64 heard = 0;
   void onMacEventLog(Zel::U32) override { ++heard; }
   void onAddEvents() override { ++heard; }
   void onLearnedDynamicMacs() override { ++heard; }
   void onLogLast() override { ++heard; }
   void onVersion() override { ++heard; }
   void onFdbStatus(Bridging::Fid) override { ++heard; }
};

struct GenericClient : Zel::GenericIf::Client {
   Zel::U64 heard = 0;
   void onAttribute(Zel::GenericIf&, Zel::AttributeId) override { ++heard; }
   void onAttribute(Zel::GenericIf&, Zel::AttributeId, Zel::GenericIf const&) override { ++heard; }
};

void runBursts(benchmark::State& state, Status& s, Zel::U64 const* heard) {
   Zel::U32 base = 0;
   for (auto _ : state) {
      burst(s, base);
      Zel::runDeferredNotifications();
      base += burstEvents;
   }
   state.counters["callbacks_per_burst"] =
       heard ? static_cast<double>(*heard) / static_cast<double>(state.iterations()) : 0.0;
}

void BM_Burst_NoObserver(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   runBursts(state, *s, nullptr);
}
BENCHMARK(BM_Burst_NoObserver);

void BM_Burst_TypedNotifiee(benchmark::State& state) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   Ptr<TypedObserver> n(new TypedObserver);
   n->notifierIs(s);
   n->isRegisteredNotifieeIs(true);
   runBursts(state, *s, &n->heard);
}
BENCHMARK(BM_Burst_TypedNotifiee);

void genericBursts(benchmark::State& state, bool deferred) {
   Ptr<Status> s = Hostwatch::statusFactory("sw");
   Ptr<Zel::GenericIf> gi = Status::_fwkType()->genericIf_(s.ptr(), true);
   Ptr<GenericClient> c(new GenericClient);
   gi->clientIs(c);
   gi->notificationDeferredIs(deferred);
   runBursts(state, *s, &c->heard);
}

void BM_Burst_GenericClientAtOnce(benchmark::State& state) { genericBursts(state, false); }
BENCHMARK(BM_Burst_GenericClientAtOnce);

void BM_Burst_GenericClientCoalesced(benchmark::State& state) { genericBursts(state, true); }
BENCHMARK(BM_Burst_GenericClientCoalesced);

}  // namespace

BENCHMARK_MAIN();
