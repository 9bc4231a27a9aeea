// Costs of streaming, each beside a baseline measured in the same run:
//   - BM_StreamEncode: changes of a counter encoded by the entity's stream adapter into the send
//     buffer of its output (the writer, its notifiee, the adapter and the codec; no socket),
//   - BM_StreamEndToEnd: the same changes carried through a real Unix socket to a second process,
//     read there by its demuxer, applied to its copy and announced to a notifiee on the copy,
//   - BM_Baseline_RawSocketEndToEnd: the same bytes, in the same framing, written raw to the
//     same kind of socket and walked frame by frame by the other process,
//   - BM_TreeResync: the full resend of a status tree (1,024 interfaces and 4,096 fids, four
//     events each) to a new mirror in a second process, from its connection until the mirror is
//     in sync, beside BM_Baseline_RawSocketTreeBytes: the bytes of that resend written raw to the
//     same kind of socket and walked frame by frame by the other process; with the memory the
//     tree takes in the publisher and in the mirror, measured the same way (bytes allocated);
//     BM_TreeResyncWholeStates is the same resend between ends that both offer whole states,
//   - BM_TreeSteadyUpdates: counters of the tree's children changed one after another, with that
//     tree mounted in a mirror in a second process.
// The end-to-end runs of single changes go the same way: batches of `batch` changes, the bytes
// handed to the socket every `flushEvery` changes (a publisher's loop flushes as it goes), and
// the second process acknowledging each batch on a pipe once it holds the batch's last value. One
// batch may be in flight while the next is written, so the two processes work side by side, and
// every measured batch but the last has arrived. Counters: wire bytes per change, and the share
// of changes the second process heard, which is 1 when no change was coalesced.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/ByteTransport.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StreamFixture.h"

namespace {

using namespace bench;
using Hostwatch::GeneralStatus;

// ---- the encoder alone

void BM_StreamEncode(benchmark::State& state) {
   auto [pub, sub] = Zel::StreamConnection::memoryPairIs({}, {});
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   pub->demuxer()->mount(sw);
   while (pub->step() | sub->step()) {
   }
   Zel::NboAttrLog::Out* out = pub->out();
   U64 const before = out->writtenBytes();
   U32 v = 0;
   for (auto _ : state) {
      sw->learnedDynamicMacsIs(++v);
      // As the end-to-end run flushes, without the socket.
      if (v % flushEvery == 0) out->consume(out->flushableBytes().size());
   }
   state.SetItemsProcessed(state.iterations());
   state.counters["wire_bytes_per_change"] =
       double(out->writtenBytes() - before) / double(state.iterations());
}
BENCHMARK(BM_StreamEncode);

// ---- end to end through the library

void BM_StreamEndToEnd(benchmark::State& state) { bench::streamEndToEnd(state); }
BENCHMARK(BM_StreamEndToEnd)->UseRealTime();

// ---- the same bytes, raw

// One scalar frame of learnedDynamicMacs as the adapter writes it: 4 + 22 + 1 + 4 + 1 bytes.
constexpr std::size_t frameSize = 32;
constexpr std::size_t valueOffset = 27;

std::vector<U8> sampleFrame() {
   auto out = Zel::NboAttrLog::Out::outIs();
   {
      Zel::NboAttrLog::MsgHeader h;
      h.entityId = Zel::EntityId(5);
      h.attrId = GeneralStatus::learnedDynamicMacsAttrId;
      h.payloadLength = 4;
      Zel::NboAttrLog::Out::Frame frame(out.ptr(), h);
      out << Zel::Connection::Out::tokenBegin;
      out << U32{0};
      out << Zel::Connection::Out::tokenEnd;
   }
   auto bytes = out->flushableBytes();
   if (bytes.size() != frameSize) std::abort();
   return std::vector<U8>(bytes.begin(), bytes.end());
}

void putValue(U8* at, U32 v) {
   at[0] = U8(v >> 24);
   at[1] = U8(v >> 16);
   at[2] = U8(v >> 8);
   at[3] = U8(v);
}

U32 valueAt(U8 const* at) {
   return (U32(at[0]) << 24) | (U32(at[1]) << 16) | (U32(at[2]) << 8) | U32(at[3]);
}

int rawListen(std::string const& path) {
   ::unlink(path.c_str());
   int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::memcpy(a.sun_path, path.data(), path.size());
   if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      std::abort();
   }
   return fd;
}

int rawConnect(std::string const& path) {
   int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::memcpy(a.sun_path, path.data(), path.size());
   if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
   return fd;
}

// Reads frames until the peer closes: by their length, each value taken out.
U64 readRawUntilClosed(std::string const& path, int ack) {
   int const fd = rawConnect(path);
   sendAck(ack);
   std::vector<U8> buf(256 * 1024);
   std::size_t have = 0;
   U64 frames = 0;
   for (;;) {
      ssize_t const n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
      if (n <= 0) break;
      have += std::size_t(n);
      std::size_t at = 0;
      while (have - at >= 4) {
         std::size_t const length = valueAt(&buf[at]);
         if (have - at < 4 + length) break;
         ++frames;
         if (valueAt(&buf[at + valueOffset]) % batch == 0) sendAck(ack);
         at += 4 + length;
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
   }
   ::close(fd);
   return frames;
}

void BM_Baseline_RawSocketEndToEnd(benchmark::State& state) {
   std::string const path = socketPath("raw");
   int const listener = rawListen(path);
   Child child = forkChild([&](int ack) { return readRawUntilClosed(path, ack); });
   int const fd = ::accept(listener, nullptr, nullptr);
   std::vector<U8> const frame = sampleFrame();
   std::vector<U8> bytes(frame.size() * batch);
   for (U32 i = 0; i < batch; ++i) std::memcpy(&bytes[i * frameSize], frame.data(), frameSize);
   auto idle = [] {};
   child.awaitAck(idle);
   auto sendAll = [&](U8 const* p, std::size_t n) {
      while (n) {
         ssize_t const sent = ::send(fd, p, n, MSG_NOSIGNAL);
         if (sent < 0 && errno != EINTR) std::abort();
         if (sent > 0) p += sent, n -= std::size_t(sent);
      }
   };
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         putValue(&bytes[i * frameSize + valueOffset], ++v);
         if (v % flushEvery == 0) {
            std::size_t const first = (i + 1 - flushEvery) * frameSize;
            sendAll(&bytes[first], flushEvery * frameSize);
         }
      }
      if (inFlight) child.awaitAck(idle);
      inFlight = true;
   }
   child.awaitAck(idle);
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters["wire_bytes_per_change"] = double(frameSize);
   ::close(fd);
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
   ::close(listener);
   ::unlink(path.c_str());
}
BENCHMARK(BM_Baseline_RawSocketEndToEnd)->UseRealTime();

// ---- a whole tree

void BM_TreeResync(benchmark::State& state) { bench::treeResync(state); }
BENCHMARK(BM_TreeResync)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same resend between two ends that offer whole states: fewer bytes for the same tree.
void BM_TreeResyncWholeStates(benchmark::State& state) { bench::treeResync(state, true); }
BENCHMARK(BM_TreeResyncWholeStates)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bytes a publisher writes for the full resend of the tree to a new connection, taken from
// the other end of a socketpair.
std::vector<U8> resyncBytes() {
   auto sw = benchTree();
   int fds[2];
   if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
   ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
   auto pub = Zel::StreamConnection::connectionIs(std::make_unique<Zel::SocketTransport>(fds[0]),
                                                  Zel::NboAttrLog::Demuxer::roleAccepting);
   pub->demuxer()->mount(sw);
   std::vector<U8> bytes;
   U8 buf[65536];
   for (int quiet = 0; quiet < 3;) {
      bool const moved = pub->step();
      ssize_t const n = ::read(fds[1], buf, sizeof buf);
      if (n > 0) bytes.insert(bytes.end(), buf, buf + n);
      quiet = (moved || n > 0) ? 0 : quiet + 1;
   }
   pub->close("captured");
   ::close(fds[1]);
   return bytes;
}

// Reads the resend's bytes over and over, walking its frames by their lengths, and acknowledges
// each whole resend.
U64 readRawResyncs(std::string const& path, std::size_t resyncLength, int ack) {
   int const fd = rawConnect(path);
   sendAck(ack);
   std::vector<U8> buf(256 * 1024);
   std::size_t have = 0, done = 0;
   U64 frames = 0;
   bool preamble = true;
   for (;;) {
      ssize_t const n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
      if (n <= 0) break;
      have += std::size_t(n);
      std::size_t at = 0;
      if (preamble && have >= 8) at = 8, done = 8, preamble = false;
      while (!preamble && have - at >= 4) {
         std::size_t const length = valueAt(&buf[at]);
         if (have - at < 4 + length) break;
         ++frames;
         at += 4 + length;
         done += 4 + length;
         if (done == resyncLength) {
            sendAck(ack);
            done = 0;
            preamble = true;
            if (have - at >= 8) at += 8, done = 8, preamble = false;
         }
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
   }
   ::close(fd);
   return frames;
}

void BM_Baseline_RawSocketTreeBytes(benchmark::State& state) {
   std::vector<U8> const bytes = resyncBytes();
   std::string const path = socketPath("rawtree");
   int const listener = rawListen(path);
   Child child = forkChild([&](int ack) { return readRawResyncs(path, bytes.size(), ack); });
   int const fd = ::accept(listener, nullptr, nullptr);
   auto idle = [] {};
   child.awaitAck(idle);
   for (auto _ : state) {
      auto const start = Clock::now();
      U8 const* p = bytes.data();
      std::size_t n = bytes.size();
      while (n) {
         ssize_t const sent = ::send(fd, p, std::min<std::size_t>(n, 65536), MSG_NOSIGNAL);
         if (sent < 0 && errno != EINTR) std::abort();
         if (sent > 0) p += sent, n -= std::size_t(sent);
      }
      child.awaitAck(idle);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
   }
   ::close(fd);
   U64 const frames = child.finish();
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * treeChildren);
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
   state.counters["wire_bytes_per_resync"] = double(bytes.size());
   state.counters["frames_per_resync"] = double(frames) / double(state.iterations());
   ::close(listener);
   ::unlink(path.c_str());
}
BENCHMARK(BM_Baseline_RawSocketTreeBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

// Acknowledges each batch once the copy's version says the batch is in.
class VersionWatcher : public GeneralStatus::Notifiee {
public:
   explicit VersionWatcher(int ack) : ack_(ack) {}
   void onVersion() override { sendAck(ack_); }

private:
   int ack_;
};

U64 childSum(Hostwatch::Status& s) {
   U64 sum = 0;
   for (auto it = s.intfStatusIterator(); !it.done(); ++it)
      sum += it.member()->learnedDynamicMacs();
   for (auto it = s.fdbStatusIterator(); !it.done(); ++it) sum += it.member()->learnedDynamicMacs();
   return sum;
}

// Mirrors the tree until the publisher goes; its result is the sum of the children's
// learnedDynamicMacs, which the publisher compares with its own.
U64 mirrorSteady(std::string const& path, int ack) {
   Zel::ActivityLoop loop;
   Mirroring m(loop, path);
   while (m.c->isOpen() && !m.inSync()) loop.runOnce(50);
   auto* copy = dynamic_cast<Hostwatch::Status*>(m.mounts->entry("sw")->entity());
   auto watcher = Ptr<VersionWatcher>(new VersionWatcher(ack));
   watcher->notifierIs(Ptr<Zel::PtrInterface const>(copy));
   watcher->isRegisteredNotifieeIs(true);
   sendAck(ack);  // in sync: the publisher may start
   while (m.c->isOpen()) loop.runOnce(50);
   return childSum(*copy);
}

void BM_TreeSteadyUpdates(benchmark::State& state) {
   std::string const path = socketPath("steady");
   // Listening before the mirror comes, and the tree made after the fork, so that the mirror's
   // process holds only its copy.
   Publishing pub(path);
   Child child = forkChild([&](int ack) { return mirrorSteady(path, ack); });
   auto sw = benchTree();
   std::vector<Ptr<Hostwatch::GeneralStatus>> children;
   for (auto it = sw->intfStatusIterator(); !it.done(); ++it) children.push_back(it.memberPtr());
   for (auto it = sw->fdbStatusIterator(); !it.done(); ++it) children.push_back(it.memberPtr());
   pub.dir->entryIs("sw", sw);
   child.awaitAck([&] { pub.loop.runOnce(0); });
   U64 version = 0;
   runBatches(
       state, pub, child, [&](U32 v) { children[v % children.size()]->learnedDynamicMacsIs(v); },
       [&] { sw->versionIs(++version); }, "wire_bytes_per_update");
   state.counters["mirror_equal"] = child.finish() == childSum(*sw) ? 1 : 0;
}
BENCHMARK(BM_TreeSteadyUpdates)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
