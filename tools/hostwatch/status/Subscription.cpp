#include "status/Subscription.h"

#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <cerrno>

#include "ToolError.h"

namespace HostwatchTool {

Subscription::Subscription(Zel::ActivityLoop& loop, std::string const& socket,
                           Zel::Ptr<Zel::Dir> mounts) {
   Zel::Subscriber::Options once;
   once.reconnect = false;
   try {
      subscriber_.emplace(loop, Zel::StreamEndpoint::unixSocket(socket), std::move(mounts), once);
   } catch (Zel::UnixSocketException const& e) {
      if (e.error() == EACCES) throw SocketAccessDenied(e.message().stdString());
      throw Failure(e.message().stdString());
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString());
   }
   connection_ = subscriber_->connection();
}

Subscription::~Subscription() = default;

bool Subscription::inSync() const { return subscriber_->inSync(); }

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

Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts) {
   for (Zel::Name const& name : mounts.entryNames()) {
      auto entry = mounts.entry(name);
      if (auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity())) return s;
   }
   return nullptr;
}

}  // namespace HostwatchTool
