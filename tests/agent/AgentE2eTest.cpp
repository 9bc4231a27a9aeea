// `hostwatch agent` on real bridges in network namespaces that each test makes: hosts in their
// own namespaces send frames through veth pairs so that the bridge learns them, entries are
// added, moved, flushed and aged, ports and bridges deleted. After each step a mirror's copy
// (`hostwatch show --json`) must count exactly what the kernel lists (`bridge -j fdb show`),
// kind by kind, per port and per fid, and its event log must hold the step's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "agent/EnvScope.h"
#include "agent/FdbTally.h"
#include "agent/NetnsLab.h"
#include "tools/ToolProcess.h"
#include "tools/OtherUsers.h"

namespace AgentTest {
namespace {

using ToolTest::SocketDir;
using ToolTest::ToolProcess;
using ToolTest::ToolRun;

#define SKIP_WITHOUT_LAB() \
   if (auto const why = NetnsLab::unavailable()) GTEST_SKIP() << *why

struct Event {
   std::string kind, address, intf, oldIntf;
   auto operator<=>(Event const&) const = default;
};

std::ostream& operator<<(std::ostream& o, Event const& e) {
   return o << e.kind << ' ' << e.address << " on '" << e.intf << "' from '" << e.oldIntf << "'";
}

// A switch namespace with bridge br0 (of a fixed address, so that it never takes a port's) and
// ports v1..vN, each the end of a veth pair whose other end, eth0, is in host namespace hN.
class Switch {
public:
   Switch(NetnsLab& lab, int ports, std::string const& bridgeOptions = "")
       : lab_(lab), sw(lab.netns("sw")) {
      lab.run("ip -n " + sw + " link add br0 address 02:00:00:00:0b:00 type bridge " +
              bridgeOptions);
      lab.run("ip -n " + sw + " link set br0 up");
      for (int i = 1; i <= ports; ++i) addPort(i);
   }

   void addPort(int i) {
      std::string const host = lab_.netns("h" + std::to_string(i));
      std::string const port = "v" + std::to_string(i);
      lab_.run("ip -n " + sw + " link add " + port + " type veth peer name eth0 netns " + host);
      lab_.run("ip -n " + sw + " link set " + port + " master br0 up");
      lab_.run("ip -n " + host + " link set eth0 up");
      hosts.push_back(host);
   }

   void send(int host, std::vector<std::uint64_t> const& addresses, std::uint16_t vlan = 0) {
      sendFrames(hosts.at(host - 1), "eth0", addresses, vlan);
   }
   std::string bridge(std::string const& words) {
      return lab_.run("bridge -n " + sw + " " + words);
   }
   std::string ip(std::string const& words) { return lab_.run("ip -n " + sw + " " + words); }

   NetnsLab& lab_;
   std::string sw;
   std::vector<std::string> hosts;
};

class Agent {
public:
   Agent(std::string const& ns, std::vector<std::string> const& bridges,
         std::vector<std::string> const& more = {})
       : socket(dir_.path("agent.sock")) {
      std::vector<std::string> args{"agent", "--socket", socket};
      for (auto const& b : bridges) args.insert(args.end(), {"--bridge", b});
      args.insert(args.end(), more.begin(), more.end());
      NetnsLab::inNetns(ns, [&] { process = std::make_unique<ToolProcess>(args); });
      ready = process->waitForOutput([&](std::string const& out) {
         return std::count(out.begin(), out.end(), '\n') == static_cast<long>(bridges.size());
      });
   }

   Json copy() const {
      ToolRun const r = ToolTest::runTool({"show", "--socket", socket, "--json", "--timeout", "5"});
      if (r.status != 0) throw std::runtime_error("show failed: " + r.err);
      return Json::parse(r.out);
   }

   // Waits until the mirror's copy counts what the kernel lists, and returns that copy; fails
   // the test with both counts if they do not agree within `seconds`.
   Json matching(Switch& s, bool vlanFiltering, char const* step, double seconds = 5) {
      auto const deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(static_cast<int>(seconds * 1000));
      for (;;) {
         Json const tree = copy();
         Tally const mirror = mirrorTally(tree);
         Tally const kernel = kernelTally(s.sw, "br0", vlanFiltering);
         if (mirror == kernel) return tree;
         if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << step << ": the mirror counts\n"
                          << describe(mirror) << "where the kernel lists\n"
                          << describe(kernel) << "agent said: " << process->err();
            return tree;
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
   }

   SocketDir dir_;
   std::string socket;
   std::unique_ptr<ToolProcess> process;
   bool ready = false;
};

std::uint64_t logLast(Json const& tree) { return tree.at("logLast").get<std::uint64_t>(); }

// The switch's events after `since` are exactly `expected`, in any order (the log keeps four:
// the older of more are counted, not compared).
void expectEvents(Json const& tree, std::uint64_t since, std::vector<Event> const& expected,
                  char const* step) {
   EXPECT_EQ(logLast(tree) - since, expected.size()) << step;
   std::set<Event> const wanted(expected.begin(), expected.end());
   for (Json const& e : tree.at("events")) {
      if (e.at("seq").get<std::uint64_t>() <= since) continue;
      Event const got{e.at("kind"), e.at("address"), e.at("intf"), e.at("oldIntf")};
      EXPECT_TRUE(wanted.count(got)) << step << ": unexpected event " << got;
   }
}

constexpr std::uint64_t A = 0x02aa00000001, B = 0x02aa00000002, C = 0x02aa00000003;
constexpr std::uint64_t S = 0x02bb00000001, T = 0x02bb00000002, X = 0x02bb00000003;

TEST(Agent, FollowsLearningStaticStickyExternalMovesFlushesAndAPortThatGoes) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 3);
   Agent agent(s.sw, {"br0"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   Json tree = agent.matching(s, false, "start");
   EXPECT_EQ(tree.at("name"), "br0");
   EXPECT_EQ(tree.at("interfaces").size(), 3u);

   std::uint64_t since = logLast(tree);
   s.send(1, {A});
   s.send(2, {B});
   s.send(3, {C});
   tree = agent.matching(s, false, "learning");
   expectEvents(tree, since,
                {{"add", macText(A), "v1", ""},
                 {"add", macText(B), "v2", ""},
                 {"add", macText(C), "v3", ""}},
                "learning");

   since = logLast(tree);
   s.bridge("fdb add " + macText(S) + " dev v1 master static");
   s.bridge("fdb add " + macText(T) + " dev v2 master static sticky");
   s.bridge("fdb add " + macText(X) + " dev v3 master extern_learn");
   tree = agent.matching(s, false, "static, sticky and external entries");
   expectEvents(tree, since,
                {{"add", macText(S), "v1", ""},
                 {"add", macText(T), "v2", ""},
                 {"add", macText(X), "v3", ""}},
                "static, sticky and external entries");
   EXPECT_EQ(tree.at("counters").at("configuredSecureMacs"), 1);
   EXPECT_EQ(tree.at("counters").at("learnedRemoteMacs"), 1);

   since = logLast(tree);
   s.send(2, {A});
   tree = agent.matching(s, false, "a move");
   expectEvents(tree, since, {{"move", macText(A), "v2", "v1"}}, "a move");

   since = logLast(tree);
   s.bridge("fdb replace " + macText(A) + " dev v2 master static");
   tree = agent.matching(s, false, "a learned entry made static");
   expectEvents(tree, since, {{"change", macText(A), "v2", "v2"}}, "a learned entry made static");

   since = logLast(tree);
   // Externally learned entries are not static: the flush takes them too.
   s.bridge("fdb flush dev br0 dynamic");
   tree = agent.matching(s, false, "a flush of the dynamic entries");
   expectEvents(tree, since,
                {{"remove", macText(B), "", "v2"},
                 {"remove", macText(C), "", "v3"},
                 {"remove", macText(X), "", "v3"}},
                "a flush of the dynamic entries");

   since = logLast(tree);
   std::string const v3Address =
       Json::parse(s.ip("-j link show v3")).at(0).at("address").get<std::string>();
   s.ip("link del v3");
   tree = agent.matching(s, false, "a port deleted");
   expectEvents(tree, since, {{"remove", v3Address, "", "v3"}}, "a port deleted");
   EXPECT_EQ(tree.at("interfaces").size(), 2u);
   std::uint64_t const adds = tree.at("counters").at("addEvents");
   std::uint64_t const removes = tree.at("counters").at("removeEvents");
   std::uint64_t entries = 0;
   Tally const counted = mirrorTally(tree);
   for (auto const& [kind, n] : counted.at("switch")) entries += n;
   EXPECT_EQ(adds - removes, entries);

   agent.process->signal(SIGTERM);
   ToolRun const end = agent.process->finish();
   EXPECT_EQ(end.status, 0) << end.err;
   EXPECT_FALSE(ToolTest::exists(agent.socket));
}

// How often the process's threads have gone to sleep and woken since they started.
std::uint64_t wakeups(pid_t pid) {
   std::uint64_t n = 0;
   for (auto const& task :
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream in(task.path() / "status");
      for (std::string line; std::getline(in, line);) {
         if (line.starts_with("voluntary_ctxt_switches:")) n += std::stoull(line.substr(24));
      }
   }
   return n;
}

// The agent waits on the kernel's socket and its subscribers' together, so an idle one sleeps
// until either has something to say, and then answers at once.
TEST(Agent, AnIdleAgentSleepsUntilTheKernelSaysSomething) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 1);
   Agent agent(s.sw, {"br0"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   Json tree = agent.matching(s, false, "start");
   std::uint64_t const before = wakeups(agent.process->pid());
   std::this_thread::sleep_for(std::chrono::seconds(1));
   EXPECT_LE(wakeups(agent.process->pid()) - before, 2u) << "an idle agent woke, for nothing";

   std::uint64_t const since = logLast(tree);
   s.bridge("fdb add " + macText(S) + " dev v1 master static");
   tree = agent.matching(s, false, "an entry after the quiet");
   expectEvents(tree, since, {{"add", macText(S), "v1", ""}}, "an entry after the quiet");
}

// Whether this kernel's bridges can filter VLANs: a kernel built without
// CONFIG_BRIDGE_VLAN_FILTERING (which needs CONFIG_VLAN_8021Q) refuses "vlan_filtering 1" with
// EOPNOTSUPP, and has no per-VLAN forwarding entries at all. The reason says which option the
// kernel's configuration lacks, when it can be read.
std::optional<std::string> noVlanFiltering() {
   std::string const ns = "hwvlan" + std::to_string(::getpid());
   auto const [out, status] = NetnsLab::tryRun("ip netns add " + ns + " && ip -n " + ns +
                                               " link add br0 type bridge vlan_filtering 1");
   NetnsLab::tryRun("ip netns del " + ns);
   if (status == 0) return std::nullopt;
   std::string why =
       "this kernel's bridges cannot filter VLANs ('ip link add br0 type bridge "
       "vlan_filtering 1' says: " +
       out.substr(0, out.find('\n')) + ")";
   auto const [config, read] = NetnsLab::tryRun("zcat /proc/config.gz 2>/dev/null");
   if (read == 0) {
      auto const set = [&](std::string const& option) {
         return config.find("\n" + option + "=y") != std::string::npos ||
                config.find("\n" + option + "=m") != std::string::npos;
      };
      if (!set("CONFIG_BRIDGE_VLAN_FILTERING")) {
         why += ": it was built without CONFIG_BRIDGE_VLAN_FILTERING";
         if (!set("CONFIG_VLAN_8021Q")) why += ", which needs CONFIG_VLAN_8021Q, not set either";
      }
   }
   return why;
}

TEST(Agent, GivesEachVlanOfAFilteringBridgeItsFid) {
   SKIP_WITHOUT_LAB();
   if (auto const why = noVlanFiltering()) GTEST_SKIP() << *why;
   NetnsLab lab;
   Switch s(lab, 2, "vlan_filtering 1");
   for (char const* port : {"v1", "v2"}) {
      for (char const* vid : {"10", "20"})
         s.bridge(std::string("vlan add dev ") + port + " vid " + vid);
   }
   Agent agent(s.sw, {"br0"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   Json tree = agent.matching(s, true, "start");

   std::uint64_t const since = logLast(tree);
   s.send(1, {A}, 10);
   s.send(1, {B}, 20);
   s.send(2, {C}, 10);
   tree = agent.matching(s, true, "learning on two VLANs");
   expectEvents(tree, since,
                {{"add", macText(A), "v1", ""},
                 {"add", macText(B), "v1", ""},
                 {"add", macText(C), "v2", ""}},
                "learning on two VLANs");
   Tally const t = mirrorTally(tree);
   EXPECT_EQ(t.at("fid 10").at("learnedDynamicMacs"), 2u);
   EXPECT_EQ(t.at("fid 20").at("learnedDynamicMacs"), 1u);
}

TEST(Agent, SeesLearnedEntriesAgeOut) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   // Learned entries age after 2 s.
   Switch s(lab, 2, "ageing_time 200");
   Agent agent(s.sw, {"br0"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   s.bridge("fdb add " + macText(S) + " dev v2 master static");
   s.send(1, {A, B});
   Json tree = agent.matching(s, false, "learning");
   ASSERT_EQ(tree.at("counters").at("learnedDynamicMacs"), 2);

   std::uint64_t const since = logLast(tree);
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   while (tree.at("counters").at("learnedDynamicMacs") != 0 &&
          std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      tree = agent.matching(s, false, "ageing");
   }
   expectEvents(tree, since, {{"remove", macText(A), "", "v1"}, {"remove", macText(B), "", "v1"}},
                "ageing");
   // S, and the bridge's and the ports' own addresses.
   EXPECT_EQ(tree.at("counters").at("configuredStaticMacs"), 4);
}

// A receive buffer far too small for a burst of thousands of changes: the kernel drops
// notifications, and the agent must end up with exactly the kernel's table by reading it again.
TEST(Agent, RecoversFromAnOverrunByReadingTheTablesAgain) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 2);
   Agent agent(s.sw, {"br0"}, {"--netlink-buffer", "1024"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   agent.matching(s, false, "start");

   SocketDir dir;
   std::string const batch = dir.path("burst");
   {
      std::ofstream out(batch);
      for (std::uint64_t i = 0; i < 3000; ++i) {
         out << "fdb add " << macText(0x02cc00000000 + i) << " dev v" << 1 + i % 2
             << " master static\n";
      }
      for (std::uint64_t i = 0; i < 3000; i += 2) {
         out << "fdb del " << macText(0x02cc00000000 + i) << " dev v" << 1 + i % 2 << " master\n";
      }
   }
   s.bridge("-batch " + batch);
   Json const tree = agent.matching(s, false, "after the burst", 30);
   EXPECT_NE(agent.process->err().find("the kernel dropped netlink messages"), std::string::npos)
       << "no overrun was forced: " << agent.process->err();
   // And the bridge's and the two ports' own addresses.
   EXPECT_EQ(tree.at("counters").at("configuredStaticMacs").get<std::uint64_t>(), 1500u + 3u);
   // Every entry that came and went counted once, whether it was seen or found by the re-dump.
   std::uint64_t const adds = tree.at("counters").at("addEvents");
   std::uint64_t const removes = tree.at("counters").at("removeEvents");
   EXPECT_EQ(adds - removes, 1500u + 3u);
}

TEST(Agent, EmptiesTheStatusOfABridgeThatGoesAndFollowsItAgainWhenItIsBack) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 1);
   Agent agent(s.sw, {"br0"});
   ASSERT_TRUE(agent.ready) << agent.process->err();
   s.bridge("fdb add " + macText(S) + " dev v1 master static");
   agent.matching(s, false, "start");

   s.ip("link del br0");
   auto const gone = [&] {
      return agent.process->err().find("bridge br0 is gone") != std::string::npos;
   };
   for (int i = 0; i < 100 && !gone(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   EXPECT_TRUE(gone()) << agent.process->err();
   Json tree = agent.copy();
   EXPECT_EQ(mirrorTally(tree), Tally{}) << describe(mirrorTally(tree));
   EXPECT_EQ(tree.at("interfaces").size(), 0u);

   s.ip("link add br0 address 02:00:00:00:0b:00 type bridge");
   s.ip("link set v1 master br0");
   s.ip("link set br0 up");
   s.bridge("fdb add " + macText(T) + " dev v1 master static sticky");
   tree = agent.matching(s, false, "a bridge of the same name");
   EXPECT_NE(agent.process->err().find("bridge br0 is back"), std::string::npos)
       << agent.process->err();
   EXPECT_EQ(tree.at("counters").at("configuredSecureMacs"), 1);
   EXPECT_TRUE(agent.process->running());
}

// Without --socket, the agent serves where show and mirror look; of its bridges, show prints
// the first and says which others there are, --root chooses, and a name it does not serve is
// one line that lists those it does. A second agent on the live socket is refused.
TEST(Agent, ServesWhereShowLooksAndShowChoosesABridgeByRoot) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 1);
   s.ip("link add br1 type bridge");
   s.ip("link add v9 type veth peer name e9");
   s.ip("link set v9 master br1");
   s.bridge("fdb add " + macText(S) + " dev v9 master static");
   SocketDir dir;
   EnvScope const env("HOSTWATCH_SOCKET", dir.path("default.sock"));
   std::unique_ptr<ToolProcess> agent;
   NetnsLab::inNetns(s.sw, [&] {
      agent = std::make_unique<ToolProcess>(
          std::vector<std::string>{"agent", "--bridge", "br1", "--bridge", "br0"});
   });
   ASSERT_TRUE(agent->waitForOutput([](std::string const& o) {
      return std::count(o.begin(), o.end(), '\n') == 2;
   })) << agent->err();
   EXPECT_NE(agent->out().find("served on " + dir.path("default.sock")), std::string::npos)
       << agent->out();

   ToolRun const first = ToolTest::runTool({"show", "--json"});
   ASSERT_EQ(first.status, 0) << first.err;
   EXPECT_EQ(Json::parse(first.out).at("name"), "br0");
   EXPECT_EQ(first.err,
             "hostwatch show: showing br0; the publisher also serves br1 (--root NAME shows "
             "another)\n");

   ToolRun const chosen = ToolTest::runTool({"show", "--json", "--root", "br1"});
   ASSERT_EQ(chosen.status, 0) << chosen.err;
   Json const br1 = Json::parse(chosen.out);
   EXPECT_EQ(br1.at("name"), "br1");
   EXPECT_EQ(mirrorTally(br1), kernelTally(s.sw, "br1", false)) << describe(mirrorTally(br1));
   EXPECT_EQ(br1.at("interfaces").size(), 1u);
   EXPECT_EQ(chosen.err, "");

   std::string const wrong = "the publisher on " + dir.path("default.sock") +
                             " serves no status named 'br2'; it serves br0, br1\n";
   for (char const* command : {"show", "mirror"}) {
      ToolRun const r = ToolTest::runTool({command, "--root", "br2"});
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.err, "hostwatch " + std::string(command) + ": " + wrong) << command;
   }

   ToolRun refused;
   NetnsLab::inNetns(s.sw, [&] { refused = ToolTest::runTool({"agent", "--bridge", "br0"}); });
   EXPECT_EQ(refused.status, 1);
   EXPECT_NE(refused.err.find("no other publisher serves on"), std::string::npos) << refused.err;
   EXPECT_TRUE(agent->running());
}

TEST(Agent, RefusesWhatItCannotFollowWithOneLine) {
   SKIP_WITHOUT_LAB();
   NetnsLab lab;
   Switch s(lab, 1);
   struct Case {
      std::vector<std::string> bridges;
      std::string says;
   };
   Case const cases[] = {
       {{"nosuch"}, "hostwatch agent: no bridge named nosuch"},
       {{"v1"}, "hostwatch agent: v1 is not a bridge but a veth device"},
       {{"br0", "nosuch"}, "hostwatch agent: no bridge named nosuch"},
   };
   for (Case const& c : cases) {
      Agent agent(s.sw, c.bridges);
      ToolRun const r = agent.process->finish();
      EXPECT_EQ(r.status, 1) << c.says;
      EXPECT_EQ(r.out, "") << c.says;
      EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_FALSE(ToolTest::exists(agent.socket));
   }

   // Without root and without the capability.
   if (auto const why = ToolTest::whyOthersCannotRun(HOSTWATCH_TOOL); !why.empty()) {
      GTEST_SKIP() << why;
   }
   auto const [out, status] = NetnsLab::tryRun(
       "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all " HOSTWATCH_TOOL
       " agent --bridge br0 --socket /tmp/hw-agent-unprivileged.sock");
   EXPECT_EQ(status, 1) << out;
   EXPECT_EQ(out.rfind("hostwatch agent: needs root or the CAP_NET_ADMIN capability", 0), 0u)
       << out;
}

}  // namespace
}  // namespace AgentTest
