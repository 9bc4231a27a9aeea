// The activity loop with real Unix sockets: connections that come and go on listeners, rounds
// that step only the connections with something to do, accepts that fail or go over a cap, and
// callbacks that change the loop while it walks it or is destroyed.
#include <Zel/ActivityLoop.h>
#include <Zel/NboAttrLog.h>
#include <Zel/UnixSocket.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zel/TempDir.h"

namespace Zel {
namespace {

using Testing::TempDir;

bool pastPreamble(StreamConnection const& c) {
   return c.demuxer()->state() != NboAttrLog::Demuxer::stateConnecting;
}

// A connection that ends closes its descriptor, and the kernel hands the same number to the next
// socket; the loop must watch the new connection rather than trip over what it knew of the old.
TEST(ActivityLoop, ServesOneSubscriberAfterAnotherOnTheDescriptorNumberTheLastOneHad) {
   char dir[] = "/tmp/zel-loop-test-XXXXXX";
   ASSERT_NE(::mkdtemp(dir), nullptr);
   String8 const path = std::string(dir) + "/s";
   {
      ActivityLoop loop;
      std::vector<Ptr<StreamConnection>> accepted;
      std::vector<int> fds;
      loop.listenerIs(UnixSocketListener::listenerIs(path), [&](Ptr<StreamConnection> const& c) {
         accepted.push_back(c);
         fds.push_back(c->transport().fd());
      });
      for (std::size_t i = 1; i <= 3; ++i) {
         Ptr<StreamConnection> client = unixSocketConnect(path, StreamConnection::Options());
         for (int round = 0; round < 100; ++round) {
            client->step();
            loop.runOnce(10);
            if (accepted.size() == i &&
                accepted.back()->demuxer()->state() != NboAttrLog::Demuxer::stateConnecting &&
                client->demuxer()->state() != NboAttrLog::Demuxer::stateConnecting) {
               break;
            }
         }
         ASSERT_EQ(accepted.size(), i);
         EXPECT_NE(accepted.back()->demuxer()->state(), NboAttrLog::Demuxer::stateConnecting);
         EXPECT_NE(client->demuxer()->state(), NboAttrLog::Demuxer::stateConnecting);
         client->close("done");
         for (int round = 0; round < 100 && accepted.back()->isOpen(); ++round) loop.runOnce(10);
         EXPECT_FALSE(accepted.back()->isOpen());
         EXPECT_EQ(loop.connectionCount(), 0u);
      }
      // The case this is about happened.
      EXPECT_EQ(fds[1], fds[0]);
   }
   std::filesystem::remove_all(dir);
}

// ---- rounds

// A socket transport that counts its reads: a connection that is stepped reads.
class CountingTransport : public SocketTransport {
public:
   CountingTransport(int fd, std::shared_ptr<int> reads) : SocketTransport(fd), reads_(reads) {}
   Io readSome(std::span<U8> into) override {
      ++*reads_;
      return SocketTransport::readSome(into);
   }

private:
   std::shared_ptr<int> reads_;
};

struct CountedPair {
   Ptr<StreamConnection> looped;  // driven by the loop
   Ptr<StreamConnection> peer;    // stepped by the test
   std::shared_ptr<int> reads = std::make_shared<int>(0);
};

CountedPair countedPair() {
   int fds[2];
   EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
   CountedPair p;
   p.looped = StreamConnection::connectionIs(std::make_unique<CountingTransport>(fds[0], p.reads),
                                             NboAttrLog::Demuxer::roleAccepting);
   p.peer = StreamConnection::connectionIs(std::make_unique<SocketTransport>(fds[1]),
                                           NboAttrLog::Demuxer::roleConnecting);
   return p;
}

// A message for the connection itself (entity 1): sync mode 1, which the peer's demuxer takes
// as "in sync".
void writeInSync(NboAttrLog::Out* out) {
   out->nextHeaderIs(NboAttrLog::MsgHeader{EntityId(1), 135, false, 4, 0, false});
   out << Connection::Out::tokenBegin;
   Ptr<NboAttrLog::Out>(out) << 1u;
   out << Connection::Out::tokenEnd;
}

// Idle connections cost a round nothing: a round steps the connection whose peer wrote or went,
// and the one that was given bytes to send from outside the loop, and no other.
TEST(ActivityLoop, ARoundStepsOnlyTheConnectionsThatHaveSomethingToDo) {
   ActivityLoop loop;
   std::vector<CountedPair> pairs;
   for (int i = 0; i < 20; ++i) {
      pairs.push_back(countedPair());
      loop.connectionIs(pairs.back().looped);
   }
   for (int i = 0; i < 10; ++i) {
      loop.runUntilIdle();
      for (auto& p : pairs) p.peer->step();
   }
   for (auto& p : pairs) ASSERT_TRUE(pastPreamble(*p.looped) && pastPreamble(*p.peer));
   std::vector<int> before;
   for (auto& p : pairs) before.push_back(*p.reads);

   pairs[3].peer->close("gone");
   writeInSync(pairs[5].looped->out());
   pairs[7].looped->close("closed by the program");
   for (int i = 0; i < 5; ++i) loop.runOnce(5);

   EXPECT_FALSE(pairs[3].looped->isOpen()) << "the peer that went was heard";
   EXPECT_EQ(loop.connectionCount(), 18u) << "a closed connection was kept";
   pairs[5].peer->step();
   EXPECT_EQ(pairs[5].peer->demuxer()->state(), NboAttrLog::Demuxer::stateInSync)
       << "bytes written between rounds were sent";
   for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i == 3 || i == 5 || i == 7) continue;
      EXPECT_EQ(*pairs[i].reads, before[i]) << "idle connection " << i << " was stepped";
   }
}

// A wait that ends short of a timer's deadline comes back to wait the rest: rounded down to the
// millisecond, the rest is 0, and the loop spins until the timer is due.
TEST(ActivityLoop, ARoundWaitsForATimerWithoutSpinning) {
   ActivityLoop loop;
   bool fired = false;
   loop.timerIs(0.0055, [&] { fired = true; });
   int rounds = 0;
   while (!fired && rounds < 1000) {
      loop.runOnce(100);
      ++rounds;
   }
   EXPECT_TRUE(fired);
   EXPECT_LE(rounds, 3) << "rounds that waited for nothing";
}

// ---- accepting

TEST(ActivityLoop, AConnectionOverTheListenersCapIsClosedAtOnceAndCounted) {
   TempDir tmp;
   String8 const path = tmp.path("s");
   ActivityLoop loop;
   std::vector<Ptr<StreamConnection>> accepted;
   ActivityLoop::ListenerOptions options;
   options.maxConnections = 2;
   loop.listenerIs(
       UnixSocketListener::listenerIs(path),
       [&](Ptr<StreamConnection> const& c) { accepted.push_back(c); }, options);
   std::vector<Ptr<StreamConnection>> clients;
   for (int i = 0; i < 3; ++i) clients.push_back(unixSocketConnect(path, {}));
   for (int round = 0; round < 100 && clients[2]->isOpen(); ++round) {
      loop.runOnce(5);
      for (auto& c : clients) c->step();
   }
   EXPECT_EQ(accepted.size(), 2u);
   EXPECT_EQ(loop.connectionCount(), 2u);
   EXPECT_EQ(loop.connectionsRefused(), 1u);
   EXPECT_FALSE(clients[2]->isOpen()) << "the refused client was left waiting";
   EXPECT_EQ(clients[2]->closeReason().stdString(),
             "the peer closed the connection: it refused this connection: " + path.stdString() +
                 " serves at most 2 connections at once");
   EXPECT_TRUE(clients[0]->isOpen() && clients[1]->isOpen());

   // Room again once one goes.
   clients[0]->close("done");
   for (int round = 0; round < 100 && loop.connectionCount() != 1; ++round) loop.runOnce(5);
   EXPECT_EQ(loop.connectionCount(), 1u);
   clients.push_back(unixSocketConnect(path, {}));
   for (int round = 0; round < 100 && accepted.size() < 3; ++round) loop.runOnce(5);
   EXPECT_EQ(accepted.size(), 3u);
   EXPECT_EQ(loop.connectionsRefused(), 1u);
}

// Out of descriptors, an accept fails: the loop stops watching that listener for a moment and
// goes on serving the connections it has, and accepts the one that waited once it can.
TEST(ActivityLoop, AnAcceptWithoutDescriptorsHoldsTheListenerBackAndTheLoopServesOn) {
   TempDir tmp;
   String8 const path = tmp.path("s");
   ActivityLoop loop;
   loop.acceptPauseIs(0.02);
   std::vector<Ptr<StreamConnection>> accepted;
   loop.listenerIs(UnixSocketListener::listenerIs(path),
                   [&](Ptr<StreamConnection> const& c) { accepted.push_back(c); });
   Ptr<StreamConnection> first = unixSocketConnect(path, {});
   for (int round = 0; round < 100 && accepted.empty(); ++round) loop.runOnce(5);
   ASSERT_EQ(accepted.size(), 1u);

   // What the loop sends it is counted by its peer. (Sent once, and an accept's kind of error met
   // once, before descriptors run out: a sanitizer needs one the first time it checks a type.)
   try {
      unixSocketConnect(tmp.path("none"), {});
   } catch (Exception const& e) {
      EXPECT_FALSE(e.message().empty());
   }
   writeInSync(accepted[0]->out());
   for (int round = 0; round < 100 && first->demuxer()->messagesRead() == 0; ++round) {
      loop.runOnce(5);
      first->step();
   }
   U64 const heard = first->demuxer()->messagesRead();
   ASSERT_GT(heard, 0u);

   // A second client waits in the backlog while the process has not one descriptor to spare.
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::memcpy(a.sun_path, path.data(), path.size());
   int const waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
   rlimit saved{};
   ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
   int const lowestFree = ::dup(0);
   ::close(lowestFree);
   rlimit none = saved;
   none.rlim_cur = static_cast<rlim_t>(lowestFree);
   ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);

   std::string thrown;
   writeInSync(accepted[0]->out());
   for (int round = 0; round < 20; ++round) {
      try {
         loop.runOnce(5);
      } catch (std::exception const& e) {
         thrown = e.what();
      }
   }
   ::setrlimit(RLIMIT_NOFILE, &saved);
   EXPECT_EQ(thrown, "") << "an accept error left the loop";
   EXPECT_GE(loop.acceptFailures(), 1u);
   EXPECT_NE(loop.lastAcceptFailure().stdString().find(std::strerror(EMFILE)), std::string::npos)
       << loop.lastAcceptFailure();
   EXPECT_EQ(accepted.size(), 1u);
   first->step();
   EXPECT_GT(first->demuxer()->messagesRead(), heard)
       << "the connection it had was not served meanwhile";

   for (int round = 0; round < 200 && accepted.size() < 2; ++round) loop.runOnce(5);
   EXPECT_EQ(accepted.size(), 2u) << "the waiting client was never accepted";
   ::close(waiting);
}

// ---- callbacks that change the loop

// An accept handler that adds listeners (so the loop's table of them moves) and removes its own,
// while more connections wait on it.
TEST(ActivityLoop, AnAcceptHandlerMayAddAndRemoveListeners) {
   TempDir tmp;
   String8 const path = tmp.path("s");
   ActivityLoop loop;
   auto listener = UnixSocketListener::listenerIs(path);
   std::vector<Ptr<UnixSocketListener>> added;
   std::vector<Ptr<StreamConnection>> accepted;
   loop.listenerIs(listener, [&](Ptr<StreamConnection> const& c) {
      accepted.push_back(c);
      for (int i = 0; i < 16; ++i) {
         added.push_back(
             UnixSocketListener::listenerIs(tmp.path("more" + std::to_string(added.size()))));
         loop.listenerIs(added.back(),
                         [&](Ptr<StreamConnection> const& d) { accepted.push_back(d); });
      }
      loop.listenerDel(listener);
   });
   std::vector<Ptr<StreamConnection>> clients;
   for (int i = 0; i < 3; ++i) clients.push_back(unixSocketConnect(path, {}));
   for (int round = 0; round < 20; ++round) loop.runOnce(2);
   EXPECT_EQ(accepted.size(), 1u) << "a removed listener accepted on";
   ASSERT_FALSE(added.empty());
   clients.push_back(unixSocketConnect(added.back()->path(), {}));
   for (int round = 0; round < 100 && accepted.size() < 2; ++round) loop.runOnce(5);
   EXPECT_EQ(accepted.size(), 2u) << "a listener added by a handler does not accept";
}

// Close callbacks that reconnect, during a round and while the loop is destroyed.
TEST(ActivityLoop, ACloseCallbackMayReconnectDuringARoundAndDuringTeardown) {
   std::vector<Ptr<StreamConnection>> peers, reconnected;
   {
      ActivityLoop loop;
      std::function<void(StreamConnection&)> reconnect = [&](StreamConnection&) {
         auto [mine, theirs] = StreamConnection::socketPairIs({}, {});
         peers.push_back(theirs);
         reconnected.push_back(mine);
         loop.connectionIs(mine);
      };
      for (int i = 0; i < 4; ++i) {
         auto [mine, theirs] = StreamConnection::socketPairIs({}, {});
         mine->onClosedIs(reconnect);
         peers.push_back(theirs);
         loop.connectionIs(mine);
      }
      peers[0]->close("gone");
      for (int round = 0; round < 50 && reconnected.empty(); ++round) loop.runOnce(5);
      ASSERT_EQ(reconnected.size(), 1u);
      EXPECT_EQ(loop.connectionCount(), 4u) << "the reconnection joined the loop";
      EXPECT_TRUE(reconnected[0]->isOpen());
   }
   // The three left closed as the loop went, and each callback offered it a new connection.
   ASSERT_EQ(reconnected.size(), 4u);
   for (auto const& c : reconnected) {
      EXPECT_FALSE(c->isOpen());
      EXPECT_EQ(c->closeReason(), "the loop has ended");
   }
}

}  // namespace
}  // namespace Zel
