// The HTTP side of `hostwatch export`: serves GET /metrics from a MetricsBoard in Prometheus's
// text format, on one IPv4 address and port, from threads of its own (prometheus-cpp's
// civetweb-based exposer, which also answers with gzip when the scraper asks for it and adds
// its own exposer_* metrics to each scrape).
//
// The rule: make it on the main thread, before any thread that should hear SIGINT and SIGTERM
// is started; its threads never take those signals, so they reach the loop that stops on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exporter/MetricsBoard.h"

namespace prometheus {
class Exposer;
}

namespace HostwatchTool {

struct ListenAddress {
   std::string host;        // an IPv4 address in dotted-decimal form
   std::uint16_t port = 0;  // 0: one the kernel chooses
};

class MetricsServer {
public:
   // Listening once it returns; a Failure that names the address and the reason if it cannot.
   MetricsServer(ListenAddress const& where, std::shared_ptr<MetricsBoard> board);
   ~MetricsServer();
   MetricsServer(MetricsServer const&) = delete;
   MetricsServer& operator=(MetricsServer const&) = delete;

   // The port it listens on (the chosen one when it was asked for port 0).
   std::uint16_t port() const { return port_; }
   // Where to scrape it: http://HOST:PORT/metrics.
   std::string url() const;

private:
   std::string host_;
   std::uint16_t port_ = 0;
   std::shared_ptr<MetricsBoard> board_;
   std::unique_ptr<prometheus::Exposer> exposer_;
};

}  // namespace HostwatchTool
