/*
 * Wraps one stream connection to a publisher. The constructor connects, names the directory that
 * receives the publisher's roots and hands the connection to the loop; the queries then read
 * progress from the demuxer and the ending from the connection.
 */
#include "status/Subscription.h"

#include "ToolError.h"

namespace HostwatchTool {

Subscription::Subscription(Zel::ActivityLoop& loop, PublisherEndpoint const& publisher,
                           Zel::Ptr<Zel::Dir> mounts)
    : connection_(publisher.connect(Zel::StreamConnection::Options())) {
   // The directory is set before the loop gets the connection, so that it is in place when the
   // loop starts reading.
   connection_->demuxer()->mountDirIs(std::move(mounts));
   loop.connectionIs(connection_);
}

Subscription::~Subscription() {
   if (connection_->isOpen()) connection_->close("the subscriber is done");
}

bool Subscription::inSync() const {
   // A closed connection is never in sync, whatever state its demuxer last reached.
   return isOpen() && connection_->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
}

std::size_t Subscription::openTransactions() const { return connection_->demuxer()->flowInCount(); }

std::string Subscription::closeReason() const {
   return isOpen() ? std::string() : connection_->closeReason().stdString();
}

// Recognised by how the close reason begins, so this depends on the runtime's wording.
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

// Entries of other types are passed over. The result is a plain pointer and does not keep the
// entity alive.
Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts) {
   for (Zel::Name const& name : mounts.entryNames()) {
      auto entry = mounts.entry(name);
      if (auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity())) return s;
   }
   return nullptr;
}

}  // namespace HostwatchTool
