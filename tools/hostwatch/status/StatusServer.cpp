#include "status/StatusServer.h"

#include <Zel/Exception.h>

#include <cerrno>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

Zel::Ptr<Zel::UnixSocketListener> listenOn(ServeOptions const& o) {
   try {
      return Zel::UnixSocketListener::listenerIs(
          o.socket, o.mode, o.group ? *o.group : Zel::UnixSocketListener::ownGroup);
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

StatusServer::StatusServer(ServeOptions const& options)
    : published_(Zel::Dir::dirIs("")), listener_(listenOn(options)) {
   Zel::ActivityLoop::ListenerOptions serving;
   serving.maxConnections = options.maxConnections;
   loop_.listenerIs(
       listener_,
       [this](Zel::Ptr<Zel::StreamConnection> const& c) {
          c->demuxer()->publishedDirIs(published_);
       },
       serving);
}

StatusServer::~StatusServer() {
   loop_.listenerDel(listener_);
   listener_ = nullptr;  // removes the socket
}

void StatusServer::rootIs(Zel::Ptr<Zel::Entity> const& root) {
   published_->entryIs(root->name(), root);
}

void StatusServer::serve(SignalStop const& stop) {
   if (stop.requested()) return;
   loop_.fdWatchIs(stop.fd(), [this] { loop_.stop(); });
   loop_.run();
   loop_.fdWatchDel(stop.fd());
}

}  // namespace HostwatchTool
