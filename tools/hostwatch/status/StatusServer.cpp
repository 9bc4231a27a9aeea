#include "status/StatusServer.h"

#include <Zel/Exception.h>

#include <cerrno>

#include "ToolError.h"
#include "status/PeerWrites.h"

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

std::string servedOn(ServeOptions const& options) {
   std::string text = options.socket;
   for (TcpAddress const& a : options.network.listen) {
      text += (text.empty() ? "" : ", ") + a.text() + (options.network.tls.insecure ? "" : " (TLS)");
   }
   return text;
}

StatusServer::StatusServer(ServeOptions const& options)
    : published_(Zel::Dir::dirIs("")), writers_(options.network.tls.writers) {
   if (!options.socket.empty()) listeners_.push_back(listenOn(options));
   for (auto& l : tcpListeners(options.network).listeners) listeners_.push_back(std::move(l));
   Zel::ActivityLoop::ListenerOptions serving;
   serving.maxConnections = options.maxConnections;
   for (auto const& l : listeners_) {
      loop_.listenerIs(
          l,
          [this](Zel::Ptr<Zel::StreamConnection> const& c) {
             c->demuxer()->publishedDirIs(published_);
             grantWritesByCertificate(*c, writers_);
          },
          serving);
   }
}

StatusServer::~StatusServer() {
   for (auto const& l : listeners_) loop_.listenerDel(l);
   listeners_.clear();  // removes the socket
}

void StatusServer::rootIs(Zel::Ptr<Zel::Entity> const& root) {
   published_->entryIs(root->name(), root);
}

void StatusServer::serve(SignalStop const& stop, std::function<void()> const& eachRound,
                         int roundMs) {
   while (!stop.requested()) {
      loop_.runOnce(roundMs);
      if (eachRound && !stop.requested()) eachRound();
   }
}

}  // namespace HostwatchTool
