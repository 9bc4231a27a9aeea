// Fuzz target: what a peer that has no certificate of the CA sends a TLS listener's connection,
// before and in place of a handshake. The input is written to the connection's socket, the peer
// hangs up, and the connection is stepped until it closes. After every input: it closed, with a
// reason; it read no byte of the stream (nothing can arrive before a handshake that the input
// cannot complete) and so made no copy and refused no message; and it did not take longer than
// its handshake's bound.
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>
#include <ZelTls/TlsTransport.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Invariant.h"
#include "tlscerts/TestCertificates.h"

namespace {

// The listener's side: its certificates, made once per process into a directory of its own.
struct Listening {
   Listening() {
      char pattern[] = "/tmp/hw-fuzz-tls-XXXXXX";
      dir = ::mkdtemp(pattern);
      TlsTest::CertificateAuthority ca(dir, "fuzz");
      TlsTest::Issued const pub = ca.issue("pub", {"publisher", {"localhost"}});
      Zel::TlsContext::Limits limits;
      limits.handshakeTimeout = 2;
      context = Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting,
                                           {pub.certificate, pub.key, ca.caFile()}, limits);
      tree = Hostwatch::statusFactory("sw");
      tree->addEventsInc(1);
      published = Zel::Dir::dirIs("");
      published->entryIs(tree->name(), tree);
      std::filesystem::remove_all(dir);  // the context holds what it read
   }
   std::string dir;
   std::shared_ptr<Zel::TlsContext const> context;
   Zel::Ptr<Hostwatch::Status> tree;
   Zel::Ptr<Zel::Dir> published;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   static Listening* const l = new Listening;
   int fds[2];
   hwfuzz::check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "a socketpair");
   // What does not fit the socket's buffer is not sent: a peer that floods is cut off anyway.
   std::size_t sent = 0;
   while (sent < size) {
      ssize_t const n = ::send(fds[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
   }
   ::shutdown(fds[1], SHUT_WR);
   auto c = Zel::StreamConnection::connectionIs(
       std::make_unique<Zel::TlsTransport>(fds[0], l->context, "fuzzed peer"),
       Zel::NboAttrLog::Demuxer::roleAccepting);
   c->demuxer()->publishedDirIs(l->published);
   auto const start = std::chrono::steady_clock::now();
   while (c->isOpen() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      c->step();
      // Whatever the connection answers is read away, as a peer would.
      char sink[4096];
      while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
   }
   hwfuzz::check(!c->isOpen(), "the connection closed once its peer hung up");
   hwfuzz::check(!c->closeReason().empty(), "the connection says why it closed");
   hwfuzz::check(c->demuxer()->messagesRead() == 0, "nothing was read before a handshake");
   hwfuzz::check(c->demuxer()->messagesRefused() == 0, "nothing was refused before a handshake");
   ::close(fds[1]);
   return 0;
}
