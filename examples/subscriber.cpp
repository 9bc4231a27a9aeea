// A process that mirrors a publisher and prints each change as it arrives: it waits until its
// copy is in sync, then observes the copy with a notifiee. When the publisher goes, the copy
// stays (the same object, with the same observer) and the subscriber connects again.
//
//    hostwatch-example-subscriber SOCKET [CHANGES]
//
// With CHANGES, it ends after printing that many changes.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Subscriber.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

class ChangePrinter : public Hostwatch::Status::NotifieeConst {
public:
   // Prints `limit` changes at most (-1: every one).
   explicit ChangePrinter(long limit) : left_(limit) {}
   bool done() const { return left_ == 0; }

   void onMoveEvents() override {
      print("moveEvents " + std::to_string(rawNotifier()->moveEvents()));
   }
   void onMacEventLog(Zel::U32 seq) override {
      Hostwatch::Status const& sw = *rawNotifier();
      // A key is announced as it enters the log and as it leaves it.
      if (sw.macEventLogContains(seq)) {
         print("event " + std::to_string(seq) + ": " +
               valueToStrep(sw.macEventLog(seq)).stdString());
      } else {
         print("event " + std::to_string(seq) + " left the log");
      }
   }
   void onIntfStatus(Linkos::IntfId port) override {
      bool const there = rawNotifier()->intfStatus(port) != nullptr;
      print("interface " + port.name().stdString() + (there ? " added" : " removed"));
   }

private:
   void print(std::string const& line) {
      if (done()) return;
      std::cout << line << std::endl;
      if (left_ > 0) --left_;
   }

   long left_;
};

}  // namespace

int main(int argc, char** argv) {
   char* end = nullptr;
   long const changes = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
   if (argc < 2 || argc > 3 || (argc == 3 && (*end != '\0' || changes < 0))) {
      std::cerr << "usage: hostwatch-example-subscriber SOCKET [CHANGES]\n";
      return 2;
   }
   Zel::ActivityLoop loop;
   Zel::Subscriber subscriber(loop, Zel::StreamEndpoint::unixSocket(argv[1]));
   Zel::Ptr<ChangePrinter> const printer(new ChangePrinter(changes));
   subscriber.onInSyncIs([&] {
      Zel::Ptr<Hostwatch::Status> const copy = subscriber.copy<Hostwatch::Status>("sw");
      if (!copy) return;
      std::cout << "in sync: moveEvents " << copy->moveEvents() << ", events " << copy->logFirst()
                << " to " << copy->logLast() << std::endl;
      printer->notifierIs(copy);
      printer->isRegisteredNotifieeIs(true);
   });
   subscriber.onLinkLostIs([](Zel::String8 const& why) {
      std::cout << "lost the publisher (" << why << "); connecting again" << std::endl;
   });
   while (!printer->done()) loop.runOnce(-1);
   return 0;
}
