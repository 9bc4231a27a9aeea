// Costs of the status model, each beside a baseline measured in the same run:
//   - writes against a plain compare-and-store of a field (inline, and through a virtual setter,
//     which is the call every writer of the model is),
//   - notified writes against a loop of virtual calls over as many observers plus the store,
//   - collection operations and memory per member and per child.
#include "Baseline.h"

#include <Hostwatch/Status.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;
using Hostwatch::Status;

// ---- baselines

struct Plain {
   Zel::U32 field = 0;
};

void BM_Baseline_CompareAndStore(benchmark::State& state) {
   Plain p;
   Zel::U32 v = 0;
   for (auto _ : state) {
      // Alternates 1, 0, 1, ... and the field starts at 0, so the comparison finds a difference on
      // every pass and the store is part of each iteration.
      v ^= 1;
      if (p.field != v) p.field = v;
      // Without a use the compiler could drop the store, as nothing else reads the field.
      benchmark::DoNotOptimize(p.field);
   }
}
BENCHMARK(BM_Baseline_CompareAndStore);

void BM_Baseline_VirtualSetter(benchmark::State& state) {
   std::unique_ptr<bench::Setter> s = bench::plainSetter();
   bench::Setter* target = s.get();
   // Hides where the pointer came from, so that the call in the loop stays a virtual one instead
   // of being bound at compile time.
   benchmark::DoNotOptimize(target);
   Zel::U32 v = 0;
   for (auto _ : state) {
      v ^= 1;
      target->fieldIs(v);
   }
}
BENCHMARK(BM_Baseline_VirtualSetter);

// The argument is the number of observers; 1 and 8 are also arguments of BM_Write, so those rows
// can be set side by side.
void BM_Baseline_StoreAndObservers(benchmark::State& state) {
   std::vector<std::unique_ptr<bench::Observer>> observers;
   for (int i = 0; i < state.range(0); ++i) observers.push_back(bench::nullObserver());
   Plain p;
   Zel::U32 v = 0;
   for (auto _ : state) {
      v ^= 1;
      if (p.field != v) {
         p.field = v;
         for (auto& o : observers) o->onField();
      }
   }
}
BENCHMARK(BM_Baseline_StoreAndObservers)->Arg(1)->Arg(8);

// ---- the model

struct NullNotifiee : GeneralStatus::NotifieeConst {
   // An empty body would leave nothing to execute; the clobber makes the compiler assume memory is
   // read here, so writes made before the callback can't be put off past it.
   void onLearnedDynamicMacs() override { benchmark::ClobberMemory(); }
};

void BM_WriteEqualValue(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   GeneralStatus* g = s.ptr();
   benchmark::DoNotOptimize(g);
   // Stores the 1 beforehand, so that even the first timed write finds its value already there.
   g->learnedDynamicMacsIs(1);
   for (auto _ : state) g->learnedDynamicMacsIs(1);
}
BENCHMARK(BM_WriteEqualValue);

// The argument is the number of registered notifiees; with 0 the loop times a changing write that
// nobody observes.
void BM_Write(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   std::vector<Zel::Ptr<NullNotifiee>> notifiees;
   for (int i = 0; i < state.range(0); ++i) {
      notifiees.emplace_back(new NullNotifiee);
      notifiees.back()->notifierIs(s);
      notifiees.back()->isRegisteredNotifieeIs(true);
   }
   GeneralStatus* g = s.ptr();
   benchmark::DoNotOptimize(g);
   Zel::U32 v = 0;
   for (auto _ : state) {
      // Toggling makes each write a real change; a repeated value would measure what
      // BM_WriteEqualValue does.
      v ^= 1;
      g->learnedDynamicMacsIs(v);
   }
}
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Arg(8);

void BM_Increment(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   GeneralStatus* g = s.ptr();
   benchmark::DoNotOptimize(g);
   for (auto _ : state) benchmark::DoNotOptimize(g->addEventsInc(1));
}
BENCHMARK(BM_Increment);

MacEvent event(double t) {
   MacEvent e;
   e.timeIs(t);
   return e;
}

void BM_MacEventLogInsert(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   MacEvent e = event(1);
   Zel::U32 key = 0;
   for (auto _ : state) {
      s->macEventLogIs(key++, e);
      // Keys 0 to 4095 are inserted once each, then the log is emptied with the clock stopped.
      // Each timed call thus adds an absent key, and the log never grows beyond 4096 members.
      if (key == 4096) {
         state.PauseTiming();
         s->macEventLogDelAll();
         key = 0;
         state.ResumeTiming();
      }
   }
}
BENCHMARK(BM_MacEventLogInsert);

void BM_MacEventLogReplace(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   for (Zel::U32 k = 0; k < 4; ++k) s->macEventLogIs(k, event(k));
   MacEvent a = event(10), b = event(11);
   bool flip = false;
   for (auto _ : state) {
      flip = !flip;
      // Key 2 lies inside the log's keys 0 to 3, so no member is added. It starts with time 2 and
      // then takes 10, 11, 10, ..., so every write brings a different value.
      s->macEventLogIs(2, flip ? a : b);
   }
}
BENCHMARK(BM_MacEventLogReplace);

// Fills keys 0 to n - 1 without gaps, which the lookup benchmark relies on to hit a member each
// time.
Zel::Ptr<Status> logOf(Zel::U32 n) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   for (Zel::U32 k = 0; k < n; ++k) s->macEventLogIs(k, event(k));
   return s;
}

void BM_MacEventLogLookup(benchmark::State& state) {
   Zel::Ptr<Status> s = logOf(4096);
   Zel::U32 key = 0;
   for (auto _ : state) {
      benchmark::DoNotOptimize(s->macEventLog(key));
      // Wraps 4095 to 0; the mask works because the log's size, 4096, is a power of two.
      key = (key + 1) & 4095;
   }
}
BENCHMARK(BM_MacEventLogLookup);

void BM_MacEventLogIterate4096(benchmark::State& state) {
   Zel::Ptr<Status> s = logOf(4096);
   for (auto _ : state) {
      double sum = 0;
      for (auto it = s->macEventLogIteratorConst(); it; ++it) sum += it.value().time();
      benchmark::DoNotOptimize(sum);
   }
   // Reports a rate per member, comparable with the vector baseline's.
   state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_MacEventLogIterate4096);

void BM_Baseline_VectorIterate4096(benchmark::State& state) {
   std::vector<MacEvent> v;
   for (Zel::U32 k = 0; k < 4096; ++k) v.push_back(event(k));
   for (auto _ : state) {
      double sum = 0;
      for (auto const& e : v) sum += e.time();
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Baseline_VectorIterate4096);

void BM_FdbStatusIsExisting(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   for (int f = 1; f <= 64; ++f) s->fdbStatusIs(Bridging::Fid(f));
   int f = 0;
   for (auto _ : state) {
      // The fids run from 1 to 64 and start over: f = 63 gives 64, f = 64 gives 1. All were
      // created above, so the call finds an existing child.
      benchmark::DoNotOptimize(s->fdbStatusIs(Bridging::Fid(1 + (f++ & 63))));
   }
}
BENCHMARK(BM_FdbStatusIsExisting);

// Memory: what one member or child takes, and what the allocator adds to it.
template <class Make>
void reportMemory(benchmark::State& state, std::size_t size, Make const& make) {
   // Only gives the framework its iteration; the measuring is done once, after the loop.
   for (auto _ : state) benchmark::DoNotOptimize(size);
   auto object = make();
   // The pointer must be the start of a malloc block. Only that block is counted, not further
   // memory the object may own.
   std::size_t usable = malloc_usable_size(static_cast<void*>(object.ptr()));
   state.counters["bytes"] = static_cast<double>(size);
   // glibc keeps 8 bytes of header per chunk beside the usable size it rounds up to.
   state.counters["allocator_bytes"] = static_cast<double>(usable + sizeof(std::size_t) - size);
}

void BM_Memory_MacEventLogMember(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   reportMemory(state, sizeof(GeneralStatus::ZelMacEventLog),
                [&] { return s->newMacEventLog(1, event(1)); });
}
BENCHMARK(BM_Memory_MacEventLogMember)->Iterations(1);

void BM_Memory_FdbStatusChild(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   reportMemory(state, sizeof(Hostwatch::FdbStatus),
                [&] { return s->fdbStatusIs(Bridging::Fid(1)); });
}
BENCHMARK(BM_Memory_FdbStatusChild)->Iterations(1);

void BM_Memory_IntfStatusChild(benchmark::State& state) {
   Zel::Ptr<Status> s = Hostwatch::statusFactory("sw");
   reportMemory(state, sizeof(Hostwatch::IntfStatus),
                [&] { return s->intfStatusIs(Linkos::IntfId("Ethernet1")); });
}
BENCHMARK(BM_Memory_IntfStatusChild)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
