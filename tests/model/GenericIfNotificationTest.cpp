// How the generic interfaces of the four entity types tell their clients of changes: at once,
// or deferred to the next round and coalesced per collection; how their adapters follow the
// notification-active protocol; and the faults a burst, an immediate delivery or a client that
// lets go could cause.
#include <Hostwatch/GenericIf.h>
#include <Zel/ActivityLoop.h>
#include <Zel/ActivityStateMachine.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Hostwatch;
using Zel::AttributeId;
using Zel::Ptr;
using Gi = Ptr<Zel::GenericIf>;

class Client : public Zel::GenericIf::Client {
public:
   std::vector<std::string> heard;
   std::function<void()> during;

   void onAttribute(Zel::GenericIf&, AttributeId id) override { hear(std::to_string(id)); }
   void onAttribute(Zel::GenericIf&, AttributeId id, Zel::GenericIf const& key) override {
      hear(std::to_string(id) + "[" + key.strRep().stdString() + "]");
   }

private:
   void hear(std::string s) {
      heard.push_back(std::move(s));
      if (during) std::exchange(during, nullptr)();
   }
};

MacEvent event(double t) { return MacEvent(t, Bridging::Fid(1), {}, {}, {}, {}, {}); }

Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

// A generic interface of `e` as its own type makes it, with a client.
struct Watched {
   Gi gi;
   Ptr<Client> client{new Client};
   explicit Watched(GeneralStatus* e, bool deferred = false)
       : gi(Zel::ZelType::genericIf(e, true)) {
      gi->clientIs(client);
      gi->notificationDeferredIs(deferred);
   }
   std::vector<std::string> const& heard() const { return client->heard; }
};

// One of each entity type, each with its generic interface.
struct EntityCase {
   char const* what;
   std::function<Ptr<GeneralStatus>()> make;
};

std::vector<EntityCase> entityCases() {
   return {
       {"GeneralStatus", [] { return Ptr<GeneralStatus>(new GeneralStatus("gs")); }},
       {"Status", [] { return Ptr<GeneralStatus>(statusFactory("sw")); }},
       {"FdbStatus", [] { return Ptr<GeneralStatus>(new FdbStatus(Bridging::Fid(2))); }},
       {"IntfStatus", [] { return Ptr<GeneralStatus>(intfStatusFactory(intf("Ethernet1"))); }},
   };
}

TEST(GenericIfNotification, EachChangeIsToldAtOnceWithTheMemberKey) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr());
   sw->learnedDynamicMacsInc(1);
   sw->versionIs(3);
   sw->macEventLogIs(5, event(1));
   sw->intfStatusIs(intf("Ethernet2"));
   sw->fdbStatusIs(Bridging::Fid(7));
   sw->fdbStatusDel(Bridging::Fid(7));
   sw->isNondestructingIs(true);
   sw->isNondestructingIs(false);
   EXPECT_EQ(w.heard(), (std::vector<std::string>{"258", "280", "276[5]", "386['Ethernet2']",
                                                  "387[7]", "387[7]"}));
   EXPECT_FALSE(Zel::deferredNotificationsPending());
}

TEST(GenericIfNotification, ABurstReachesADeferredClientOncePerCollectionForEveryType) {
   for (EntityCase const& c : entityCases()) {
      SCOPED_TRACE(c.what);
      Ptr<GeneralStatus> e = c.make();
      Watched w(e.ptr(), true);
      e->macEventLogIs(1, event(1));
      e->macEventLogIs(2, event(2));
      e->macEventLogIs(3, event(3));
      e->learnedSecureMacsInc(1);
      e->learnedSecureMacsInc(1);
      e->isNondestructingIs(true);
      EXPECT_TRUE(w.heard().empty());
      Zel::runDeferredNotifications();
      EXPECT_EQ(w.heard(), (std::vector<std::string>{"276", "259"}));

      // One change: the key.
      e->macEventLogDel(2);
      e->isNondestructingIs(false);
      Zel::runDeferredNotifications();
      EXPECT_EQ(w.heard(), (std::vector<std::string>{"276", "259", "276[2]"}));
      EXPECT_FALSE(Zel::deferredNotificationsPending());
   }
}

TEST(GenericIfNotification, ChildBurstsOfTheRootCoalesceEachOnItsOwn) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr(), true);
   sw->intfStatusIs(intf("Ethernet1"));
   sw->intfStatusIs(intf("Ethernet2"));
   sw->fdbStatusIs(Bridging::Fid(4));
   Zel::runDeferredNotifications();
   EXPECT_EQ(w.heard(), (std::vector<std::string>{"386", "387[4]"}));
}

TEST(GenericIfNotification, AnActivityLoopRoundDeliversTheDeferredChanges) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr(), true);
   Zel::ActivityLoop loop;
   sw->logLastIs(9);
   loop.runUntilIdle();
   EXPECT_EQ(w.heard(), std::vector<std::string>{"278"});
}

// The pending count of a collection is a byte; a burst of 256 or more must still be told.
TEST(GenericIfNotification, ABurstOf256OrMoreChangesIsStillOneCollectionChange) {
   for (int burst : {255, 256, 257, 600}) {
      SCOPED_TRACE(burst);
      Ptr<Status> sw = statusFactory("sw");
      Watched w(sw.ptr(), true);
      for (int k = 0; k < burst; ++k) sw->macEventLogIs(static_cast<Zel::U32>(k), event(k));
      for (int k = 0; k < burst; ++k) sw->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(k)));
      Zel::runDeferredNotifications();
      EXPECT_EQ(w.heard(), (std::vector<std::string>{"276", "387"}));
   }
}

// A change delivered at once must not leave its key behind for a burst that is pending.
TEST(GenericIfNotification, AnImmediateDeliveryLeavesThePendingKeyAlone) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr(), true);
   sw->macEventLogIs(1, event(1));
   sw->intfStatusIs(intf("Ethernet1"));
   w.gi->notificationDeferredIs(false);
   sw->macEventLogIs(2, event(2));
   sw->intfStatusIs(intf("Ethernet2"));
   EXPECT_EQ(w.heard(), (std::vector<std::string>{"276[2]", "386['Ethernet2']"}));
   Zel::runDeferredNotifications();
   EXPECT_EQ(w.heard(), (std::vector<std::string>{"276[2]", "386['Ethernet2']", "276[1]",
                                                  "386['Ethernet1']"}));
}

// A client may drop the last reference to the generic interface while it is told.
TEST(GenericIfNotification, AClientThatLetsGoOfItsGenericInterfaceIsSafe) {
   Ptr<Status> sw = statusFactory("sw");
   {
      Watched w(sw.ptr(), true);
      sw->macEventLogIs(1, event(1));
      sw->versionIs(2);
      Ptr<Client> const client = w.client;
      client->during = [&w] { w.gi = nullptr; };
      w.gi->clientIs(client);
      Zel::runDeferredNotifications();
      EXPECT_EQ(client->heard, (std::vector<std::string>{"276[1]", "280"}));
      EXPECT_EQ(sw->notifieeCount(), 0u);
   }
   {
      Watched w(sw.ptr());
      w.client->during = [&w] { w.gi = nullptr; };
      sw->versionIs(3);
      sw->versionIs(4);
      EXPECT_EQ(w.heard(), std::vector<std::string>{"280"});
   }
   {
      // Run by hand, outside a round, with nobody but the client holding it: the handlers
      // defer again, the burst is told, and the run holds the interface to its end.
      Watched w(sw.ptr(), true);
      sw->macEventLogIs(10, event(10));
      sw->macEventLogIs(11, event(11));
      w.client->during = [&w] { w.gi = nullptr; };
      Zel::GenericIf* raw = w.gi.ptr();
      raw->pendingAttrIdIs(Zel::PtrInterface::NotifieeConst::allAttributesAttrId);
      raw->handleNotification(nullptr);
      EXPECT_EQ(w.heard(), std::vector<std::string>{"276"});
      EXPECT_EQ(sw->notifieeCount(), 0u);
      EXPECT_FALSE(Zel::runDeferredNotifications());
   }
   {
      // A generic interface dropped while it waits for its round is not run.
      Watched w(sw.ptr(), true);
      sw->versionIs(5);
      w.gi = nullptr;
      EXPECT_FALSE(Zel::runDeferredNotifications());
      EXPECT_TRUE(w.heard().empty());
   }
}

TEST(GenericIfNotification, AllAttributesRunsTellEveryAttributeAndForcedOnesEveryCollection) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr(), true);
   std::vector<std::string> scalars;
   for (int id = 258; id <= 275; ++id) scalars.push_back(std::to_string(id));
   sw->macEventLogIs(1, event(1));
   sw->fdbStatusIs(Bridging::Fid(1));
   sw->fdbStatusIs(Bridging::Fid(2));
   w.gi->allAttributesPendingIs(false);
   Zel::runDeferredNotifications();
   std::vector<std::string> expected = scalars;
   expected.push_back("276[1]");
   for (char const* id : {"277", "278", "280", "387"}) expected.push_back(id);
   EXPECT_EQ(w.heard(), expected);

   w.client->heard.clear();
   w.gi->allAttributesPendingIs(true);
   Zel::runDeferredNotifications();
   expected = scalars;
   for (char const* id : {"276", "277", "278", "280", "386", "387"}) expected.push_back(id);
   EXPECT_EQ(w.heard(), expected);
}

TEST(GenericIfNotification, NotificationActiveStateTravelsBetweenInterfaceAndAdapter) {
   Ptr<Status> sw = statusFactory("sw");
   Watched w(sw.ptr());
   auto* gi = static_cast<Status::GenericIf_*>(w.gi.ptr());
   Status::NotifieeConst* adapter = gi->registeredAdapter();
   ASSERT_TRUE(adapter);
   EXPECT_EQ(sw->notifieeCount(), 1u);
   EXPECT_EQ(adapter->zelRawReactor(), gi);
   EXPECT_TRUE(adapter->isWeakReference());

   gi->hasNotificationActiveIs(false);
   EXPECT_FALSE(adapter->hasNotificationActive());
   EXPECT_EQ(sw->notifieeCount(), 0u);
   sw->versionIs(1);
   gi->hasNotificationActiveIs(true);
   EXPECT_EQ(sw->notifieeCount(), 1u);
   sw->versionIs(2);

   // From the adapter's side, the same.
   adapter->hasNotificationActiveIs(false);
   EXPECT_FALSE(gi->hasNotificationActive());
   sw->versionIs(3);
   adapter->hasNotificationActiveIs(true);
   EXPECT_TRUE(gi->hasNotificationActive());

   // Marked for deletion, the adapter is suspended, and resumes when unmarked.
   gi->zelMarkedForDeletionIs(true);
   EXPECT_FALSE(adapter->hasNotificationActive());
   EXPECT_TRUE(gi->hasNotificationActive());
   sw->versionIs(4);
   gi->zelMarkedForDeletionIs(false);
   EXPECT_TRUE(adapter->hasNotificationActive());
   sw->versionIs(5);
   EXPECT_EQ(w.heard(), (std::vector<std::string>{"280", "280"}));

   // An inactive generic interface drops what was pending for it.
   gi->notificationDeferredIs(true);
   sw->macEventLogIs(1, event(1));
   gi->hasNotificationActiveIs(false);
   Zel::runDeferredNotifications();
   EXPECT_EQ(adapter->pendingMacEventLogCount(), 0);
   EXPECT_EQ(w.heard().size(), 2u);
}

TEST(GenericIfNotification, TheAdapterFollowsTheNotifierOfItsOwnTypeOnly) {
   Ptr<Status> a = statusFactory("a");
   Ptr<Status> b = statusFactory("b");
   Watched w(a.ptr());
   w.gi->notifierIs(b);
   EXPECT_EQ(a->notifieeCount(), 0u);
   EXPECT_EQ(b->notifieeCount(), 1u);
   a->versionIs(1);
   b->versionIs(1);
   EXPECT_EQ(w.heard(), std::vector<std::string>{"280"});
   EXPECT_EQ(w.gi->wrappedObject(), b.ptr());
   // Another type's entity counts as none.
   Ptr<FdbStatus> f(new FdbStatus(Bridging::Fid(1)));
   w.gi->notifierIs(f);
   EXPECT_EQ(b->notifieeCount(), 0u);
   EXPECT_EQ(f->notifieeCount(), 0u);
   EXPECT_EQ(w.gi->wrappedObject(), nullptr);
}

TEST(GenericIfNotification, ADestroyedGenericInterfaceLeavesNoAdapterBehind) {
   Ptr<Status> sw = statusFactory("sw");
   Gi gi = Status::_fwkType()->genericIf_(sw.ptr(), true);
   Gi second = gi->clone();
   EXPECT_EQ(sw->notifieeCount(), 2u);
   gi = nullptr;
   EXPECT_EQ(sw->notifieeCount(), 1u);
   second = nullptr;
   EXPECT_EQ(sw->notifieeCount(), 0u);
   sw->versionIs(1);
}

}  // namespace
