// What a Prometheus scrape of `hostwatch export` costs on a big switch (1,024 interfaces and
// 4,096 fids, so 5,121 status entities and 92,178 status samples), each part beside a baseline
// measured in the same run:
//   - BM_ExportSnapshot: the copy of the tree's counters that the mirror's thread takes (the only
//     part of a scrape's work that runs on the mirror's thread, at most ten times a second),
//   - BM_ExportFamilies: the snapshot made into prometheus-cpp's metric families,
//   - BM_ExportScrapeText: the whole of a scrape's work but HTTP: families, then prometheus-cpp's
//     text serializer,
//   - BM_ExportScrapeHttp/0 and /1: GET /metrics through the exporter's HTTP server on loopback,
//     answered plainly (/0) and gzip-compressed as Prometheus asks for it (/1),
//   - BM_Baseline_HandFormatted: the same samples, with the same names and labels, and HELP and
//     TYPE lines of the same length, formatted by hand straight from the snapshot into one
//     string (the bytes of text come out within a few of the serializer's).
// Counters: samples and bytes of text per scrape.
#include <Hostwatch/Status.h>
#include <benchmark/benchmark.h>
#include <prometheus/text_serializer.h>

#include <charconv>
#include <memory>
#include <sstream>
#include <string>

#include "exporter/MetricFamilies.h"
#include "exporter/MetricsBoard.h"
#include "exporter/MetricsServer.h"
#include "exporter/MetricsSnapshot.h"
#include "status/StatusView.h"
#include "tools/HttpGet.h"

namespace {

using HostwatchTool::MetricsSnapshot;

constexpr int interfaces = 1024;
constexpr int fids = 4096;

// Every counter of every entity set, to a value that differs from entity to entity.
Zel::Ptr<Hostwatch::Status> const& bigTree() {
   static Zel::Ptr<Hostwatch::Status> const tree = [] {
      Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
      std::vector<Hostwatch::GeneralStatus*> all{sw.ptr()};
      for (int i = 1; i <= interfaces; ++i) {
         all.push_back(
             sw->intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet" + std::to_string(i)))).ptr());
      }
      for (int f = 1; f <= fids; ++f) {
         all.push_back(sw->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(f))).ptr());
      }
      std::int64_t v = 1;
      for (auto* s : all) {
         for (auto const& c : HostwatchTool::counterAttrs()) c.add(*s, (v = v * 7 % 100003));
      }
      return sw;
   }();
   return tree;
}

std::shared_ptr<MetricsSnapshot const> const& bigSnapshot() {
   static auto const s = std::make_shared<MetricsSnapshot const>(*bigTree());
   return s;
}

std::string prometheusText(MetricsSnapshot const& s) {
   std::ostringstream out;
   prometheus::TextSerializer().Serialize(out, HostwatchTool::metricFamilies(s));
   return out.str();
}

std::size_t samplesOf(MetricsSnapshot const& s) {
   return (1 + s.interfaceCount() + s.fidCount()) * HostwatchTool::counterAttrs().size() + 2;
}

void report(benchmark::State& state, std::size_t bytes) {
   std::size_t const samples = samplesOf(*bigSnapshot());
   state.counters["samples"] = static_cast<double>(samples);
   state.counters["bytes"] = static_cast<double>(bytes);
   state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

void BM_ExportSnapshot(benchmark::State& state) {
   auto const& tree = bigTree();
   for (auto _ : state) {
      MetricsSnapshot const s(*tree);
      benchmark::DoNotOptimize(s.fidCount());
   }
   report(state, 0);
}
BENCHMARK(BM_ExportSnapshot)->Unit(benchmark::kMillisecond);

void BM_ExportFamilies(benchmark::State& state) {
   auto const& s = bigSnapshot();
   for (auto _ : state) {
      auto families = HostwatchTool::metricFamilies(*s);
      benchmark::DoNotOptimize(families.data());
   }
   report(state, 0);
}
BENCHMARK(BM_ExportFamilies)->Unit(benchmark::kMillisecond);

void BM_ExportScrapeText(benchmark::State& state) {
   auto const& s = bigSnapshot();
   std::size_t bytes = 0;
   for (auto _ : state) {
      std::string const text = prometheusText(*s);
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
   }
   report(state, bytes);
}
BENCHMARK(BM_ExportScrapeText)->Unit(benchmark::kMillisecond);

void BM_ExportScrapeHttp(benchmark::State& state) {
   auto const board = std::make_shared<HostwatchTool::MetricsBoard>();
   board->snapshotIs(bigSnapshot());
   HostwatchTool::MetricsServer const server({"127.0.0.1", 0}, board);
   bool const gzip = state.range(0) != 0;
   std::size_t bytes = 0;
   for (auto _ : state) {
      ToolTest::HttpResponse const r = ToolTest::httpGet(server.port(), "/metrics", 10, gzip);
      if (r.status != 200) {
         state.SkipWithError(("GET /metrics: " + r.error).c_str());
         break;
      }
      bytes = r.body.size();
   }
   report(state, bytes);
}
BENCHMARK(BM_ExportScrapeHttp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text prometheus-cpp writes, by hand.
class HandFormatter {
public:
   explicit HandFormatter(MetricsSnapshot const& s) : s_(s) {}

   std::string text() {
      out_.clear();
      family("hostwatch_up", "gauge");
      sample("hostwatch_up", {}, {}, s_.up() ? 1 : 0);
      family("hostwatch_syncs_total", "counter");
      sample("hostwatch_syncs_total", {}, {}, s_.syncs());
      scope(
          "hostwatch_", nullptr, 1, [&](std::size_t) { return std::string(); },
          [&](std::size_t) { return s_.switchCounters(); });
      scope(
          "hostwatch_intf_", "intf", s_.interfaceCount(),
          [&](std::size_t i) { return s_.interfaceName(i); },
          [&](std::size_t i) { return s_.interfaceCounters(i); });
      scope(
          "hostwatch_fid_", "fid", s_.fidCount(),
          [&](std::size_t i) { return std::to_string(s_.fid(i)); },
          [&](std::size_t i) { return s_.fidCounters(i); });
      return out_;
   }

private:
   template <class Key, class Counters>
   void scope(std::string const& prefix, char const* label, std::size_t n, Key key,
              Counters counters) {
      static char const* const events[] = {"add_events_total", "remove_events_total",
                                           "move_events_total", "other_events_total"};
      std::string const macs = prefix + "macs";
      family(macs, "gauge");
      for (std::size_t i = 0; i < n; ++i) {
         auto const c = counters(i);
         std::string const k = key(i);
         for (std::size_t m = 0; m < 14; ++m) sample(macs, label, k, c[m], kinds_[m]);
      }
      for (std::size_t e = 0; e < 4; ++e) {
         std::string const name = prefix + events[e];
         family(name, "counter");
         for (std::size_t i = 0; i < n; ++i) sample(name, label, key(i), counters(i)[14 + e]);
      }
   }

   void family(std::string const& name, char const* type) {
      out_ += "# HELP " + name + " help text of about the same length as the exporter's\n";
      out_ += "# TYPE " + name + " " + type + "\n";
   }

   void sample(std::string const& name, char const* label, std::string const& key,
               std::uint64_t value, std::string const& kind = {}) {
      out_ += name;
      if (label || !kind.empty()) {
         out_ += '{';
         if (label) (((out_ += label) += "=\"") += key) += '"';
         if (label && !kind.empty()) out_ += ',';
         if (!kind.empty()) ((out_ += "kind=\"") += kind) += '"';
         out_ += '}';
      }
      out_ += ' ';
      char buf[24];
      auto const [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
      out_.append(buf, end);
      out_ += '\n';
   }

   MetricsSnapshot const& s_;
   std::string out_;
   std::string const kinds_[14] = {"learnedDynamic",       "learnedSecure",     "configuredDynamic",
                                   "configuredSecure",     "configuredStatic",  "peerDynamic",
                                   "peerStatic",           "peerSecure",        "learnedRemote",
                                   "configuredRemote",     "receivedRemote",    "peerLearnedRemote",
                                   "peerConfiguredRemote", "peerReceivedRemote"};
};

void BM_Baseline_HandFormatted(benchmark::State& state) {
   HandFormatter f(*bigSnapshot());
   std::size_t bytes = 0;
   for (auto _ : state) {
      std::string const text = f.text();
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
   }
   report(state, bytes);
}
BENCHMARK(BM_Baseline_HandFormatted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
