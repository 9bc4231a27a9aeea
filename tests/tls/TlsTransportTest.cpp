// The TLS transport's own rules: its files are checked when its context is made, a handshake that
// stalls costs a bounded time and never holds up the loop, and bytes that are not TLS records (a
// forged record, a plain-TCP peer) end the connection and change nothing.
#include <Hostwatch/Status.h>
#include <Zel/TcpSocket.h>
#include <ZelTls/TlsSocket.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "TlsFixture.h"
#include "e2e/StatusDump.h"

namespace {

using Clock = std::chrono::steady_clock;
using TlsTest::Certificates;
using TlsTest::TlsLink;

// Reduces building an accepting context to one string, so that a table row can compare it. The
// context is dropped at once. Only TlsException is turned into text; another exception type would
// leave the function and fail the test.
std::string contextError(Zel::TlsFiles const& files) {
   try {
      Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting, files);
   } catch (Zel::TlsException const& e) {
      return e.message().stdString();
   }
   return "no error";
}

// Each row takes the publisher's good set and replaces one member, so the message can only come
// from the member that was replaced.
TEST(TlsContext, BadFilesAreOneClearLineNamingTheFile) {
   Certificates certs;
   std::string const junk = certs.dir.dir() + "/junk.pem";
   // The temporary stream is destroyed at the end of the statement, which flushes and closes the
   // file before a context reads it.
   std::ofstream(junk) << "not a certificate\n";
   std::string const locked = certs.dir.dir() + "/locked.key";
   std::ofstream(locked) << "x";
   ::chmod(locked.c_str(), 0);
   std::string const missing = certs.dir.dir() + "/missing.pem";
   Zel::TlsFiles const good = certs.files(certs.publisher);
   struct Case {
      Zel::TlsFiles files;
      std::string expected;
   } const cases[] = {
       {{missing, good.key, good.ca},
        "cannot read the certificate " + missing + ": No such file or directory"},
       {{junk, good.key, good.ca}, "the certificate " + junk + " holds no PEM certificate"},
       {{good.certificate, junk, good.ca}, "the key " + junk + " holds no PEM private key"},
       {{good.certificate, certs.subscriber.key, good.ca},
        "the key " + certs.subscriber.key + " does not match the certificate " +
            good.certificate.stdString()},
       {{good.certificate, good.key, junk}, "the CA " + junk + " holds no PEM certificate"},
       {{good.certificate, good.key, ""}, "no CA file was given"},
   };
   // Only as many characters as the row expects are compared, so a message may go on after them. A
   // message that is too short still fails, since substr then returns all of it.
   for (Case const& c : cases) {
      EXPECT_EQ(contextError(c.files).substr(0, c.expected.size()), c.expected);
   }
   // Root reads what it likes; the mode means nothing to it.
   if (::geteuid() != 0) {
      EXPECT_EQ(contextError({good.certificate, locked, good.ca}),
                "cannot read the key " + locked + ": Permission denied");
   }
   // The control: the same files with nothing replaced are accepted, so the failures above come
   // from the replacements.
   EXPECT_EQ(contextError(good), "no error");
}

TEST(TcpHost, OnlyLoopbackAddressesAreLoopback) {
   struct Case {
      char const* host;
      bool loopback;
   } const cases[] = {{"127.0.0.1", true},  {"127.3.2.1", true}, {"::1", true},
                      {"localhost", true},  {"0.0.0.0", false}, {"::", false},
                      {"10.0.0.1", false},  {"", false},        {"no-such-host.invalid", false}};
   for (Case const& c : cases) EXPECT_EQ(Zel::tcpHostIsLoopback(c.host), c.loopback) << c.host;
}

// A bare TCP connection with no TLS on top, for playing a peer that misbehaves. The caller owns
// the descriptor and closes it. A failed connect is recorded by EXPECT and the descriptor is
// returned all the same, because ASSERT cannot be used in a function that returns a value.
int rawConnect(Zel::U16 port) {
   int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(port);
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
   return fd;
}

// A TLS listener on loopback whose accepted connections publish `tree` and are kept.
struct TlsServer {
   // Port 0 lets the kernel choose a free port, which tests read back from listener->port(). The
   // tree is entered before the listener joins the loop, so it is in place for the first
   // connection. The accept callback holds `this`, so the object must stay where it is while the
   // loop runs.
   TlsServer(std::shared_ptr<Zel::TlsContext const> const& context,
             Zel::Ptr<Hostwatch::Status> const& tree)
       : listener(Zel::tlsListenerIs("127.0.0.1", 0, context)) {
      published->entryIs(tree->name(), tree);
      loop.listenerIs(listener, [this](Zel::Ptr<Zel::StreamConnection> const& c) {
         c->demuxer()->publishedDirIs(published);
         // Keeping the pointer lets a test read closeReason() after the connection has closed. The
         // index is the order of acceptance.
         accepted.push_back(c);
      });
   }
   // Rounds until `done` or `seconds` pass; whether it came.
   bool runUntil(std::function<bool()> const& done, double seconds = 10) {
      auto const end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
      // The condition is tested before the clock, so one that already holds returns true without a
      // round. The deadline is looked at only between rounds, so a wait can overrun by the length
      // of one round.
      while (!done()) {
         if (Clock::now() > end) return false;
         loop.runOnce(5);
      }
      return true;
   }

   Zel::ActivityLoop loop;
   Zel::Ptr<Zel::Dir> published = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::TcpListener> listener;
   std::vector<Zel::Ptr<Zel::StreamConnection>> accepted;
};

// Both ends of the good connection run on the server's loop, in this one thread, so a stalled
// handshake that blocked the loop would stop the good one as well.
TEST(TlsHandshake, StalledHandshakesAreDroppedInTimeWhileOthersAreServed) {
   Certificates certs;
   Zel::Ptr<Hostwatch::Status> tree = Hostwatch::statusFactory("sw");
   tree->addEventsInc(3);
   TlsServer server(certs.accepting(certs.publisher, 0.5), tree);
   auto const start = Clock::now();
   // One says nothing, one stops inside its first record.
   int const silent = rawConnect(server.listener->port());
   int const half = rawConnect(server.listener->port());
   // The length is given by hand because the bytes contain zeros: strlen would stop after 4 of the
   // 7.
   ASSERT_EQ(::write(half, "\x16\x03\x01\x02\x00\x01\x00", 7), 7);
   // Waiting for both here fixes the stalled peers at indexes 0 and 1, so the good connection
   // becomes index 2 below.
   ASSERT_TRUE(server.runUntil([&] { return server.accepted.size() == 2; }));
   // Meanwhile a subscriber that completes its handshake is served at once.
   Zel::Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::StreamConnection> good = Zel::tlsConnect(
       "127.0.0.1", server.listener->port(), certs.connecting(certs.subscriber), {});
   good->demuxer()->mountDirIs(mounts);
   server.loop.connectionIs(good);
   ASSERT_TRUE(server.runUntil([&] {
      return good->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
   })) << good->closeReason();
   // In sync before the 0.5 s limit has run out means the good subscriber did not have to wait for
   // the stalled ones to be dropped.
   EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
   ASSERT_TRUE(server.runUntil([&] {
      return !server.accepted[0]->isOpen() && !server.accepted[1]->isOpen();
   }));
   auto const took = Clock::now() - start;
   // The clock was started before either peer connected, so a drop earlier than 500 ms would mean
   // the limit was cut short. The upper bound leaves a second of slack for a slow machine.
   EXPECT_GE(took, std::chrono::milliseconds(500));
   EXPECT_LT(took, std::chrono::milliseconds(1500));
   for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(server.accepted[i]->closeReason(),
                "the connection failed: the TLS handshake did not end within 0.5 s");
   }
   // The limit is on the handshake alone: a connection that completed it is still open after the
   // others were dropped.
   EXPECT_TRUE(server.accepted[2]->isOpen());
   EXPECT_EQ(hwe2e::dumpDir(*mounts), hwe2e::dumpDir(*server.published));
   ::close(silent);
   ::close(half);
}

// The client here is a working subscriber in all but TLS, so its empty mount directory shows that
// nothing was published to it.
TEST(TlsHandshake, PlainTcpToATlsListenerIsRefusedAndChangesNothing) {
   Certificates certs;
   Zel::Ptr<Hostwatch::Status> tree = Hostwatch::statusFactory("sw");
   tree->addEventsInc(3);
   std::string const before = hwe2e::dumpStatus(*tree);
   TlsServer server(certs.accepting(certs.publisher), tree);
   Zel::Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::StreamConnection> plain =
       Zel::tcpConnect("127.0.0.1", server.listener->port(), {});
   plain->demuxer()->mountDirIs(mounts);
   server.loop.connectionIs(plain);
   // Both ends must have closed before the checks. The size test comes before accepted[0], which
   // does not exist until the listener has accepted.
   ASSERT_TRUE(server.runUntil([&] {
      return !plain->isOpen() && server.accepted.size() == 1 && !server.accepted[0]->isOpen();
   }));
   EXPECT_EQ(server.accepted[0]->closeReason(),
             "the connection failed: the TLS handshake failed: the peer does not speak TLS "
             "(wrong version number)");
   // The failure came before any message reached the demuxer.
   EXPECT_EQ(server.accepted[0]->demuxer()->messagesRead(), 0u);
   EXPECT_TRUE(mounts->entryNames().empty());
   EXPECT_EQ(hwe2e::dumpStatus(*tree), before);
}

TEST(TlsRecords, AForgedRecordEndsTheConnectionAndChangesNothing) {
   Certificates certs;
   TlsLink link(certs.accepting(certs.publisher), certs.connecting(certs.subscriber), "localhost");
   Zel::Ptr<Hostwatch::Status> tree = Hostwatch::statusFactory("sw");
   tree->addEventsInc(5);
   link.published->entryIs(tree->name(), tree);
   // The handshake and the first copy must be finished, so that the forged bytes meet an
   // established session and not a handshake.
   link.settle();
   ASSERT_TRUE(link.inSync()) << link.sub->closeReason();
   std::string const before = hwe2e::dumpStatus(*tree);
   // An application-data record whose bytes no key sealed, written under the subscriber's TLS.
   std::string forged = "\x17\x03\x03";
   // The two length bytes say 0x0040, which is 64, the number of filler bytes, so the record is
   // complete and the receiver does not wait for more. They need an explicit count of 2, since a
   // string built from a literal that starts with a zero byte would be empty.
   forged += std::string("\x00\x40", 2) + std::string(64, '\x5a');
   // Writing to the descriptor goes round the TLS layer, which would otherwise have sealed the
   // bytes properly.
   ASSERT_EQ(::write(link.subTls->fd(), forged.data(), forged.size()),
             static_cast<ssize_t>(forged.size()));
   link.settle();
   EXPECT_FALSE(link.pub->isOpen());
   EXPECT_NE(link.pub->closeReason().stdString().find("the connection failed: "),
             std::string::npos)
       << link.pub->closeReason();
   // Only fragments of the reason are checked, which leaves the rest of its wording free.
   EXPECT_NE(link.pub->closeReason().stdString().find("decrypt"), std::string::npos)
       << link.pub->closeReason();
   EXPECT_EQ(hwe2e::dumpStatus(*tree), before);
}

}  // namespace
