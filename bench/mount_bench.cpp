// Costs of many roots on one connection, each beside a baseline measured in the same run:
//   - BM_MountRoots/N: a publisher's directory of N roots (GeneralStatus, a counter set) streamed
//     over an in-memory connection until the subscriber holds all N copies in sync: for each
//     root its announcement, its whole state and its word that it is in sync, read, made and
//     mounted on the other side,
//   - BM_Baseline_MountLocally/N: the same N roots made and mounted in a directory in one
//     process, the least a subscriber must do with them.
// Both report roots per second (items_per_second); across N their ratio stays flat when nothing
// on the way grows with the number of roots already mounted.
#include <Hostwatch/GeneralStatus.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/StreamConnection.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Hostwatch::GeneralStatus;
using Zel::Ptr;

std::vector<Ptr<GeneralStatus>> roots(std::size_t n) {
   std::vector<Ptr<GeneralStatus>> v;
   v.reserve(n);
   for (std::size_t i = 0; i < n; ++i) {
      v.push_back(Ptr<GeneralStatus>(new GeneralStatus(Zel::Name("root" + std::to_string(i)))));
      v.back()->learnedDynamicMacsIs(static_cast<Zel::U32>(i));
   }
   return v;
}

void BM_MountRoots(benchmark::State& state) {
   auto const n = static_cast<std::size_t>(state.range(0));
   for (auto _ : state) {
      state.PauseTiming();
      auto published = Zel::Dir::dirIs("");
      for (auto const& r : roots(n)) published->entryIs(r->name(), r);
      auto mounts = Zel::Dir::dirIs("");
      auto [sub, pub] = Zel::StreamConnection::memoryPairIs({}, {}, 1 << 20);
      sub->demuxer()->mountDirIs(mounts);
      state.ResumeTiming();
      pub->demuxer()->publishedDirIs(published);
      while (sub->demuxer()->state() != Zel::NboAttrLog::Demuxer::stateInSync) {
         bool const moved = pub->step();
         if (!sub->step() && !moved) break;
      }
      state.PauseTiming();
      if (mounts->entryCount() != n || mounts->syncingCount() != 0) {
         state.SkipWithError("the subscriber does not hold every root in sync");
      }
      sub->close("done");
      pub->close("done");
      state.ResumeTiming();
   }
   state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MountRoots)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_Baseline_MountLocally(benchmark::State& state) {
   auto const n = static_cast<std::size_t>(state.range(0));
   for (auto _ : state) {
      auto mounts = Zel::Dir::dirIs("");
      for (auto const& r : roots(n)) mounts->entryIs(r->name(), r, Zel::Dir::syncStateInSync);
      benchmark::DoNotOptimize(mounts->entryCount());
   }
   state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Baseline_MountLocally)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
