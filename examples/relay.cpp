// A process that mirrors a publisher and publishes its copy again, for subscribers that may
// not, or should not, reach the first publisher. Its subscribers are in sync once its own copy
// is; when the first publisher goes, they keep the copy's last state until it is back.
//
//    hostwatch-example-relay UPSTREAM_SOCKET SOCKET
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Publisher.h>
#include <Zel/Subscriber.h>

#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t stopped = 0;

}  // namespace

int main(int argc, char** argv) {
   if (argc != 3) {
      std::cerr << "usage: hostwatch-example-relay UPSTREAM_SOCKET SOCKET\n";
      return 2;
   }
   std::signal(SIGINT, [](int) { stopped = 1; });
   std::signal(SIGTERM, [](int) { stopped = 1; });
   Zel::ActivityLoop loop;
   try {
      Zel::Subscriber upstream(loop, Zel::StreamEndpoint::unixSocket(argv[1]));
      Zel::Publisher publisher(loop, Zel::StreamEndpoint::unixSocket(argv[2]), upstream.copies());
      std::cout << "relaying " << argv[1] << " on " << argv[2] << std::endl;
      // The copies are made by the types' own library: using a type of it here links it in.
      upstream.onInSyncIs([&] {
         if (auto const sw = upstream.copy<Hostwatch::Status>("sw")) {
            std::cout << "in sync: sw with " << sw->intfStatusSize() << " interfaces" << std::endl;
         }
      });
      upstream.onLinkLostIs([](Zel::String8 const& why) {
         std::cout << "lost the publisher (" << why << "); connecting again" << std::endl;
      });
      while (!stopped) loop.runOnce(100);
   } catch (Zel::Exception const& e) {
      std::cerr << "hostwatch-example-relay: " << e.message() << '\n';
      return 1;
   }
   return 0;
}
