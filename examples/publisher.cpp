// A process that publishes its own status: it makes the tree, serves it on a Unix socket, and
// changes it, recording a MAC address that moves between two interfaces every 0.2 s, until it
// is stopped with SIGINT or SIGTERM.
//
//    hostwatch-example-publisher SOCKET
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Publisher.h>

#include <chrono>
#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t stopped = 0;

// The switch and both interfaces count the move; the switch's log keeps its newest logMax()
// events, under sequence numbers from logFirst() to logLast().
void recordMove(Hostwatch::Status& sw, Linkos::IntfId const& from, Linkos::IntfId const& to) {
   sw.moveEventsInc(1);
   sw.intfStatus(from)->moveEventsInc(1);
   sw.intfStatus(to)->moveEventsInc(1);
   if (sw.macEventLogSize() == sw.logMax()) {
      sw.macEventLogDel(sw.logFirst());
      sw.logFirstIs(sw.logFirst() + 1);
   }
   Zel::Seconds const now =
       std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
   Zel::U32 const seq = sw.logLast() + 1;
   sw.macEventLogIs(
       seq, Hostwatch::MacEvent(now, Bridging::Fid(1), Linkos::EthAddr(0x02, 0, 0, 0, 0, 0x17), to,
                                from, Bridging::EntryType::learnedDynamic,
                                Bridging::EntryType::learnedDynamic));
   if (sw.logFirst() == 0) sw.logFirstIs(seq);
   sw.logLastIs(seq);
}

}  // namespace

int main(int argc, char** argv) {
   if (argc != 2) {
      std::cerr << "usage: hostwatch-example-publisher SOCKET\n";
      return 2;
   }
   std::signal(SIGINT, [](int) { stopped = 1; });
   std::signal(SIGTERM, [](int) { stopped = 1; });

   Zel::Ptr<Hostwatch::Status> const sw = Hostwatch::statusFactory("sw");
   Linkos::IntfId const ports[] = {Linkos::IntfId("Ethernet1"), Linkos::IntfId("Ethernet2")};
   for (auto const& port : ports) sw->intfStatusIs(port);

   Zel::ActivityLoop loop;
   try {
      Zel::Publisher publisher(loop, Zel::StreamEndpoint::unixSocket(argv[1]));
      publisher.rootIs(sw);
      std::cout << "serving sw on " << argv[1] << std::endl;
      int moves = 0;
      loop.timerIs(0.2, [&] {
         ++moves;
         recordMove(*sw, ports[moves % 2], ports[(moves + 1) % 2]);
      });
      while (!stopped) loop.runOnce(100);
   } catch (Zel::Exception const& e) {
      std::cerr << "hostwatch-example-publisher: " << e.message() << '\n';
      return 1;
   }
   return 0;
}
