// A status tree streamed over TLS: the copy stays exact under random changes, a handshake that
// fails (a certificate of another CA, expired, or for another name) closes both ends with a reason
// that says which, and applies nothing.
#include <Hostwatch/Status.h>
#include <Zel/Publisher.h>
#include <Zel/Subscriber.h>
#include <Zel/TcpSocket.h>
#include <ZelTls/TlsSocket.h>
#include <gtest/gtest.h>

#include <chrono>

#include "TlsFixture.h"
#include "e2e/RandomWrites.h"
#include "e2e/StatusDump.h"

namespace {

using TlsTest::Certificates;
using TlsTest::TlsLink;

// Makes 200 batches of 20 random writes with one loop turn after each, so new changes arrive while
// earlier ones may still be on their way. The trees are compared only after the link settles,
// since the copy may lag behind until then.
TEST(TlsStream, TreeCopyStaysExactUnderRandomChanges) {
   Certificates certs;
   TlsLink link(certs.accepting(certs.publisher), certs.connecting(certs.subscriber), "localhost");
   hwe2e::RandomTreeWriter writer(17, 12, 6);
   Zel::Ptr<Hostwatch::Status> tree = writer.tree();
   link.published->entryIs(tree->name(), tree);
   link.settle();
   ASSERT_TRUE(link.inSync()) << link.sub->closeReason();
   // Each end reports the subject of the other's certificate. The subscriber's was issued with the
   // common name "collector", hence the second value.
   EXPECT_EQ(link.subTls->peerSubject(), "CN=publisher");
   EXPECT_EQ(link.pubTls->peerSubject(), "CN=collector");
   for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 20; ++i) writer.write(*tree);
      link.loop.runOnce(0);
   }
   link.settle();
   ASSERT_TRUE(link.inSync()) << link.sub->closeReason();
   EXPECT_EQ(hwe2e::dumpDir(*link.mounts), hwe2e::dumpDir(*link.published));
}

// The front door over TLS: a publisher listening on a TLS endpoint, a subscriber connecting to
// one, and a subscriber whose certificate the publisher's CA did not sign refused.
TEST(TlsStream, APublisherAndASubscriberMeetAtTlsEndpoints) {
   Certificates certs;
   // The second authority shares the directory under its own name. The stranger's certificate has
   // the same common name as the accepted subscriber's, so the name alone must not let it in.
   TlsTest::CertificateAuthority other(certs.dir.dir(), "other");
   TlsTest::Issued const stranger = other.issue("stranger", {"collector", {}});
   Zel::ActivityLoop loop;
   // Port 0 lets the system pick a free port, which is read back from the listener below for the
   // subscribers to connect to.
   Zel::Publisher pub(loop, Zel::tlsEndpoint("127.0.0.1", 0, certs.accepting(certs.publisher)));
   Zel::Ptr<Hostwatch::Status> const sw = Hostwatch::statusFactory("sw");
   sw->moveEventsIs(5);
   pub.rootIs(sw);
   auto const* listener = dynamic_cast<Zel::TcpListener const*>(&pub.listener());
   ASSERT_TRUE(listener);
   Zel::Subscriber::Options once;
   // Without this the refused subscriber could connect again, and the wait below needs it to stay
   // disconnected.
   once.reconnect = false;
   Zel::Subscriber sub(
       loop, Zel::tlsEndpoint("127.0.0.1", listener->port(), certs.connecting(certs.subscriber)),
       once);
   // Trusts the test's CA, so it accepts the publisher's certificate and the refusal has to come
   // from the publisher.
   Zel::Subscriber refused(
       loop,
       Zel::tlsEndpoint(
           "127.0.0.1", listener->port(),
           Zel::TlsContext::contextIs(Zel::TlsContext::Side::connecting,
                                      {stranger.certificate, stranger.key, certs.ca.caFile()})),
       once);
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   // Waits for both outcomes, one subscriber in sync and the other disconnected. If the deadline
   // passes first, the checks below fail and show the last error.
   while ((!sub.inSync() || refused.isConnected()) && std::chrono::steady_clock::now() < deadline) {
      loop.runOnce(5);
   }
   ASSERT_TRUE(sub.inSync()) << sub.lastError();
   // Makes sure the copy arrived over TLS and not over a plain transport.
   EXPECT_TRUE(Zel::tlsTransportOf(*sub.connection()));
   EXPECT_EQ(hwe2e::dumpStatus(*sub.copy<Hostwatch::Status>("sw")), hwe2e::dumpStatus(*sw));
   EXPECT_FALSE(refused.isConnected());
   EXPECT_FALSE(refused.copy("sw"));
   EXPECT_NE(refused.lastError().stdString().find("does not trust this side's certificate"),
             std::string::npos)
       << refused.lastError();
   // The refused connection must not be left among the publisher's subscribers.
   EXPECT_EQ(pub.subscribers().size(), 1u);
}

// One way for a handshake to fail, and what each end must say about it. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct Refusal {
   char const* name;
   // What is wrong, made in the test's CA directory: the certificates each side shows, and the
   // name the subscriber connects to.
   std::function<void(Certificates&, TlsTest::Issued& pub, TlsTest::Issued& sub, std::string& name)>
       make;
   // Parts of the text to look for in each end's closeReason(), which may say more around them.
   char const* publisherSees;
   char const* subscriberSees;
};

class TlsRefusal : public ::testing::TestWithParam<Refusal> {};

// Starts from a setup that would work and lets make() spoil one thing, so the failure has a single
// cause. The tree is published before the loop runs, so there is something to send if the
// handshake wrongly succeeded.
TEST_P(TlsRefusal, BothEndsCloseSayingWhyAndNothingIsApplied) {
   Certificates certs;
   TlsTest::Issued pub = certs.publisher, sub = certs.subscriber;
   std::string name = "localhost";
   GetParam().make(certs, pub, sub, name);
   TlsLink link(certs.accepting(pub), certs.connecting(sub), name);
   Zel::Ptr<Hostwatch::Status> tree = Hostwatch::statusFactory("sw");
   tree->addEventsInc(7);
   link.published->entryIs(tree->name(), tree);
   // Returns once both ends have closed; if one stayed open, this would run its full time and the
   // isOpen() checks would fail.
   link.settle();
   EXPECT_FALSE(link.pub->isOpen());
   EXPECT_FALSE(link.sub->isOpen());
   EXPECT_NE(link.pub->closeReason().stdString().find(GetParam().publisherSees), std::string::npos)
       << link.pub->closeReason();
   EXPECT_NE(link.sub->closeReason().stdString().find(GetParam().subscriberSees), std::string::npos)
       << link.sub->closeReason();
   // The subscriber mounted nothing, and the publisher's demuxer read no message at all, so the
   // failure came before any stream traffic was handled.
   EXPECT_TRUE(link.mounts->entryNames().empty());
   EXPECT_EQ(link.pub->demuxer()->messagesRead(), 0u);
}

Refusal const refusals[] = {
    {"SubscriberOfAnotherCa",
     [](Certificates& c, TlsTest::Issued&, TlsTest::Issued& sub, std::string&) {
        // Counts up so that each authority made here gets its own name: "other0", then "other1".
        static int n = 0;
        TlsTest::CertificateAuthority other(c.dir.dir(), "other" + std::to_string(n++));
        sub = other.issue("stranger", {"collector", {"collector"}});
     },
     "the peer's certificate was refused: unable to get local issuer certificate",
     "the peer does not trust this side's certificate"},
    {"SubscriberExpired",
     [](Certificates& c, TlsTest::Issued&, TlsTest::Issued& sub, std::string&) {
        // Issued by the trusted CA, with both validity bounds in the past, so expiry is the only
        // ground for refusal.
        sub = c.ca.issue("expired", {"collector", {"collector"}, -10, -1});
     },
     "the peer's certificate was refused: certificate has expired",
     "the peer found this side's certificate expired"},
    {"PublisherForAnotherName",
     [](Certificates&, TlsTest::Issued&, TlsTest::Issued&, std::string& name) {
        name = "switch7.example";
     },
     "the peer refused this side's certificate",
     "the peer's certificate is not for the name connected to"},
    {"PublisherForAnotherAddress",
     [](Certificates&, TlsTest::Issued&, TlsTest::Issued&, std::string& name) {
        // The same check with an address in place of a host name; the only address listed is
        // 127.0.0.1.
        name = "10.9.8.7";
     },
     "the peer refused this side's certificate",
     "the peer's certificate is not for the name connected to"},
    {"PublisherExpired",
     [](Certificates& c, TlsTest::Issued& pub, TlsTest::Issued&, std::string&) {
        // Keeps localhost in the certificate so that the name still matches and only the dates are
        // wrong.
        pub = c.ca.issue("old-publisher", {"publisher", {"localhost"}, -10, -1});
     },
     "the peer found this side's certificate expired",
     "the peer's certificate was refused: certificate has expired"},
};

// The case's name replaces the index in the test name, so a failure reads as SubscriberExpired and
// not as 1.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsRefusal, ::testing::ValuesIn(refusals),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
