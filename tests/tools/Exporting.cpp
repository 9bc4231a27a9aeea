/*
 * Runs the exporter as a child process for the tests and judges what it serves. The port is read
 * from the line the process prints, and each scrape is a GET of /metrics on that port, parsed into
 * samples. On the other side, a status tree in the test's memory is turned into the series it
 * should give, with a table of metric names kept here. Both end up as maps from series key to
 * value, which are compared key by key.
 */
#include "tools/Exporting.h"

#include <Hostwatch/Status.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tools/HttpGet.h"

namespace ToolTest {

namespace {

using Hostwatch::GeneralStatus;

// The documented metric of each counter, spelled out here rather than taken from the tool.
struct CounterMetric {
   char const* metric;  // after the scope's prefix
   char const* kind;    // the `kind` label of a MAC counter, or null
   std::uint64_t (*read)(GeneralStatus const&);
};
// MAC_COUNTER(peerStatic) gives the kind label "peerStatic" and reads s.peerStaticMacs(), so the
// label is tied to the accessor's name: following a renamed accessor here would change the
// expected label too.
#define MAC_COUNTER(kind)                                                                   \
   {                                                                                        \
      "macs", #kind, [](GeneralStatus const& s) -> std::uint64_t { return s.kind##Macs(); } \
   }
#define EVENT_COUNTER(metric, attr)                                                     \
   {                                                                                    \
      metric, nullptr, [](GeneralStatus const& s) -> std::uint64_t { return s.attr(); } \
   }
CounterMetric const counterMetrics[] = {
    MAC_COUNTER(learnedDynamic),
    MAC_COUNTER(learnedSecure),
    MAC_COUNTER(configuredDynamic),
    MAC_COUNTER(configuredSecure),
    MAC_COUNTER(configuredStatic),
    MAC_COUNTER(peerDynamic),
    MAC_COUNTER(peerStatic),
    MAC_COUNTER(peerSecure),
    MAC_COUNTER(learnedRemote),
    MAC_COUNTER(configuredRemote),
    MAC_COUNTER(receivedRemote),
    MAC_COUNTER(peerLearnedRemote),
    MAC_COUNTER(peerConfiguredRemote),
    MAC_COUNTER(peerReceivedRemote),
    EVENT_COUNTER("add_events_total", addEvents),
    EVENT_COUNTER("remove_events_total", removeEvents),
    EVENT_COUNTER("move_events_total", moveEvents),
    EVENT_COUNTER("other_events_total", otherEvents),
};
#undef MAC_COUNTER
#undef EVENT_COUNTER

void addEntity(std::map<std::string, double>& out, std::string const& prefix, Labels const& key,
               GeneralStatus const& s) {
   for (CounterMetric const& c : counterMetrics) {
      // A fresh copy for each counter, so a kind label does not stay for the next one. An
      // interface gives hostwatch_intf_macs with intf and kind, but
      // hostwatch_intf_add_events_total with intf alone.
      Labels labels = key;
      if (c.kind) labels.emplace_back("kind", c.kind);
      out[seriesKey(prefix + c.metric, labels)] = static_cast<double>(c.read(s));
   }
}

}  // namespace

Exporter::Exporter(std::string const& socket)
    : process({"export", "--socket", socket, "--listen", "127.0.0.1:0"}) {
   std::string const intro = "serving http://127.0.0.1:";
   // Waits for the text after the port as well: output may come in pieces, and a port cut short
   // would still read as a number.
   bool const listening = process.waitForOutput([&](std::string const& out) {
      return out.starts_with(intro) && out.find("/metrics\n") != std::string::npos;
   });
   if (!listening) {
      ADD_FAILURE() << "the exporter did not listen: " << process.out() << process.err();
      // port stays 0, which the tests check before they scrape.
      return;
   }
   unsigned p = 0;
   std::sscanf(process.out().c_str() + intro.size(), "%u", &p);
   port = static_cast<std::uint16_t>(p);
}

Scrape Exporter::scrape() {
   HttpResponse const r = httpGet(port, "/metrics");
   // A failed request, or text that does not parse, fails the test and gives an empty scrape.
   // upOf() is -1 for that, so a wait for up or down does not take it for an answer.
   if (r.status != 200) {
      ADD_FAILURE() << "GET /metrics: " << r.status << " " << r.error << r.body;
      return {};
   }
   try {
      return parseScrape(r.body);
   } catch (std::runtime_error const& e) {
      ADD_FAILURE() << "GET /metrics is not Prometheus's text format: " << e.what();
      return {};
   }
}

bool Exporter::scrapeUntil(std::function<bool(Scrape const&)> const& ready, Scrape& last,
                           double seconds, std::function<void()> const& meanwhile) {
   auto const deadline = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
   for (;;) {
      last = scrape();
      if (ready(last)) return true;
      // Checked after ready, so there is at least one scrape even with no time left, and a wait
      // ends early when the exporter has died.
      if (std::chrono::steady_clock::now() >= deadline || !process.running()) return false;
      if (meanwhile) {
         meanwhile();
      } else {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
   }
}

double upOf(Scrape const& s) {
   auto const it = s.samples.find("hostwatch_up");
   return it == s.samples.end() ? -1 : it->second;
}

std::map<std::string, double> statusSeries(Scrape const& s) {
   std::map<std::string, double> out = s.named("hostwatch_");
   out.erase("hostwatch_up");
   out.erase("hostwatch_syncs_total");
   return out;
}

std::map<std::string, double> expectedSeries(GeneralStatus const& status) {
   std::map<std::string, double> out;
   addEntity(out, "hostwatch_", {}, status);
   // Only the root has interfaces and fids; any other status gives just its own counters, under
   // the root's prefix.
   auto const* root = dynamic_cast<Hostwatch::Status const*>(&status);
   if (!root) return out;
   for (auto it = root->intfStatusIteratorConst(); it; ++it) {
      addEntity(out, "hostwatch_intf_", {{"intf", std::string(it.key().nameView())}}, *it.member());
   }
   for (auto it = root->fdbStatusIteratorConst(); it; ++it) {
      addEntity(out, "hostwatch_fid_", {{"fid", std::to_string(it.key().value())}}, *it.member());
   }
   return out;
}

testing::AssertionResult sameSeries(std::map<std::string, double> const& got,
                                    std::map<std::string, double> const& want) {
   std::vector<std::string> differences;
   auto const note = [&](std::string const& key, std::map<std::string, double> const& m) {
      auto const it = m.find(key);
      return it == m.end() ? std::string("none") : std::to_string(it->second);
   };
   // Holds the keys of both sides, so a series missing on either is found. insert() keeps the
   // value from got for a shared key, but only the keys matter here.
   std::map<std::string, double> all = got;
   all.insert(want.begin(), want.end());
   for (auto const& [key, value] : all) {
      // Compares the values as text with six decimals, enough for whole counters; a missing series
      // reads "none", which differs from a 0.
      if (note(key, got) != note(key, want)) {
         differences.push_back(key + ": " + note(key, got) + " where " + note(key, want) +
                               " was expected");
      }
   }
   if (differences.empty()) return testing::AssertionSuccess();
   auto failure = testing::AssertionFailure()
                  << differences.size() << " of " << all.size() << " series differ:";
   for (std::size_t i = 0; i < differences.size() && i < 5; ++i) {
      failure << "\n  " << differences[i];
   }
   return failure;
}

}  // namespace ToolTest
