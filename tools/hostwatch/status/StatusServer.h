// Serving status trees on a Unix socket and on TCP addresses (Endpoint.h), as `hostwatch publish`
// and `hostwatch agent` do, through one Zel::Publisher per endpoint, all serving the same roots:
// the socket is owner-only unless the options widen it, a TCP subscriber must show a certificate
// of the CA (unless plain TCP was asked for), every subscriber that connects gets the whole of
// each served root and then every change, and the loop runs until SIGINT or SIGTERM, after which
// the subscribers' connections close and the socket is removed.
//
// A subscriber may change the served trees only when its credentials are among the writers;
// what it writes is applied like the server's own changes and reaches every other subscriber.
//
// The rule: make the server (which listens at once, or throws a Failure that says what to do)
// before printing anything, so that a script that has read a command's first output may connect
// at once; then add the roots, arm the loop's timers and call serve().
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Entity.h>
#include <Zel/Publisher.h>

#include <memory>
#include <string>

#include "SignalStop.h"
#include "status/ServingOptions.h"

namespace HostwatchTool {

// Where `options` serve, as a line says it: the socket and the TCP addresses, by commas.
std::string servedOn(ServeOptions const& options);

class StatusServer {
public:
   explicit StatusServer(ServeOptions const& options);
   ~StatusServer();
   StatusServer(StatusServer const&) = delete;
   StatusServer& operator=(StatusServer const&) = delete;

   // The loop that serves; its timers and connections run inside serve().
   Zel::ActivityLoop& loop() { return loop_; }
   // Serves `root` under its name to every subscriber that connects from now on.
   void rootIs(Zel::Ptr<Zel::Entity> const& root);

   // Runs the loop until `stop` asks. It wakes only for what it watches: its connections, its
   // timers and descriptors, and the stop.
   void serve(SignalStop const& stop);

private:
   Zel::ActivityLoop loop_;
   Zel::Ptr<Zel::Dir> roots_;
   // The Unix socket's (if any) first, then the TCP ones; they go before their loop.
   std::vector<std::unique_ptr<Zel::Publisher>> publishers_;
};

}  // namespace HostwatchTool
