#include "exporter/MetricsServer.h"

#include <CivetServer.h>
#include <prometheus/exposer.h>
#include <signal.h>

#include <exception>
#include <vector>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

// The HTTP server's first complaint while it starts (say, why it cannot bind), which it reports
// on the thread that starts it; later ones, about single requests, are dropped.
thread_local std::string* startupComplaint = nullptr;

extern "C" int onServerLog(mg_connection const*, char const* message) {
   if (startupComplaint && startupComplaint->empty() && message) *startupComplaint = message;
   return 1;  // handled: the server writes no log of its own
}

// Blocks SIGINT and SIGTERM on this thread while it lives, and so on every thread started
// meanwhile.
class StopSignalsBlocked {
public:
   StopSignalsBlocked() {
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGINT);
      sigaddset(&stop, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &stop, &old_);
   }
   ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
   StopSignalsBlocked(StopSignalsBlocked const&) = delete;
   StopSignalsBlocked& operator=(StopSignalsBlocked const&) = delete;

private:
   sigset_t old_;
};

}  // namespace

MetricsServer::MetricsServer(ListenAddress const& where, std::shared_ptr<MetricsBoard> board)
    : host_(where.host), board_(std::move(board)) {
   std::string const address = where.host + ":" + std::to_string(where.port);
   CivetCallbacks callbacks;
   callbacks.log_message = &onServerLog;
   std::string complaint;
   startupComplaint = &complaint;
   try {
      StopSignalsBlocked const blocked;
      // Two threads: one scrape at a time is the usual load, and a second keeps a slow client
      // from holding up the next scrape.
      exposer_ = std::make_unique<prometheus::Exposer>(
          std::vector<std::string>{"listening_ports", address, "num_threads", "2"}, &callbacks);
   } catch (std::exception const& e) {
      startupComplaint = nullptr;
      throw Failure("cannot serve /metrics on " + address + ": " +
                    (complaint.empty() ? std::string(e.what()) : complaint));
   }
   startupComplaint = nullptr;
   exposer_->RegisterCollectable(board_);
   std::vector<int> const ports = exposer_->GetListeningPorts();
   port_ = ports.empty() ? where.port : static_cast<std::uint16_t>(ports.front());
}

MetricsServer::~MetricsServer() = default;

std::string MetricsServer::url() const {
   return "http://" + host_ + ":" + std::to_string(port_) + "/metrics";
}

}  // namespace HostwatchTool
