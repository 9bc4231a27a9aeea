// What a subscriber that has stopped reading costs its publisher:
//   - BM_StoppedSubscribers/<n>: changes of a counter of a published status, with n mirror
//     processes that synced and were then stopped (SIGSTOP). Once their sockets and send buffers
//     are full, a change can only mark its attribute dirty for each of them; the loop runs a round
//     every `flushEvery` changes, as a publisher's does. So (time(n) - time(0)) / n is the cost of
//     one stopped subscriber per change. Counter: the memory the publisher holds for each stopped
//     subscriber (bytes allocated, its connection and send buffer included).
//   - BM_Baseline_DirtyBits/<n>: the least that work can cost: per change, a compare-and-store and
//     one indirect call per subscriber that sets a bit in that subscriber's word.
#include <Hostwatch/GeneralStatus.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogOut.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

#include "Baseline.h"
#include "StreamFixture.h"

namespace {

using namespace bench;
using Hostwatch::GeneralStatus;

U64 mirrorUntilClosed(std::string const& path, int ack) {
   Zel::ActivityLoop loop;
   Mirroring m(loop, path);
   bool told = false;
   while (m.c->isOpen()) {
      loop.runOnce(50);
      if (!told && m.inSync()) {
         sendAck(ack);
         told = true;
      }
   }
   return 0;
}

void BM_StoppedSubscribers(benchmark::State& state) {
   std::size_t const n = std::size_t(state.range(0));
   std::string const path = socketPath("stopped");
   Publishing pub(path);
   Zel::ActivityLoop& loop = pub.loop;
   auto const& subs = pub.subs;
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   pub.dir->entryIs("sw", sw);
   U64 const before = allocatedBytes();
   std::vector<Child> mirrors;
   for (std::size_t i = 0; i < n; ++i) {
      mirrors.push_back(forkChild([&](int ack) { return mirrorUntilClosed(path, ack); }));
   }
   for (Child& m : mirrors) m.awaitAck([&] { loop.runOnce(1); });
   for (Child& m : mirrors) ::kill(m.pid, SIGSTOP);
   // Until every stopped subscriber's socket and send buffer are full.
   U32 v = 0;
   auto full = [&] {
      for (auto const& c : subs) {
         if (c->out()->hasSufficientBuffer()) return false;
      }
      return true;
   };
   while (!full()) {
      sw->learnedDynamicMacsIs(++v);
      if (v % flushEvery == 0) loop.runOnce(0);
   }
   U64 const held = allocatedBytes() - before;
   for (auto _ : state) {
      sw->learnedDynamicMacsIs(++v);
      if (v % flushEvery == 0) loop.runOnce(0);
   }
   state.SetItemsProcessed(state.iterations());
   if (n) state.counters["held_bytes_per_subscriber"] = double(held) / double(n);
   for (Child& m : mirrors) ::kill(m.pid, SIGCONT);
   for (auto const& c : subs) c->close("done");
   loop.runOnce(0);
   for (Child& m : mirrors) m.finish();
}
BENCHMARK(BM_StoppedSubscribers)->Arg(0)->Arg(1)->Arg(16);

struct DirtyMark : Observer {
   void onField() override { word |= 1u << 3; }
   U32 word = 0;
};

void BM_Baseline_DirtyBits(benchmark::State& state) {
   std::size_t const n = std::size_t(state.range(0));
   std::unique_ptr<Setter> const field = plainSetter();
   std::vector<std::unique_ptr<Observer>> marks;
   for (std::size_t i = 0; i < n; ++i) marks.push_back(std::make_unique<DirtyMark>());
   U32 v = 0;
   for (auto _ : state) {
      field->fieldIs(++v);
      for (auto const& m : marks) m->onField();
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_DirtyBits)->Arg(0)->Arg(1)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
