// What the tests of `hostwatch export` share: the exporter started in the background and
// listening, its scrapes read back (MetricsText.h), and the series a status tree must give, by
// the names README.md documents, to hold a scrape against.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/MetricsText.h"
#include "tools/ToolProcess.h"

namespace ToolTest {

// `hostwatch export --socket SOCKET --listen 127.0.0.1:0`, listening on `port`.
class Exporter {
public:
   // Fails the test (and leaves `port` 0) if it does not say where it listens in time.
   explicit Exporter(std::string const& socket);

   // One GET /metrics, parsed; fails the test on anything but a valid 200 answer.
   Scrape scrape();
   // Scrapes until `ready` holds for a scrape, calling `meanwhile` between scrapes; the last
   // scrape, and whether `ready` held for it within `seconds`.
   bool scrapeUntil(std::function<bool(Scrape const&)> const& ready, Scrape& last,
                    double seconds = 15, std::function<void()> const& meanwhile = {});

   ToolProcess process;
   std::uint16_t port = 0;
};

// hostwatch_up of a scrape; -1 when it has none.
double upOf(Scrape const& s);

// The samples of a scrape that tell of the status: all of hostwatch_ but hostwatch_up and
// hostwatch_syncs_total.
std::map<std::string, double> statusSeries(Scrape const& s);

// The series that the tree `status` must give: its eighteen counters, those of each interface
// (labelled with its name) and of each fid.
std::map<std::string, double> expectedSeries(Hostwatch::GeneralStatus const& status);

// Whether two sets of series are the same; if not, how many differ and the first few of them.
testing::AssertionResult sameSeries(std::map<std::string, double> const& got,
                                    std::map<std::string, double> const& want);

}  // namespace ToolTest
