/*
 * Turns serving options into one publisher per endpoint, all sharing a single activity loop and a
 * single directory of roots. The constructor opens the Unix socket first and then the TCP
 * addresses, and hangs a callback on each publisher that settles a new subscriber's write
 * permission. Because the publishers share the directory, one rootIs() call reaches them all.
 * serve() then blocks in the loop until the stop descriptor fires.
 */
#include "status/StatusServer.h"

#include <Zel/Exception.h>

#include <cerrno>

#include "ToolError.h"
#include "status/PeerWrites.h"

namespace HostwatchTool {

namespace {

Zel::Publisher::Options servingOptions(ServeOptions const& o) {
   Zel::Publisher::Options serving;
   serving.socketMode = o.mode;
   if (o.group) serving.socketGroup = *o.group;
   serving.maxSubscribers = o.maxConnections;
   return serving;
}

std::unique_ptr<Zel::Publisher> listenOnSocket(Zel::ActivityLoop& loop, ServeOptions const& o,
                                               Zel::Ptr<Zel::Dir> const& roots) {
   // Added to every failure except a refused group, where another path would not help.
   std::string const hint =
       "; choose a --socket PATH in a directory you can write, that no other publisher serves on";
   try {
      return std::make_unique<Zel::Publisher>(loop, Zel::StreamEndpoint::unixSocket(o.socket),
                                              roots, servingOptions(o));
   } catch (Zel::UnixSocketException const& e) {
      // EPERM with a group requested is answered with advice about the group; without one, the
      // same error gets the general socket hint.
      if (e.error() == EPERM && o.group) {
         throw Failure(e.message().stdString() + "; choose a --group this user is a member of");
      }
      throw Failure(e.message().stdString() + hint);
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString() + hint);
   }
}

std::unique_ptr<Zel::Publisher> listenOnTcp(Zel::ActivityLoop& loop,
                                            Zel::StreamEndpoint const& where, ServeOptions const& o,
                                            Zel::Ptr<Zel::Dir> const& roots) {
   try {
      return std::make_unique<Zel::Publisher>(loop, where, roots, servingOptions(o));
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString() + listenFailureHint);
   }
}

}  // namespace

// The separator depends on the text so far, so without a socket the line does not begin with a
// comma. Socket "/tmp/s" and one TLS address A give "/tmp/s, A (TLS)".
std::string servedOn(ServeOptions const& options) {
   std::string text = options.socket;
   for (TcpAddress const& a : options.network.listen) {
      text +=
          (text.empty() ? "" : ", ") + a.text() + (options.network.tls.insecure ? "" : " (TLS)");
   }
   return text;
}

StatusServer::StatusServer(ServeOptions const& options) : roots_(Zel::Dir::dirIs("")) {
   if (!options.socket.empty()) {
      publishers_.push_back(listenOnSocket(loop_, options, roots_));
      // Credentials are a Unix socket's: a TCP peer has none to show.
      publishers_.back()->onSubscriberIs([writers = options.writers](Zel::StreamConnection& c) {
         // Decided once per connection, from its descriptor. The lambda holds its own copy of the
         // writers, since it runs long after the constructor's options may be gone.
         c.demuxer()->peerMayWriteIs(writers.allowsPeerOf(c.transport().fd()));
      });
   }
   for (Zel::StreamEndpoint const& where : listenEndpoints(options.network)) {
      publishers_.push_back(listenOnTcp(loop_, where, options, roots_));
      // The reference stays good when publishers_ grows: the vector moves the unique_ptrs, not the
      // publishers they own.
      Zel::Publisher& p = *publishers_.back();
      p.onSubscriberIs([&p, writers = options.network.tls.writers](Zel::StreamConnection& c) {
         grantWritesByCertificate(p, c, writers);
      });
   }
}

StatusServer::~StatusServer() = default;

void StatusServer::rootIs(Zel::Ptr<Zel::Entity> const& root) {
   if (!root) throw Failure("no status to serve");
   roots_->entryIs(root->name(), root);
}

void StatusServer::serve(SignalStop const& stop) {
   // A stop requested before serving returns without entering the loop.
   if (stop.requested()) return;
   loop_.fdWatchIs(stop.fd(), [this] { loop_.stop(); });
   loop_.run();
   loop_.fdWatchDel(stop.fd());
}

}  // namespace HostwatchTool
