// A program of a Hostwatch user, built against an installed Hostwatch and nothing else: it
// creates a status with a child of each kind, observes a change and prints what it saw.
#include <Hostwatch/Status.h>

#include <iostream>

namespace {

class MoveCounter : public Hostwatch::Status::NotifieeConst {
public:
   void onMoveEvents() override { ++heard; }
   void onIntfStatus(Linkos::IntfId) override { ++heard; }
   int heard = 0;
};

}  // namespace

int main() {
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   Zel::Ptr<MoveCounter> counter = new MoveCounter;
   counter->notifierIs(sw);
   counter->isRegisteredNotifieeIs(true);
   sw->moveEventsInc(3);
   sw->intfStatusIs(Linkos::IntfId("Ethernet1"))->moveEventsInc(1);
   sw->fdbStatusIs(Bridging::Fid(10));
   std::cout << "moveEvents " << sw->moveEvents() << ", heard " << counter->heard << ", interfaces "
             << sw->intfStatusSize() << ", fids " << sw->fdbStatusSize() << '\n';
   return 0;
}
