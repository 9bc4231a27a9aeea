// A real Prometheus scrapes `hostwatch export` once a second, and its query API returns what the
// mirror holds: after the publisher changes, the new values; after it goes, hostwatch_up 0 and
// no status series.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TempDirectory.h"
#include "tools/Exporting.h"
#include "tools/HttpGet.h"
#include "tools/Json.h"
#include "tools/OwnPublisher.h"

using namespace ToolTest;

namespace {

using Clock = std::chrono::steady_clock;

// The program `name` on the PATH; empty when there is none.
std::string onPath(std::string const& name) {
   char const* path = std::getenv("PATH");
   std::stringstream dirs(path ? path : "");
   for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string const candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
   }
   return {};
}

// A Prometheus of the test's own, on a free loopback port with a data directory of its own,
// scraping one target every second.
class Prometheus {
public:
   Prometheus(std::string const& program, std::uint16_t target)
       : dir_("hostwatch-prometheus"), port_(freeLoopbackPort()) {
      std::ofstream(dir_.path() + "/prometheus.yml") << "global:\n"
                                                        "  scrape_interval: 1s\n"
                                                        "  scrape_timeout: 1s\n"
                                                        "scrape_configs:\n"
                                                        "  - job_name: hostwatch\n"
                                                        "    static_configs:\n"
                                                        "      - targets: ['127.0.0.1:"
                                                     << target << "']\n";
      process_.emplace(std::vector<std::string>{
          program, "--config.file=" + dir_.path() + "/prometheus.yml",
          "--storage.tsdb.path=" + dir_.path() + "/data",
          "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=error"});
   }
   ~Prometheus() {
      if (process_) process_->stop(SIGTERM, std::chrono::seconds(5));
   }

   bool running() { return process_->poll() < 0; }

   // The result of an instant query, or null when the query did not succeed (Prometheus not
   // ready yet, say).
   std::optional<Json> query(std::string const& promql) {
      HttpResponse const r = httpGet(port_, "/api/v1/query?query=" + urlEncoded(promql), 5);
      if (r.status != 200) return std::nullopt;
      Json const answer = Json::parse(r.body, nullptr, false);
      if (answer.is_discarded() || answer.value("status", "") != "success") return std::nullopt;
      return answer.at("data").at("result");
   }

private:
   HostwatchTool::TempDirectory dir_;
   std::uint16_t port_;
   std::optional<HostwatchTool::ChildProcess> process_;
};

// The value of the one series a query returns, as Prometheus writes it; empty when it returns
// none, "many" for more than one.
std::string valueOf(std::optional<Json> const& result) {
   if (!result || result->empty()) return "";
   if (result->size() > 1) return "many";
   return result->at(0).at("value").at(1).get<std::string>();
}

TEST(Prometheus, QueriesReturnTheMirrorsValuesAsThePublisherChanges) {
   std::string const program = onPath("prometheus");
   if (program.empty()) GTEST_SKIP() << "prometheus is not installed (scripts/setup installs it)";

   SocketDir dir;
   std::string const s = dir.path("s");
   auto publisher = std::make_unique<OwnPublisher>(s);
   Hostwatch::Status& sw = *publisher->status;
   sw.addEventsIs(5);
   auto eth2 = sw.intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet2")));
   eth2->learnedDynamicMacsIs(3);
   sw.fdbStatusIs(Bridging::Fid(10))->moveEventsIs(4);

   Exporter exporter(s);
   ASSERT_NE(exporter.port, 0);
   Prometheus prometheus(program, exporter.port);

   // Waits until every query gives its value, pumping the publisher meanwhile.
   using Expectations = std::vector<std::pair<std::string, std::string>>;
   auto const seen = [&](Expectations const& want, double seconds = 30) {
      auto const deadline = Clock::now() + std::chrono::seconds(static_cast<int>(seconds));
      std::string last;
      for (;;) {
         bool all = true;
         last.clear();
         for (auto const& [promql, value] : want) {
            std::string const got = valueOf(prometheus.query(promql));
            all = all && got == value;
            last += promql + " = '" + got + "' (want '" + value + "'); ";
         }
         if (all) return testing::AssertionSuccess();
         if (Clock::now() >= deadline || !prometheus.running()) {
            return testing::AssertionFailure() << last;
         }
         if (publisher) {
            publisher->pump(0.1);
         } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
      }
   };

   EXPECT_TRUE(seen({{"hostwatch_up", "1"},
                     {"hostwatch_add_events_total", "5"},
                     {"hostwatch_intf_macs{intf=\"Ethernet2\",kind=\"learnedDynamic\"}", "3"},
                     {"hostwatch_fid_move_events_total{fid=\"10\"}", "4"},
                     {"up{job=\"hostwatch\"}", "1"}}));

   sw.addEventsInc(37);
   eth2->learnedDynamicMacsIs(0);
   eth2->peerStaticMacsIs(8);
   sw.intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet3")))->removeEventsIs(2);
   EXPECT_TRUE(seen({{"hostwatch_add_events_total", "42"},
                     {"hostwatch_intf_macs{intf=\"Ethernet2\",kind=\"learnedDynamic\"}", "0"},
                     {"hostwatch_intf_macs{intf=\"Ethernet2\",kind=\"peerStatic\"}", "8"},
                     {"hostwatch_intf_remove_events_total{intf=\"Ethernet3\"}", "2"},
                     {"count(hostwatch_intf_macs)", "28"}}));

   // The status series go stale at once: the scrape no longer has them.
   eth2 = nullptr;
   publisher.reset();
   EXPECT_TRUE(seen({{"hostwatch_up", "0"},
                     {"hostwatch_add_events_total", ""},
                     {"hostwatch_syncs_total", "1"},
                     {"up{job=\"hostwatch\"}", "1"}}));
}

}  // namespace
