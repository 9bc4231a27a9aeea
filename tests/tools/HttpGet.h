// A plain HTTP/1.0 GET on a loopback TCP port, as a scraper sends one: for the tests of the
// exporter and of the Prometheus that scrapes it, and for the exporter's benchmark.
//
// The rule: every call is bounded by its timeout; a server that does not answer in time, or
// is not there, gives status 0 and the reason in `error`, never a hang or an exception.
#pragma once

#include <cstdint>
#include <string>

namespace ToolTest {

struct HttpResponse {
   int status = 0;  // 0 when no whole response came
   std::string headers;
   std::string body;
   std::string error;
};

// `target` is the path and query ("/metrics", "/api/v1/query?query=up"); `acceptGzip` asks for
// a compressed body, as Prometheus does (the body is then left compressed).
HttpResponse httpGet(std::uint16_t port, std::string const& target, double timeoutSeconds = 10,
                     bool acceptGzip = false);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t freeLoopbackPort();

// `text` with every byte that a URL query may not hold as it is written as %XX.
std::string urlEncoded(std::string const& text);

}  // namespace ToolTest
