// A status streamed between hosts over TLS: network namespaces that the test makes stand for a
// publisher host, two subscriber hosts and a relay host on one LAN. This process publishes from the
// publisher host and writes; the peer programs mirror (and relay) from theirs. The copies stay
// exact under random changes, through a relay and through a cut link; subscribers whose
// certificates do not pass, and a plain-TCP one, are refused with the reason and change nothing.
#include <Hostwatch/Status.h>
#include <Zel/TcpSocket.h>
#include <ZelTls/TlsSocket.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PeerCues.h"
#include "PeerProcess.h"
#include "Publisher.h"
#include "RandomWrites.h"
#include "StatusDump.h"
#include "agent/NetnsLab.h"
#include "tlscerts/TestCertificates.h"

namespace {

using AgentTest::NetnsLab;
using hwe2e::doneVersion;
using hwe2e::PeerProcess;
using hwe2e::Publisher;
using hwe2e::TempDir;

// In seconds. The publisher's sockets take it from here, but tlsArgs passes the subscribers a
// literal "2", so the two must be changed together. The cut-link test waits three times this long,
// 6 seconds.
constexpr Zel::Seconds linkTimeout = 2;

// The LAN: a bridge in a namespace of its own, and a host namespace per role on it, 10.77.0.N.
class Lan {
public:
   Lan() : lan_(lab_.netns("lan")) {
      NetnsLab::run("ip -n " + lan_ + " link add br0 type bridge && ip -n " + lan_ +
                    " link set br0 up");
   }
   std::string host(std::string const& role, int n) {
      std::string const ns = lab_.netns(role);
      std::string const port = "p" + std::to_string(n);
      NetnsLab::run("ip link add " + port + " netns " + lan_ + " type veth peer name eth0 netns " +
                    ns);
      // A veth carries traffic only while both of its ends are up, so this end is raised here and
      // eth0 below.
      NetnsLab::run("ip -n " + lan_ + " link set " + port + " master br0 up");
      NetnsLab::run("ip -n " + ns + " addr add " + address(n) + "/24 dev eth0");
      NetnsLab::run("ip -n " + ns + " link set eth0 up");
      return ns;
   }
   static std::string address(int n) { return "10.77.0." + std::to_string(n); }

private:
   // Must stay declared before lan_: members are built in declaration order, and lan_ is
   // initialized by a call on lab_.
   NetnsLab lab_;
   std::string lan_;
};

class TlsHosts : public ::testing::Test {
protected:
   void SetUp() override {
      // A skip in SetUp also keeps the test body from running, so the bodies may use lan_, ca_ and
      // the rest without null checks.
      if (auto why = NetnsLab::unavailable()) GTEST_SKIP() << *why;
      lan_ = std::make_unique<Lan>();
      pubHost_ = lan_->host("pub", 1);
      sub1_ = lan_->host("sub1", 2);
      sub2_ = lan_->host("sub2", 3);
      relay_ = lan_->host("relay", 4);
      // A second address of the publisher's that its certificate is not for.
      NetnsLab::run("ip -n " + pubHost_ + " addr add 10.77.0.11/24 dev eth0");
      ca_ = std::make_unique<TlsTest::CertificateAuthority>(tmp_.path(""), "lan");
      pubCert_ = ca_->issue("pub", {"publisher", {Lan::address(1), "pub.lan"}});
      // The relay's certificate names its own address because sub2 connects to it there. The
      // collector certificate below names no address at all: subscribers only connect out.
      relayCert_ = ca_->issue("relay", {"relay", {Lan::address(4)}});
      subCert_ = ca_->issue("sub", {"collector", {"collector.lan"}});
   }

   // The publisher on 10.77.0.1:7000 (and on the second address), serving `tree`.
   void publish(Zel::Ptr<Hostwatch::Status> const& tree) {
      Zel::TcpOptions tcp;
      tcp.linkTimeout = linkTimeout;
      // The CA file is what subscriber certificates are checked against; the OtherCa and Expired
      // cases depend on that check.
      auto const context = Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting,
                                                      {pubCert_.certificate, pubCert_.key,
                                                       ca_->caFile()});
      Zel::Ptr<Zel::StreamListener> listener;
      NetnsLab::inNetns(pubHost_, [&] { listener = Zel::tlsListenerIs("0.0.0.0", 7000, context, tcp); });
      pub_ = std::make_unique<Publisher>(listener, tree);
   }

   std::vector<std::string> tlsArgs(TlsTest::Issued const& i) const {
      return {"--tls-cert", i.certificate, "--tls-key", i.key, "--tls-ca", ca_->caFile(),
              "--link-timeout", "2"};
   }

   // A peer program on host `ns`, reading from `from` (tcp:HOST:PORT) until doneVersion.
   std::unique_ptr<PeerProcess> peer(std::string const& ns, std::string const& from,
                                     std::string const& dump, std::vector<std::string> extra) {
      std::vector<std::string> args = {"--connect", from, "--until-version",
                                       std::to_string(doneVersion), "--dump", tmp_.path(dump),
                                       "--deadline", "60"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::unique_ptr<PeerProcess> p;
      // Constructed inside the callback because a child process inherits the network namespace of
      // the thread that starts it.
      NetnsLab::inNetns(ns, [&] { p = std::make_unique<PeerProcess>(args); });
      return p;
   }

   // Random changes to the tree for `seconds`, the loop running between them.
   void writeFor(Zel::Ptr<Hostwatch::Status> const& tree, hwe2e::RandomTreeWriter& w,
                 double seconds) {
      auto const end = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
      // The clock is read only between batches of five writes and a round, so a call can overrun a
      // little. A slice of 0.05 becomes 50 ms.
      while (std::chrono::steady_clock::now() < end) {
         for (int i = 0; i < 5; ++i) w.write(*tree);
         pub_->round(2);
      }
   }

   // Members are destroyed in reverse order: the publisher goes first, then the certificates and
   // the LAN, and the temporary directory last.
   TempDir tmp_;
   std::unique_ptr<Lan> lan_;
   std::string pubHost_, sub1_, sub2_, relay_;
   std::unique_ptr<TlsTest::CertificateAuthority> ca_;
   TlsTest::Issued pubCert_, relayCert_, subCert_;
   std::unique_ptr<Publisher> pub_;
};

// The scheme is tcp for TLS peers too; whether a peer speaks TLS depends on its --tls arguments
// alone.
std::string const fromPublisher = "tcp:" + Lan::address(1) + ":7000";

TEST_F(TlsHosts, MirrorsOnOtherHostsAndBehindARelayStayExactUnderRandomChanges) {
   // The fixed seed repeats the same sequence of changes, but writeFor runs by the clock, so how
   // far the sequence gets varies between runs.
   hwe2e::RandomTreeWriter writer(23, 16, 8);
   Zel::Ptr<Hostwatch::Status> tree = writer.tree();
   publish(tree);
   auto relayArgs = tlsArgs(relayCert_);
   relayArgs.insert(relayArgs.end(), {"--publish", "tcp:0.0.0.0:7001"});
   auto relay = peer(relay_, fromPublisher, "relay.txt", relayArgs);
   // sub2 connects to the relay's port 7001, so the relay must be listening before sub2 starts.
   ASSERT_TRUE(relay->expectLine("listening", pub_->idle(), hwe2e::timeout));
   auto sub1 = peer(sub1_, fromPublisher, "sub1.txt", tlsArgs(subCert_));
   auto sub2 = peer(sub2_, "tcp:" + Lan::address(4) + ":7001", "sub2.txt", tlsArgs(subCert_));
   // Both mirrors are in sync before the writes begin, so the changes reach them as live updates
   // and not as part of the first resend.
   ASSERT_TRUE(sub1->expectLine("insync", pub_->idle(), hwe2e::timeout));
   ASSERT_TRUE(sub2->expectLine("insync", pub_->idle(), hwe2e::timeout));
   writeFor(tree, writer, 2);
   ASSERT_TRUE(pub_->finish(doneVersion, hwe2e::timeout));
   // A fatal assertion inside a helper returns only from the helper; the wrapper makes it end the
   // test too.
   ASSERT_NO_FATAL_FAILURE(hwe2e::expectDone(*sub1, *pub_));
   ASSERT_NO_FATAL_FAILURE(hwe2e::expectDone(*sub2, *pub_));
   ASSERT_NO_FATAL_FAILURE(hwe2e::expectDone(*relay, *pub_));
   EXPECT_TRUE(hwe2e::sameDump(tmp_.read("sub1.txt"), pub_->dump()));
   EXPECT_TRUE(hwe2e::sameDump(tmp_.read("relay.txt"), pub_->dump()));
   EXPECT_TRUE(hwe2e::sameDump(tmp_.read("sub2.txt"), pub_->dump()));
}

TEST_F(TlsHosts, ACutLinkReconnectsAndResyncsExactly) {
   hwe2e::RandomTreeWriter writer(29, 8, 4);
   Zel::Ptr<Hostwatch::Status> tree = writer.tree();
   publish(tree);
   auto args = tlsArgs(subCert_);
   args.push_back("--follow");
   auto sub = peer(sub1_, fromPublisher, "sub1.txt", args);
   ASSERT_TRUE(sub->expectLine("insync", pub_->idle(), hwe2e::timeout));
   writeFor(tree, writer, 0.5);
   // With the interface down no FIN or RST can cross, so each end learns of the cut only through
   // its own timeout.
   NetnsLab::run("ip -n " + sub1_ + " link set eth0 down");
   // Long enough for both ends to give the link up: unanswered data on this side, unanswered
   // keepalives on the subscriber's.
   writeFor(tree, writer, 3 * linkTimeout);
   NetnsLab::run("ip -n " + sub1_ + " link set eth0 up");
   // The callback runs during the wait, so the tree keeps changing while the subscriber reconnects
   // and resyncs.
   ASSERT_TRUE(sub->expectLine("insync", [&] { writeFor(tree, writer, 0.05); }, 30));
   writeFor(tree, writer, 0.5);
   ASSERT_TRUE(pub_->finish(doneVersion, hwe2e::timeout));
   ASSERT_NO_FATAL_FAILURE(hwe2e::expectDone(*sub, *pub_));
   EXPECT_TRUE(hwe2e::sameDump(tmp_.read("sub1.txt"), pub_->dump()));
   // The regex must match the whole line: "reconnected 1" passes, while "reconnected 0" and
   // "reconnected 12" do not.
   EXPECT_THAT(sub->lines(), ::testing::Contains(::testing::MatchesRegex("reconnected [1-9]")));
   std::size_t closed = 0;
   for (auto const& c : pub_->takeClosed()) {
      ++closed;
      EXPECT_THAT(c->closeReason().stdString(),
                  ::testing::AnyOf(::testing::HasSubstr("Connection timed out"),
                                   ::testing::HasSubstr("the peer closed the connection")));
   }
   // Without this the loop above would pass with no closed connection at all.
   EXPECT_GE(closed, 1u);
}

struct Refused {
   // Selects the arguments in the test body and ends the test's name. A name that matches no
   // branch there runs without TLS.
   char const* name;
   char const* to;       // the address the subscriber connects to
   char const* peerSees;  // in the subscriber's "ended" line
   char const* publisherSees;
};

class TlsHostsRefuse : public TlsHosts, public ::testing::WithParamInterface<Refused> {};

TEST_P(TlsHostsRefuse, TheSubscriberIsRefusedWithTheReasonAndNothingChanges) {
   Zel::Ptr<Hostwatch::Status> tree = hwe2e::RandomTreeWriter(31, 4, 2).tree();
   publish(tree);
   std::string const before = pub_->dump();
   std::string const which = GetParam().name;
   std::vector<std::string> args;
   if (which == "OtherCa") {
      TlsTest::CertificateAuthority other(tmp_.path(""), "other");
      TlsTest::Issued const stranger = other.issue("stranger", {"collector", {}});
      // The subscriber trusts the publisher's real CA, so it accepts the publisher and the refusal
      // can come only from the other side.
      args = {"--tls-cert", stranger.certificate, "--tls-key", stranger.key, "--tls-ca",
              ca_->caFile()};
   } else if (which == "Expired") {
      // Issued by the CA the publisher trusts, so only the validity period is left to refuse.
      TlsTest::Issued const old = ca_->issue("old", {"collector", {}, -30, -1});
      args = {"--tls-cert", old.certificate, "--tls-key", old.key, "--tls-ca", ca_->caFile()};
   } else if (which == "AnotherName") {
      args = tlsArgs(subCert_);
   }  // PlainTcp: no TLS at all
   auto sub = peer(sub1_, std::string("tcp:") + GetParam().to + ":7000", "sub1.txt", args);
   ASSERT_EQ(sub->waitExit(pub_->idle(), hwe2e::timeout), 2);
   EXPECT_THAT(sub->lines(), ::testing::Contains(::testing::HasSubstr(GetParam().peerSees)))
       << ::testing::PrintToString(sub->lines());
   // A refused connection still counts as a subscriber, and front() below needs the list not to be
   // empty.
   ASSERT_TRUE(pub_->waitForSubscribers(1, hwe2e::timeout));
   pub_->drain(1);
   auto const& c = pub_->subscribers().front();
   EXPECT_FALSE(c->isOpen());
   EXPECT_THAT(c->closeReason().stdString(), ::testing::HasSubstr(GetParam().publisherSees));
   // Zero messages read shows that the refusal came before any of the stream was taken in.
   EXPECT_EQ(c->demuxer()->messagesRead(), 0u);
   EXPECT_EQ(pub_->dump(), before);
}

// Each text is matched as a substring. The PlainTcp subscriber has no TLS alert to read, so it
// sees only a close, while the publisher can name the cause.
Refused const refusals[] = {
    {"OtherCa", "10.77.0.1", "the peer does not trust this side's certificate",
     "the peer's certificate was refused: unable to get local issuer certificate"},
    {"Expired", "10.77.0.1", "the peer found this side's certificate expired",
     "the peer's certificate was refused: certificate has expired"},
    {"AnotherName", "10.77.0.11", "the peer's certificate is not for the name connected to",
     "the peer refused this side's certificate"},
    {"PlainTcp", "10.77.0.1", "ended the peer closed the connection",
     "the peer does not speak TLS"},
};

// The case name becomes the test's suffix, as in ".../Expired", so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsHostsRefuse, ::testing::ValuesIn(refusals),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
