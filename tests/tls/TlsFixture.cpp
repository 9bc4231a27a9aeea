/*
 * Builds the two-ended TLS link and drives it. The constructor wraps each end of a socketpair in a
 * transport and a connection, attaches the directories, and registers both with the one loop;
 * nothing is exchanged until settle() runs that loop.
 */
#include "TlsFixture.h"

#include <sys/socket.h>

#include <stdexcept>

namespace TlsTest {

TlsLink::TlsLink(std::shared_ptr<Zel::TlsContext const> pubContext,
                 std::shared_ptr<Zel::TlsContext const> subContext, std::string const& peerName) {
   int fds[2];
   if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      throw std::runtime_error("socketpair");
   }
   auto p = std::make_unique<Zel::TlsTransport>(fds[0], pubContext, "publisher end");
   auto s = std::make_unique<Zel::TlsTransport>(fds[1], subContext, "subscriber end", peerName);
   // Taken before the unique pointers are moved into the connections, which own the transports
   // from then on.
   pubTls = p.get();
   subTls = s.get();
   pub = Zel::StreamConnection::connectionIs(std::move(p), Zel::NboAttrLog::Demuxer::roleAccepting);
   sub = Zel::StreamConnection::connectionIs(std::move(s),
                                             Zel::NboAttrLog::Demuxer::roleConnecting);
   pub->demuxer()->publishedDirIs(published);
   sub->demuxer()->mountDirIs(mounts);
   loop.connectionIs(pub);
   loop.connectionIs(sub);
}

bool TlsLink::inSync() const {
   return sub->isOpen() &&
          sub->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
}

void TlsLink::settle(double seconds) {
   auto const end = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
   while (std::chrono::steady_clock::now() < end) {
      bool const moved = loop.runOnce(10);
      if (!pub->isOpen() && !sub->isOpen()) return;
      // Being in sync is not enough, as later changes may still be in transit, so a turn that
      // moved nothing is needed too. Running out of time is not reported; callers check inSync()
      // or isOpen() themselves.
      if (!moved && inSync()) return;
   }
}

}  // namespace TlsTest
