#include "status/StatusServer.h"

#include <Zel/Exception.h>

#include <cerrno>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

std::unique_ptr<Zel::Publisher> listenOn(Zel::ActivityLoop& loop, ServeOptions const& o) {
   Zel::Publisher::Options serving;
   serving.socketMode = o.mode;
   if (o.group) serving.socketGroup = *o.group;
   serving.maxSubscribers = o.maxConnections;
   try {
      return std::make_unique<Zel::Publisher>(loop, Zel::StreamEndpoint::unixSocket(o.socket),
                                              serving);
   } catch (Zel::UnixSocketException const& e) {
      if (e.error() == EPERM && o.group) {
         throw Failure(e.message().stdString() + "; choose a --group this user is a member of");
      }
      throw Failure(e.message().stdString() +
                    "; choose a --socket PATH in a directory you can write, that no other "
                    "publisher serves on");
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString() +
                    "; choose a --socket PATH in a directory you can write, that no other "
                    "publisher serves on");
   }
}

}  // namespace

StatusServer::StatusServer(ServeOptions const& options) : publisher_(listenOn(loop_, options)) {
   publisher_->onSubscriberIs([writers = options.writers](Zel::StreamConnection& c) {
      c.demuxer()->peerMayWriteIs(writers.allowsPeerOf(c.transport().fd()));
   });
}

StatusServer::~StatusServer() = default;

void StatusServer::rootIs(Zel::Ptr<Zel::Entity> const& root) { publisher_->rootIs(root); }

void StatusServer::serve(SignalStop const& stop) {
   if (stop.requested()) return;
   loop_.fdWatchIs(stop.fd(), [this] { loop_.stop(); });
   loop_.run();
   loop_.fdWatchDel(stop.fd());
}

}  // namespace HostwatchTool
