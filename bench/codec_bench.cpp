// Costs of the attribute-log codec, each beside a baseline measured in the same run:
//   - decoding an interface name the process knows, against the locked map lookup that a table
//     guarded by one mutex does for the same name (one thread, and four contending),
//   - decoding a whole MacEvent, against copying its 44 bytes out of the same input,
//   - writing a scalar message through a Frame into the bounded send buffer and flushing it,
//     against appending the same 32 bytes to a vector.
#include <Hostwatch/MacEvent.h>
#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/NboAttrLog.h>

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace Log = Zel::NboAttrLog;

// Longer than a short-string buffer, as names with a sub-interface are.
std::string const knownName = "Port-Channel1000.4094";

// An input opened on one message that `write` fills.
template <class Write>
Zel::Ptr<Log::In> inputWith(Write write) {
   auto out = Log::Out::outIs();
   out->nextHeaderIs(Log::MsgHeader{Zel::EntityId(3), 276, true, 0, 0, false});
   write(out);
   out->messageDone();
   auto in = Log::In::inIs(4096);
   in->bytesIs(out->flushableBytes().data(), out->flushableBytes().size());
   in->nextHeader();
   return in;
}

// An event that moved between two interfaces: 44 bytes on the wire.
Hostwatch::MacEvent sampleEvent() {
   return Hostwatch::MacEvent(
       1.5, Bridging::Fid(10), Linkos::EthAddr(0, 0x1c, 0x73, 1, 2, 3),
       Linkos::IntfId(Zel::String8("Ethernet1")), Linkos::IntfId(Zel::String8("Ethernet2")),
       Bridging::EntryType::learnedDynamic, Bridging::EntryType::configuredStatic);
}

// ---- baselines

// The same name looked up the way a table behind one mutex does: copy, lock, hash, compare.
void BM_Baseline_LockedMapLookup(benchmark::State& state) {
   static std::mutex mutex;
   static std::unordered_map<std::string, Zel::U32> const map = [] {
      std::unordered_map<std::string, Zel::U32> m;
      for (Zel::U32 i = 0; i < 1000; ++i) m.emplace("Ethernet" + std::to_string(i), i);
      m.emplace(knownName, 1000);
      return m;
   }();
   auto in = inputWith([](auto const& out) { out << Linkos::IntfId(Zel::String8(knownName)); });
   auto const start = in->readPosition();
   for (auto _ : state) {
      in->readPositionIs(start);
      char bytes[Linkos::IntfNameTable::maxNameLength];
      Zel::U8 length = in->nextU8();
      in->nextBytes(bytes, length);
      std::lock_guard lock(mutex);
      benchmark::DoNotOptimize(map.find(std::string(bytes, length))->second);
   }
}
BENCHMARK(BM_Baseline_LockedMapLookup)->Threads(1)->Threads(4);

void BM_Baseline_CopyMacEventBytes(benchmark::State& state) {
   Hostwatch::MacEvent const e = sampleEvent();
   auto in = inputWith([&](auto const& out) { out << e; });
   auto const start = in->readPosition();
   Zel::U8 bytes[44];
   for (auto _ : state) {
      in->readPositionIs(start);
      in->nextBytes(bytes, sizeof bytes);
      benchmark::DoNotOptimize(bytes);
   }
}
BENCHMARK(BM_Baseline_CopyMacEventBytes);

void BM_Baseline_AppendBytes(benchmark::State& state) {
   std::vector<Zel::U8> buffer;
   buffer.reserve(64 * 1024);
   Zel::U8 const message[32] = {0, 0, 0, 0x1c};
   for (auto _ : state) {
      buffer.insert(buffer.end(), message, message + sizeof message);
      benchmark::DoNotOptimize(buffer.data());
      buffer.clear();
   }
}
BENCHMARK(BM_Baseline_AppendBytes);

// ---- the codec

void BM_DecodeKnownIntfId(benchmark::State& state) {
   Linkos::IntfId const id{Zel::String8(knownName)};
   auto in = inputWith([&](auto const& out) { out << id; });
   auto const start = in->readPosition();
   for (auto _ : state) {
      in->readPositionIs(start);
      benchmark::DoNotOptimize(Linkos::IntfId(in.ptr(), Zel::StreamBogon::streamBogon));
   }
}
BENCHMARK(BM_DecodeKnownIntfId)->Threads(1)->Threads(4);

void BM_DecodeMacEvent(benchmark::State& state) {
   Hostwatch::MacEvent const e = sampleEvent();
   auto in = inputWith([&](auto const& out) { out << e; });
   auto const start = in->readPosition();
   for (auto _ : state) {
      in->readPositionIs(start);
      benchmark::DoNotOptimize(Hostwatch::MacEvent(in.ptr(), Zel::StreamBogon::streamBogon));
   }
}
BENCHMARK(BM_DecodeMacEvent);

void BM_WriteScalarMessageInAFrame(benchmark::State& state) {
   auto out = Log::Out::outIs();
   Zel::U32 v = 0;
   for (auto _ : state) {
      {
         Log::Out::Frame frame(out.ptr(),
                               Log::MsgHeader{Zel::EntityId(0x2b), 258, false, 4, 0, false});
         out << Zel::Connection::Out::tokenBegin;
         out << ++v;
         out << Zel::Connection::Out::tokenEnd;
      }
      out->consume(out->flushableBytes().size());
   }
}
BENCHMARK(BM_WriteScalarMessageInAFrame);

}  // namespace

BENCHMARK_MAIN();
