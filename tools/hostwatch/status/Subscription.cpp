#include "status/Subscription.h"

#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <cerrno>

#include "ToolError.h"

namespace HostwatchTool {

Subscription::Subscription(Zel::ActivityLoop& loop, std::string const& socket,
                           Zel::Ptr<Zel::Dir> mounts) {
   try {
      connection_ = Zel::unixSocketConnect(socket, Zel::StreamConnection::Options());
   } catch (Zel::UnixSocketException const& e) {
      if (e.error() == EACCES) throw SocketAccessDenied(e.message().stdString());
      throw Failure(e.message().stdString());
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString());
   }
   connection_->demuxer()->mountDirIs(std::move(mounts));
   loop.connectionIs(connection_);
}

Subscription::~Subscription() {
   if (connection_->isOpen()) connection_->close("the subscriber is done");
}

bool Subscription::inSync() const {
   return isOpen() && connection_->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
}

std::size_t Subscription::openTransactions() const { return connection_->demuxer()->flowInCount(); }

std::string Subscription::closeReason() const {
   return isOpen() ? std::string() : connection_->closeReason().stdString();
}

bool Subscription::peerUnreadable() const {
   // The connection ends on the runtime's own error when the stream cannot be read on; the peer
   // going away is told by the transport.
   return !isOpen() && connection_->closeReason().stdString().starts_with("attribute-log");
}

std::uint64_t Subscription::messagesRead() const { return connection_->demuxer()->messagesRead(); }

std::uint64_t Subscription::messagesRefused() const {
   return connection_->demuxer()->messagesRefused();
}

std::string Subscription::lastRefusal() const {
   return connection_->demuxer()->lastRefusal().stdString();
}

namespace {

Hostwatch::GeneralStatus const* statusAt(Zel::Dir const& mounts, Zel::Name const& name) {
   auto const entry = mounts.entry(name);
   return entry ? dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity()) : nullptr;
}

}  // namespace

Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts, std::string const& root) {
   if (!root.empty()) return statusAt(mounts, root);
   for (Zel::Name const& name : mounts.entryNames()) {
      if (auto const* s = statusAt(mounts, name)) return s;
   }
   return nullptr;
}

std::vector<std::string> mountedRoots(Zel::Dir const& mounts) {
   std::vector<std::string> roots;
   for (Zel::Name const& name : mounts.entryNames()) {
      if (statusAt(mounts, name)) roots.push_back(name.stdString());
   }
   return roots;
}

std::string noSuchRoot(std::string const& socket, std::string const& root, Zel::Dir const& mounts) {
   std::string served;
   for (std::string const& name : mountedRoots(mounts)) {
      served += (served.empty() ? "" : ", ") + name;
   }
   return "the publisher on " + socket + " serves no status named '" + root + "'; " +
          (served.empty() ? std::string("it serves none") : "it serves " + served);
}

}  // namespace HostwatchTool
