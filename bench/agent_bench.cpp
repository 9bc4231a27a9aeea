// The bridge agent's costs. BM_AgentApplyBurst replays a burst of netlink datagrams (recorded
// from a real bridge while `bridge -batch` adds and deletes thousands of entries, when this runs
// as root; otherwise built as the kernel lays them out) into the agent's parser and its mapping
// to a status, a batch per datagram; its baseline BM_Baseline_ParseOnly parses the same bytes
// into a sink that keeps nothing. BM_AgentEndToEnd times one `bridge fdb add` (the same netlink
// request, sent from here) until a mirror of `hostwatch agent` on a Unix socket holds the entry;
// its baseline BM_Baseline_NetlinkAck is the request's own round trip to the kernel.
#include <benchmark/benchmark.h>
#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "agent/KernelFdb.h"
#include "agent/NetlinkBuilder.h"
#include "agent/NetlinkSocket.h"
#include "agent/NetnsLab.h"
#include "Subscription.h"
#include "status/MountedStatus.h"
#include "tools/ToolProcess.h"

// The messages are written as short aggregates that leave the rarely used fields at their
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace HostwatchTool;
using AgentTest::NetnsLab;

// Every second entry is deleted again, so a burst makes 4000 additions and 2000 deletions and must
// leave 2000 entries.
constexpr int burstEntries = 4000;

// datagrams[i] and sizes[i] belong together: the words are padded to a multiple of four bytes, and
// only the size tells where the message ends. `bridge` and `port` are the interface indices that
// the recorded or built messages refer to.
struct Burst {
   std::vector<std::vector<std::uint32_t>> datagrams;  // aligned as a receive buffer is
   std::vector<std::size_t> sizes;
   std::size_t messages = 0;
   bool recorded = false;
   int bridge = 0, port = 0;
};

void keep(Burst& b, std::span<std::uint8_t const> bytes) {
   // Rounds up to whole words: 45 bytes take 12 words, 48 bytes in all, while `sizes` keeps 45.
   std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
   std::memcpy(words.data(), bytes.data(), bytes.size());
   b.datagrams.push_back(std::move(words));
   b.sizes.push_back(bytes.size());
}

// A real burst: what an agent's socket receives while the kernel adds and deletes entries.
bool record(Burst& b) {
   if (NetnsLab::unavailable()) return false;
   NetnsLab lab;
   std::string const ns = lab.netns("bench");
   lab.run("ip -n " + ns + " link add br0 type bridge && ip -n " + ns +
           " link add v1 type veth peer name e1 && ip -n " + ns + " link set v1 master br0");
   std::string const batch = "/tmp/hw-agent-bench-" + std::to_string(::getpid());
   {
      // The enclosing block closes the stream, so the whole file is written out before `bridge
      // -batch` reads it.
      std::ofstream out(batch);
      for (int i = 0; i < burstEntries; ++i) {
         out << "fdb add " << AgentTest::macText(0x02dd00000000 + i) << " dev v1 master static\n";
      }
      for (int i = 0; i < burstEntries; i += 2) {
         out << "fdb del " << AgentTest::macText(0x02dd00000000 + i) << " dev v1 master\n";
      }
   }
   NetnsLab::inNetns(ns, [&] {
      b.bridge = static_cast<int>(::if_nametoindex("br0"));
      b.port = static_cast<int>(::if_nametoindex("v1"));
      // Opened inside the namespace and before the command runs, so that it hears the changes.
      // Nothing is read until the command has ended, so the entire burst has to queue in the
      // socket; hence the large size, 64 << 20 = 67,108,864.
      NetlinkSocket socket(64 << 20);
      std::vector<std::uint32_t> buf(1 << 16);
      auto const into = std::span(reinterpret_cast<std::uint8_t*>(buf.data()), buf.size() * 4);
      lab.run("bridge -n " + ns + " -batch " + batch);
      // The recording ends at the first wait that finds nothing more to read.
      while (socket.waitReadable(200)) {
         auto const r = socket.receive(into);
         // An overrun means lost messages, and a replay of what remains could not be relied on to
         // leave the expected 2000 entries.
         if (r.overrun) throw std::runtime_error("the recording overran");
         if (r.bytes) keep(b, into.first(r.bytes));
      }
   });
   std::remove(batch.c_str());
   b.recorded = true;
   return true;
}

// Builds the same sequence without a kernel: 4000 additions, then deletions of the even-numbered
// addresses, one message to a datagram, 6000 in all. The indices 10 and 11 are arbitrary but must
// match the links that BM_AgentApplyBurst announces.
void synthesize(Burst& b) {
   b.bridge = 10;
   b.port = 11;
   for (int i = 0; i < burstEntries; ++i) {
      AgentTest::Datagram d;
      d.neigh({b.port, b.bridge, 0x02dd00000000u + i, 0, NUD_NOARP});
      keep(b, d.bytes());
   }
   for (int i = 0; i < burstEntries; i += 2) {
      AgentTest::Datagram d;
      d.neigh({b.port, b.bridge, 0x02dd00000000u + i, 0, NUD_NOARP, NTF_MASTER, 0, "", true});
      keep(b, d.bytes());
   }
}

Burst const& burst() {
   // Made once, on the first call, so both benchmarks replay identical bytes. They call this ahead
   // of their timed loops, which keeps the recording out of the figures.
   static Burst const b = [] {
      Burst b;
      if (!record(b)) synthesize(b);
      return b;
   }();
   return b;
}

std::span<std::uint8_t const> bytesOf(Burst const& b, std::size_t i) {
   return {reinterpret_cast<std::uint8_t const*>(b.datagrams[i].data()), b.sizes[i]};
}

// Summing the indices gives the parsed fields a use, so that the compiler can't drop the work as
// dead.
struct NullSink : NetlinkSink {
   std::size_t n = 0;
   void neighIs(NeighMessage const& m) override { n += m.ifindex; }
   void linkIs(LinkMessage const& m) override { n += m.ifindex; }
   void dumpDone(std::uint32_t) override {}
   void dumpInterrupted(std::uint32_t) override {}
   void requestFailed(std::uint32_t, int) override {}
};

void BM_Baseline_ParseOnly(benchmark::State& state) {
   Burst const& b = burst();
   NullSink sink;
   std::size_t messages = 0;
   for (auto _ : state) {
      for (std::size_t i = 0; i < b.datagrams.size(); ++i) {
         messages += parseDatagram(bytesOf(b, i), sink).messages;
      }
   }
   benchmark::DoNotOptimize(sink.n);
   state.SetItemsProcessed(static_cast<std::int64_t>(messages));
   state.SetLabel(b.recorded ? "recorded burst" : "built burst");
}
BENCHMARK(BM_Baseline_ParseOnly);

void BM_AgentApplyBurst(benchmark::State& state) {
   Burst const& b = burst();
   std::size_t messages = 0;
   for (auto _ : state) {
      // Each iteration needs an empty table, since a second replay into the same one would meet
      // entries left by the first. Building and tearing down stay outside the timing.
      state.PauseTiming();
      auto status = Hostwatch::statusFactory("br0");
      auto table = std::make_unique<MacTableStatus>(status);
      auto fdb = std::make_unique<KernelFdb>(
          std::vector<KernelFdb::FollowedBridge>{{"br0", table.get()}}, nullptr, nullptr);
      AgentTest::Datagram links;
      // Neighbour messages name interfaces by index alone, so the bridge and its port are
      // announced first, with the burst's own indices.
      links.link({b.bridge, "br0", 0, "bridge", false}).link({b.port, "v1", b.bridge, "veth"});
      fdb->datagramIs(links.bytes());
      fdb->batchEnd(1);
      state.ResumeTiming();
      for (std::size_t i = 0; i < b.datagrams.size(); ++i) {
         messages += fdb->datagramIs(bytesOf(b, i)).messages;
         fdb->batchEnd(2);
      }
      state.PauseTiming();
      // 4000 added less 2000 deleted; another count means the timed work wasn't the intended work.
      if (table->entryCount() != burstEntries / 2) state.SkipWithError("the burst did not apply");
      // Torn down in reverse order of construction: `fdb` holds a bare pointer to the table.
      fdb.reset();
      table.reset();
      status = nullptr;
      state.ResumeTiming();
   }
   state.SetItemsProcessed(static_cast<std::int64_t>(messages));
   state.SetLabel(b.recorded ? "recorded burst" : "built burst");
}
BENCHMARK(BM_AgentApplyBurst);

// One netlink request to add or delete a static entry, as `bridge fdb add` sends it; waits for
// the kernel's acknowledgement.
class FdbRequests {
public:
   // The socket and the index of v1 both belong to the current network namespace, so construct
   // this inside NetnsLab::inNetns.
   FdbRequests() : nl_(mnl_socket_open(NETLINK_ROUTE)) {
      if (!nl_ || mnl_socket_bind(nl_, 0, MNL_SOCKET_AUTOPID) < 0) throw std::runtime_error("netlink");
      port_ = static_cast<int>(::if_nametoindex("v1"));
   }
   ~FdbRequests() { mnl_socket_close(nl_); }
   void entry(std::uint64_t address, bool add) {
      alignas(nlmsghdr) char buf[512];
      nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
      nlh->nlmsg_type = add ? RTM_NEWNEIGH : RTM_DELNEIGH;
      // NLM_F_EXCL makes the kernel refuse an address that is already present, so callers must
      // delete an entry before adding it again.
      nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
      nlh->nlmsg_seq = ++seq_;
      auto* ndm = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
      ndm->ndm_family = AF_BRIDGE;
      ndm->ndm_ifindex = port_;
      ndm->ndm_state = NUD_NOARP;
      // Directs the request to the bridge that v1 is a port of, rather than to the device's own
      // table.
      ndm->ndm_flags = NTF_MASTER;
      std::uint8_t mac[6];
      // Highest byte first: for 0x02ee00000001, i = 0 shifts by 40 and gives 02, i = 5 shifts by 0
      // and gives 01.
      for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(address >> (40 - 8 * i));
      mnl_attr_put(nlh, NDA_LLADDR, 6, mac);
      if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) throw std::runtime_error("send");
      char reply[4096];
      if (mnl_socket_recvfrom(nl_, reply, sizeof reply) < 0 ||
          mnl_cb_run(reply, sizeof reply, seq_, mnl_socket_get_portid(nl_), nullptr, nullptr) < 0) {
         // libmnl returns -1 for an acknowledgement that carries an error and puts the kernel's
         // code in errno, such as EEXIST for a duplicate.
         throw std::runtime_error(std::string("the kernel refused: ") + std::strerror(errno));
      }
   }

private:
   mnl_socket* nl_;
   int port_ = 0;
   std::uint32_t seq_ = 0;
};

void BM_Baseline_NetlinkAck(benchmark::State& state) {
   if (auto const why = NetnsLab::unavailable()) {
      state.SkipWithError(why->c_str());
      return;
   }
   NetnsLab lab;
   std::string const ns = lab.netns("ack");
   lab.run("ip -n " + ns + " link add br0 type bridge && ip -n " + ns +
           " link add v1 type veth peer name e1 && ip -n " + ns + " link set v1 master br0");
   NetnsLab::inNetns(ns, [&] {
      FdbRequests requests;
      std::uint64_t a = 0x02ee00000000;
      for (auto _ : state) {
         requests.entry(a, true);
         state.PauseTiming();
         // Deleting outside the timing keeps the table from growing over the run; the address
         // moves on only after its entry is gone.
         requests.entry(a++, false);
         state.ResumeTiming();
      }
   });
}
BENCHMARK(BM_Baseline_NetlinkAck)->UseRealTime();

void BM_AgentEndToEnd(benchmark::State& state) {
   if (auto const why = NetnsLab::unavailable()) {
      state.SkipWithError(why->c_str());
      return;
   }
   NetnsLab lab;
   std::string const ns = lab.netns("e2e");
   lab.run("ip -n " + ns + " link add br0 type bridge && ip -n " + ns +
           " link add v1 type veth peer name e1 && ip -n " + ns + " link set v1 master br0");
   std::string const socket = "/tmp/hw-agent-bench-" + std::to_string(::getpid()) + ".sock";
   std::unique_ptr<ToolTest::ToolProcess> agent;
   NetnsLab::inNetns(ns, [&] {
      // Started inside the namespace, which the new process inherits; elsewhere it would not find
      // this br0.
      agent = std::make_unique<ToolTest::ToolProcess>(
          std::vector<std::string>{"agent", "--bridge", "br0", "--socket", socket});
   });
   if (!agent->waitForOutput([](std::string const& o) { return !o.empty(); })) {
      state.SkipWithError(("the agent did not start: " + agent->err()).c_str());
      return;
   }
   Zel::ActivityLoop loop;
   Zel::Ptr<Zel::Dir> const mounts = Zel::Dir::dirIs("");
   // Brought into sync before anything is measured, so that `statics` finds a mounted status to
   // read.
   Subscription sub(loop, socket, mounts);
   while (!sub.inSync()) loop.runOnce(10);
   auto const statics = [&] { return mountedStatus(*mounts)->configuredStaticMacs(); };
   NetnsLab::inNetns(ns, [&] {
      FdbRequests requests;
      std::uint64_t a = 0x02ef00000000;
      for (auto _ : state) {
         Zel::U32 const before = statics();
         requests.entry(a, true);
         while (statics() == before) loop.runOnce(1);
         state.PauseTiming();
         // The removal has to reach the mirror before the next turn reads `before`. Say the count
         // went from 0 to 1: if the next turn still read 1, the late removal and the new addition
         // would bring it back to 1, and the wait for a change might never end.
         requests.entry(a++, false);
         while (statics() != before) loop.runOnce(1);
         state.ResumeTiming();
      }
   });
   agent->signal(SIGTERM);
   agent->finish();
}
// Most of the wait is spent on work in the kernel and the agent's process, which this process's
// CPU time would miss.
BENCHMARK(BM_AgentEndToEnd)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
