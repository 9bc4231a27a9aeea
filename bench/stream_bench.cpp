// Costs of streaming scalar changes, each beside a baseline measured in the same run:
//   - BM_StreamEncode: changes of a counter encoded by the entity's stream adapter into the send
//     buffer of its output (the writer, its notifiee, the adapter and the codec; no socket),
//   - BM_StreamEndToEnd: the same changes carried through a real Unix socket to a second process,
//     read there by its demuxer, applied to its copy and announced to a notifiee on the copy,
//   - BM_Baseline_RawSocketEndToEnd: the same bytes, in the same framing, written raw to the
//     same kind of socket and walked frame by frame by the other process.
// Both end-to-end runs go the same way: batches of `batch` changes, the bytes handed to the
// socket every `flushEvery` changes (a publisher's loop flushes as it goes), and the second
// process acknowledging each batch on a pipe once it holds the batch's last value. One batch may
// be in flight while the next is written, so the two processes work side by side, and every
// measured batch but the last has arrived. Counters: wire bytes per change, and the share of
// changes the second process heard, which is 1 when no change was coalesced.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Hostwatch::GeneralStatus;
using Zel::Ptr;
using Zel::U32;
using Zel::U64;
using Zel::U8;

constexpr U32 batch = 1000;
constexpr U32 flushEvery = 100;

std::string socketPath(char const* what) {
   return "/tmp/hw-bench-" + std::to_string(::getpid()) + "-" + what + ".sock";
}

// The second process: a pipe to acknowledge on, and its pid.
struct Child {
   pid_t pid = -1;
   int ack = -1;     // read end, in the parent
   int report = -1;  // read end: what the child says when it ends

   // Waits for one acknowledgement, running `idle` meanwhile.
   template <class Idle>
   void awaitAck(Idle const& idle) {
      U8 b;
      while (::read(ack, &b, 1) != 1) idle();
   }
   // The number the child wrote when it ended.
   U64 finish() {
      char text[32] = {};
      ssize_t const n = ::read(report, text, sizeof text - 1);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(ack);
      ::close(report);
      return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
   }
};

// Forks `body(ackFd)`, whose result is written on the report pipe before the child exits.
template <class Body>
Child forkChild(Body const& body) {
   int ack[2], report[2];
   if (::pipe(ack) != 0 || ::pipe(report) != 0) std::abort();
   Child c;
   c.pid = ::fork();
   if (c.pid == 0) {
      ::close(ack[0]);
      ::close(report[0]);
      U64 const result = body(ack[1]);
      std::string const text = std::to_string(result);
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
   }
   ::close(ack[1]);
   ::close(report[1]);
   ::fcntl(ack[0], F_SETFL, O_NONBLOCK);
   c.ack = ack[0];
   c.report = report[0];
   return c;
}

void sendAck(int fd) {
   U8 const b = 1;
   (void)!::write(fd, &b, 1);
}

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

// Counts the changes the copy announces, and acknowledges each batch's last value.
class BatchCounter : public GeneralStatus::Notifiee {
public:
   explicit BatchCounter(int ack) : ack_(ack) {}
   void onLearnedDynamicMacs() override {
      ++heard;
      if (rawNotifier()->learnedDynamicMacs() % batch == 0) sendAck(ack_);
   }
   U64 heard = 0;

private:
   int ack_;
};

U64 mirrorUntilClosed(std::string const& path, int ack) {
   Zel::ActivityLoop loop;
   auto mounts = Zel::Dir::dirIs("");
   auto c = Zel::unixSocketConnect(Zel::String8(path), {});
   c->demuxer()->mountDirIs(mounts);
   loop.connectionIs(c);
   Ptr<BatchCounter> counter;
   while (c->isOpen()) {
      loop.runOnce(50);
      if (!counter && mounts->entry("sw")) {
         auto* copy = dynamic_cast<GeneralStatus*>(mounts->entry("sw")->entity());
         counter = Ptr<BatchCounter>(new BatchCounter(ack));
         counter->notifierIs(Ptr<Zel::PtrInterface const>(copy));
         counter->isRegisteredNotifieeIs(true);
         sendAck(ack);  // mounted: the parent may start
      }
   }
   return counter ? counter->heard : 0;
}

void BM_StreamEndToEnd(benchmark::State& state) {
   std::string const path = socketPath("stream");
   Zel::ActivityLoop loop;
   auto dir = Zel::Dir::dirIs("");
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   dir->entryIs("sw", sw);
   auto listener = Zel::UnixSocketListener::listenerIs(Zel::String8(path));
   Ptr<Zel::StreamConnection> sub;
   loop.listenerIs(listener, [&](Ptr<Zel::StreamConnection> const& c) {
      c->demuxer()->publishedDirIs(dir);
      sub = c;
   });
   Child child = forkChild([&](int ack) { return mirrorUntilClosed(path, ack); });
   auto idle = [&] { loop.runOnce(0); };
   child.awaitAck(idle);
   U64 const before = sub->out()->writtenBytes();
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         // Room first, so that every change is written rather than coalesced.
         while (!sub->out()->hasSufficientBuffer()) loop.runOnce(0);
         sw->learnedDynamicMacsIs(++v);
         if (v % flushEvery == 0) loop.runOnce(0);
      }
      if (inFlight) child.awaitAck(idle);
      inFlight = true;
   }
   child.awaitAck(idle);
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters["wire_bytes_per_change"] =
       double(sub->out()->writtenBytes() - before) / double(changes);
   sub->close("done");
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
}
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

// Reads frames until the peer closes: by their length, each value taken out.
U64 readRawUntilClosed(std::string const& path, int ack) {
   int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::memcpy(a.sun_path, path.data(), path.size());
   if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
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

}  // namespace

BENCHMARK_MAIN();
