// What TLS costs a publisher, each beside the same work over the Unix socket and beside raw TLS
// writes of the same bytes, in one run (loopback, the mirror in a second process):
//   - BM_EndToEnd/unix, /tcp, /tls: changes of a counter carried to a mirror in a second process,
//     read by its demuxer and applied to its copy (as stream_bench's BM_StreamEndToEnd: batches of
//     `batch` changes, handed to the socket every `flushEvery`, each batch acknowledged on a pipe
//     once the mirror holds its last value); plain TCP is there to tell TCP's cost from TLS's;
//   - BM_Baseline_RawTlsEndToEnd: the same frames sealed by the TLS transport alone (no
//     connection, no demuxer) and walked frame by frame by the other process;
//   - BM_TreeResync/unix, /tcp, /tls: the full resend of a tree of 1,024 interfaces and 4,096 fids
//     to a new mirror, from its connection (and handshake) until the mirror is in sync;
//   - BM_Baseline_RawTlsTreeBytes: the bytes of that resend through the TLS transport alone.
// The certificates are made at the start, into a temporary directory that is removed at the end.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/TcpSocket.h>
#include <Zel/UnixSocket.h>
#include <ZelTls/TlsSocket.h>
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StreamFixture.h"
#include "tlscerts/TestCertificates.h"

namespace {

using namespace bench;
using Hostwatch::GeneralStatus;
using Zel::Ptr;
using Clock = std::chrono::steady_clock;


enum Kind { unixSocket = 0, plainTcp = 1, tls = 2 };

// The certificates of both sides, made once per run.
struct Certificates {
   Certificates() {
      char pattern[] = "/tmp/hw-tls-bench-XXXXXX";
      dir = ::mkdtemp(pattern);
      TlsTest::CertificateAuthority ca(dir, "bench");
      auto const pub = ca.issue("pub", {"publisher", {"127.0.0.1"}});
      auto const sub = ca.issue("sub", {"mirror", {}});
      accepting = Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting,
                                             {pub.certificate, pub.key, ca.caFile()});
      connecting = Zel::TlsContext::contextIs(Zel::TlsContext::Side::connecting,
                                              {sub.certificate, sub.key, ca.caFile()});
   }
   ~Certificates() { std::filesystem::remove_all(dir); }
   std::string dir;
   std::shared_ptr<Zel::TlsContext const> accepting, connecting;
};

Certificates& certificates() {
   static Certificates c;
   return c;
}

// Where the publisher listens for one kind of link; the mirror connects to it.
struct Link {
   explicit Link(Kind k) : kind(k), path("/tmp/hw-tls-bench-" + std::to_string(::getpid()) + ".sock") {
      if (kind == unixSocket) {
         listener = Zel::UnixSocketListener::listenerIs(Zel::String8(path));
      } else {
         auto l = kind == tls ? Zel::tlsListenerIs("127.0.0.1", 0, certificates().accepting)
                              : Zel::TcpListener::listenerIs("127.0.0.1", 0);
         port = l->port();
         listener = l;
      }
   }
   Ptr<Zel::StreamConnection> connect() const {
      if (kind == unixSocket) return Zel::unixSocketConnect(Zel::String8(path), {});
      if (kind == tls) return Zel::tlsConnect("127.0.0.1", port, certificates().connecting, {});
      return Zel::tcpConnect("127.0.0.1", port, {});
   }
   Kind kind;
   std::string path;
   Zel::U16 port = 0;
   Ptr<Zel::StreamListener> listener;
};

struct Publishing {
   explicit Publishing(Link const& link) : dir(Zel::Dir::dirIs("")) {
      loop.listenerIs(link.listener, [this](Ptr<Zel::StreamConnection> const& c) {
         c->demuxer()->publishedDirIs(dir);
         sub = c;
      });
   }
   Zel::ActivityLoop loop;
   Ptr<Zel::Dir> dir;
   Ptr<Zel::StreamConnection> sub;
};

struct Mirroring {
   Mirroring(Zel::ActivityLoop& loop, Link const& link) : mounts(Zel::Dir::dirIs("")), c(link.connect()) {
      c->demuxer()->mountDirIs(mounts);
      loop.connectionIs(c);
   }
   bool inSync() const { return c->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync; }
   Ptr<Zel::Dir> mounts;
   Ptr<Zel::StreamConnection> c;
};

// ---- single changes


U64 mirrorUntilClosed(Link const& link, int ack) {
   Zel::ActivityLoop loop;
   Mirroring m(loop, link);
   return countUntilClosed(loop, *m.c, *m.mounts, ack);
}

void BM_EndToEnd(benchmark::State& state) {
   Link const link(static_cast<Kind>(state.range(0)));
   Publishing pub(link);
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   pub.dir->entryIs("sw", sw);
   Child child = forkChild([&](int ack) { return mirrorUntilClosed(link, ack); });
   auto idle = [&] { pub.loop.runOnce(0); };
   child.awaitAck(idle);
   Zel::NboAttrLog::Out* out = pub.sub->out();
   U64 const before = out->writtenBytes();
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         while (!out->hasSufficientBuffer()) pub.loop.runOnce(0);
         sw->learnedDynamicMacsIs(++v);
         if (v % flushEvery == 0) pub.loop.runOnce(0);
      }
      if (inFlight) child.awaitAck(idle);
      inFlight = true;
   }
   child.awaitAck(idle);
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters["wire_bytes_per_change"] = double(out->writtenBytes() - before) / double(changes);
   pub.sub->close("done");
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
}
BENCHMARK(BM_EndToEnd)->ArgName("link")->Arg(unixSocket)->Arg(plainTcp)->Arg(tls)->UseRealTime();

// ---- raw TLS: the transport alone over a loopback TCP socket

struct RawTls {
   // As the library's TCP links are: small records leave at once.
   static int noDelay(int fd) {
      int const one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
   }
   static int accept(int listener) {
      return noDelay(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
   }
   // The accepting side listens; the connecting side is made from the port in the child.
   static int listenOn(Zel::U16& port) {
      certificates();  // made before the fork, so that both processes hold the same ones
      int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
         std::abort();
      }
      port = ntohs(a.sin_port);
      return fd;
   }
   static std::unique_ptr<Zel::TlsTransport> connect(Zel::U16 port) {
      int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      noDelay(fd);
      return std::make_unique<Zel::TlsTransport>(fd, certificates().connecting, "raw", "127.0.0.1");
   }
   // The accepting side's handshake, to its end.
   static void handshake(Zel::TlsTransport& t) {
      while (!t.established()) {
         Zel::ByteTransport::Io const io = t.readSome({});
         if (io.closed) {
            std::fprintf(stderr, "tls_bench: the handshake failed: %s\n", io.error.c_str());
            std::abort();
         }
         writeAll(t, nullptr, 0);
         wait(t, POLLIN);
      }
   }
   static void wait(Zel::TlsTransport& t, short events) {
      pollfd p{t.fd(), events, 0};
      ::poll(&p, 1, 100);
   }
   // Writes all of `bytes`, waiting on the socket when the transport takes nothing.
   static void writeAll(Zel::TlsTransport& t, U8 const* p, std::size_t n) {
      while (n || t.hasOwnOutput()) {
         Zel::ByteTransport::Io io = n ? t.writeSome({p, n}) : t.flushOwn();
         if (io.closed) std::abort();
         if (n) p += io.bytes, n -= io.bytes;
         if (!io.bytes) {
            // A handshake still going needs the peer's answer; the rest needs room.
            Zel::ByteTransport::Io r = t.established() ? Zel::ByteTransport::Io() : t.readSome({});
            if (r.closed) std::abort();
            wait(t, t.established() ? POLLOUT : POLLIN);
         }
      }
   }
};

// Reads frames until the peer closes, acknowledging each batch's last value.
U64 readRawTlsUntilClosed(Zel::U16 port, int ack, std::size_t ackEvery) {
   auto t = RawTls::connect(port);
   std::vector<U8> buf(256 * 1024);
   std::size_t have = 0, sinceAck = 0;
   U64 frames = 0;
   bool acked = false;
   for (;;) {
      Zel::ByteTransport::Io io = t->readSome({buf.data() + have, buf.size() - have});
      if (t->established() && !acked) acked = true, sendAck(ack);
      if (io.closed) break;
      if (!io.bytes) {
         RawTls::wait(*t, POLLIN);
         continue;
      }
      have += io.bytes;
      std::size_t at = 0;
      while (have - at >= 4) {
         std::size_t const length = (U32(buf[at]) << 24) | (U32(buf[at + 1]) << 16) |
                                    (U32(buf[at + 2]) << 8) | U32(buf[at + 3]);
         if (have - at < 4 + length) break;
         ++frames;
         at += 4 + length;
         sinceAck += 4 + length;
         if (sinceAck >= ackEvery) sinceAck -= ackEvery, sendAck(ack);
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
   }
   return frames;
}

// One scalar frame as the adapter writes it, taken from a connection's output.
std::vector<U8> sampleFrame(U32 v) {
   auto [pub, sub] = Zel::StreamConnection::memoryPairIs({}, {});
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   pub->demuxer()->mount(sw);
   while (pub->step() | sub->step()) {
   }
   Zel::NboAttrLog::Out* out = pub->out();
   out->consume(out->flushableBytes().size());
   sw->learnedDynamicMacsIs(v);
   auto bytes = out->flushableBytes();
   return std::vector<U8>(bytes.begin(), bytes.end());
}

void BM_Baseline_RawTlsEndToEnd(benchmark::State& state) {
   Zel::U16 port = 0;
   int const listener = RawTls::listenOn(port);
   std::vector<U8> const frame = sampleFrame(1);
   std::size_t const frameSize = frame.size();
   Child child = forkChild(
       [&](int ack) { return readRawTlsUntilClosed(port, ack, frameSize * batch); });
   Zel::TlsTransport t(RawTls::accept(listener), certificates().accepting, "raw");
   std::vector<U8> bytes(frameSize * batch);
   for (U32 i = 0; i < batch; ++i) std::memcpy(&bytes[i * frameSize], frame.data(), frameSize);
   // The value is the frame's last four bytes before its end token.
   std::size_t const valueOffset = frameSize - 5;
   auto idle = [&] { RawTls::writeAll(t, nullptr, 0); };
   RawTls::handshake(t);
   child.awaitAck(idle);
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         U8* at = &bytes[i * frameSize + valueOffset];
         ++v;
         at[0] = U8(v >> 24), at[1] = U8(v >> 16), at[2] = U8(v >> 8), at[3] = U8(v);
         if (v % flushEvery == 0) {
            RawTls::writeAll(t, &bytes[(i + 1 - flushEvery) * frameSize], flushEvery * frameSize);
         }
      }
      if (inFlight) child.awaitAck(idle);
      inFlight = true;
   }
   child.awaitAck(idle);
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters["wire_bytes_per_change"] = double(frameSize);
   t.close();
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
   ::close(listener);
}
BENCHMARK(BM_Baseline_RawTlsEndToEnd)->UseRealTime();

// ---- a whole tree

U64 mirrorResyncs(Link const& link, int commands, int ack) {
   Zel::ActivityLoop loop;
   while (awaitCommand(commands) == 'g') {
      auto m = std::make_unique<Mirroring>(loop, link);
      while (m->c->isOpen() && !m->inSync()) loop.runOnce(50);
      sendAck(ack);
      if (awaitCommand(commands) != 'c') break;
      m->c->close("done");
      loop.runOnce(0);
      m = nullptr;
      sendAck(ack);
   }
   return 0;
}

void BM_TreeResync(benchmark::State& state) {
   Link const link(static_cast<Kind>(state.range(0)));
   CommandedChild mirror =
       forkCommanded([&](int commands, int ack) { return mirrorResyncs(link, commands, ack); });
   auto sw = benchTree();
   Publishing pub(link);
   pub.dir->entryIs("sw", sw);
   auto idle = [&] { pub.loop.runOnce(0); };
   U64 bytes = 0;
   for (auto _ : state) {
      auto const start = Clock::now();
      sendCommand(mirror.commands, 'g');
      mirror.child.awaitAck(idle);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      if (!pub.sub) std::abort();
      bytes += pub.sub->out()->writtenBytes();
      sendCommand(mirror.commands, 'c');
      mirror.child.awaitAck(idle);
      while (pub.sub->isOpen()) pub.loop.runOnce(1);
      pub.sub = nullptr;
   }
   sendCommand(mirror.commands, 'q');
   mirror.child.finish();
   ::close(mirror.commands);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * treeChildren);
   state.SetBytesProcessed(static_cast<int64_t>(bytes));
   state.counters["wire_bytes_per_resync"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_TreeResync)
    ->ArgName("link")
    ->Arg(unixSocket)
    ->Arg(plainTcp)
    ->Arg(tls)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bytes of the tree's full resend, as a publisher writes them, taken from a memory pair.
std::vector<U8> resyncBytes() {
   auto sw = benchTree();
   auto [pub, sub] = Zel::StreamConnection::memoryPairIs({}, {}, 1 << 20);
   pub->demuxer()->mount(sw);
   std::vector<U8> bytes;
   auto& t = static_cast<Zel::MemoryTransport&>(sub->transport());
   std::vector<U8> buf(1 << 20);
   for (int quiet = 0; quiet < 3;) {
      bool const moved = pub->step();
      Zel::ByteTransport::Io const io = t.readSome(buf);
      bytes.insert(bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(io.bytes));
      quiet = (moved || io.bytes) ? 0 : quiet + 1;
   }
   // Without the preamble, which the raw reader does not expect.
   return std::vector<U8>(bytes.begin() + 8, bytes.end());
}

void BM_Baseline_RawTlsTreeBytes(benchmark::State& state) {
   std::vector<U8> const bytes = resyncBytes();
   Zel::U16 port = 0;
   int const listener = RawTls::listenOn(port);
   Child child = forkChild([&](int ack) { return readRawTlsUntilClosed(port, ack, bytes.size()); });
   Zel::TlsTransport t(RawTls::accept(listener), certificates().accepting, "raw");
   auto idle = [&] { RawTls::writeAll(t, nullptr, 0); };
   RawTls::handshake(t);
   child.awaitAck(idle);
   for (auto _ : state) {
      auto const start = Clock::now();
      RawTls::writeAll(t, bytes.data(), bytes.size());
      child.awaitAck(idle);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
   }
   t.close();
   U64 const frames = child.finish();
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * treeChildren);
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
   state.counters["wire_bytes_per_resync"] = double(bytes.size());
   state.counters["frames_per_resync"] = double(frames) / double(state.iterations());
   ::close(listener);
}
BENCHMARK(BM_Baseline_RawTlsTreeBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
