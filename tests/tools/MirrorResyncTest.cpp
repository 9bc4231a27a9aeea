// `hostwatch mirror` beside a publisher that once sends it something its copy cannot take: the
// copy is then no longer known to be the publisher's, so the mirror drops the connection, says
// why, and takes the whole state again from the next one.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ToolProcess.h"

using namespace ToolTest;

namespace {

// Publishes a status from a thread of this process; on its first connection, once the mirror
// holds the whole state, it sends a counter of an entity the mirror was never told of, and then
// changes the status.
class MisbehavingPublisher {
public:
   explicit MisbehavingPublisher(std::string const& path) {
      sw_->learnedDynamicMacsIs(3);
      sw_->fdbStatusIs(Bridging::Fid(10))->addEventsIs(4);
      published_->entryIs("sw", sw_);
      listener_ = Zel::UnixSocketListener::listenerIs(Zel::String8(path));
      thread_ = std::thread([this] { serve(); });
   }
   ~MisbehavingPublisher() {
      stop_ = true;
      thread_.join();
   }
   // How many connections it accepted, and why the first one ended (empty while it lasts).
   int connections() const { return connections_; }
   std::string firstCloseReason() const {
      std::lock_guard lock(mutex_);
      return firstCloseReason_;
   }

private:
   void serve() {
      Zel::ActivityLoop loop;
      std::vector<Zel::Ptr<Zel::StreamConnection>> accepted;
      loop.listenerIs(listener_, [&](Zel::Ptr<Zel::StreamConnection> const& c) {
         c->demuxer()->publishedDirIs(published_);
         accepted.push_back(c);
         ++connections_;
      });
      bool sent = false;
      while (!stop_) {
         loop.runOnce(10);
         if (accepted.empty()) continue;
         if (!accepted[0]->isOpen()) {
            std::lock_guard lock(mutex_);
            firstCloseReason_ = accepted[0]->closeReason().stdString();
         }
         if (sent || accepted[0]->demuxer()->state() != Zel::NboAttrLog::Demuxer::stateInSync) {
            continue;
         }
         Zel::NboAttrLog::MsgHeader h;
         h.entityId = Zel::EntityId(1001);
         h.attrId = 258;
         h.payloadLength = 4;
         {
            Zel::NboAttrLog::Out::Frame frame(accepted[0]->out(), h);
            Zel::Ptr<Zel::NboAttrLog::Out> o(accepted[0]->out());
            o << Zel::NboAttrLog::Out::tokenBegin;
            o << Zel::U32{1};
            o << Zel::NboAttrLog::Out::tokenEnd;
         }
         // What the mirror cannot have read before it let the connection go.
         sw_->learnedDynamicMacsIs(987654);
         sent = true;
      }
      loop.listenerDel(listener_);
   }

   Zel::Ptr<Hostwatch::Status> sw_ = Hostwatch::statusFactory("sw");
   Zel::Ptr<Zel::Dir> published_ = Zel::Dir::dirIs("");
   Zel::Ptr<Zel::UnixSocketListener> listener_;
   std::atomic<bool> stop_{false};
   std::atomic<int> connections_{0};
   mutable std::mutex mutex_;
   std::string firstCloseReason_;
   std::thread thread_;
};

TEST(Mirror, DropsAPublisherWhoseMessageItRefusedAndResyncsFromTheNextConnection) {
   SocketDir dir;
   std::string const s = dir.path("s");
   MisbehavingPublisher publisher(s);
   ToolProcess mirror({"mirror", "--socket", s});
   // The mirror's copy ends with the change it could only have from a new connection.
   EXPECT_TRUE(mirror.waitForOutput([&](std::string const& out) {
      return out.find("987654") != std::string::npos &&
             out.rfind("live from " + s) != std::string::npos;
   })) << mirror.out();
   EXPECT_GE(publisher.connections(), 2);
   // And it told the publisher why it went.
   for (int i = 0; i < 1000 && publisher.firstCloseReason().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   EXPECT_NE(publisher.firstCloseReason().find(
                 "the peer closed the connection: it refused message 258 of 0x3e9"),
             std::string::npos)
       << publisher.firstCloseReason();
   mirror.signal(SIGTERM);
   ToolRun const run = mirror.finish();
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0);
   EXPECT_EQ(run.err, "");
}

}  // namespace
