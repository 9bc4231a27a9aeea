// Fuzz target: the bridge agent's netlink parser and what it makes of the bridges' statuses. The
// input is one datagram, as one read of the agent's socket returns it. It is applied to the
// tables of an agent that follows two bridges (br0 without VLAN filtering, with two veth ports
// and a VXLAN port; br1 with it) whose entries a built datagram has set up, as one batch.
//
// After every input: no crash and no exception; each message of the datagram is counted once,
// as handed on, passed over or malformed; what the parser handed on is what it reads back from
// the datagram the builder writes for it; and the statuses the input made are exactly those the
// written-back datagram makes, so that a malformed message, or a datagram of nothing the agent
// follows, changes nothing. Each status counts exactly the entries its table holds.
#include <linux/neighbour.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>

#include "Invariant.h"
#include "TreeText.h"
#include "agent/KernelFdb.h"
#include "agent/NetlinkRecorder.h"
#include "status/StatusView.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace HostwatchTool;
using AgentTest::Datagram;

// The bridges' interfaces and a few entries of each kind.
Datagram const& setup() {
   static Datagram const d = [] {
      Datagram d;
      d.link({10, "br0", 0, "bridge", false})
          .link({11, "v1", 10, "veth"})
          .link({12, "v2", 10, "veth"})
          .link({13, "vx0", 10, "vxlan"})
          .link({20, "br1", 0, "bridge", true})
          .link({21, "w1", 20, "veth"})
          .link({30, "eth0", 0, "veth"})
          .neigh({11, 10, 0x020000000001})
          .neigh({12, 10, 0x020000000002, 0, NUD_NOARP})
          .neigh({10, 10, 0x020000000b00, 0, NUD_PERMANENT})
          .neigh({13, 0, 0x020000000003, 0, NUD_REACHABLE, 0, 0, std::string("\x0a\0\0\x01", 4)})
          .neigh({13, 10, 0x020000000003})
          .neigh({21, 20, 0x020000000004, 10})
          .neigh({21, 20, 0x020000000004, 20, NUD_NOARP, NTF_MASTER | NTF_STICKY});
      return d;
   }();
   return d;
}

struct Agent {
   Zel::Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   Zel::Ptr<Hostwatch::Status> br0 = Hostwatch::statusFactory("br0");
   Zel::Ptr<Hostwatch::Status> br1 = Hostwatch::statusFactory("br1");
   MacTableStatus t0{br0}, t1{br1};
   KernelFdb fdb{{{"br0", &t0}, {"br1", &t1}}, nullptr, nullptr};

   Agent() {
      dir->entryIs("br0", br0);
      dir->entryIs("br1", br1);
      apply(setup().bytes());
   }
   ParseCounts apply(std::span<std::uint8_t const> bytes) {
      ParseCounts const c = fdb.datagramIs(bytes);
      fdb.batchEnd(2);
      return c;
   }
   std::string text() const { return hwfuzz::treeText(*dir, hwfuzz::SyncStates::left_out); }
};

// The messages in `bytes`, framed by their lengths alone, and whether bytes are left over that
// frame none.
std::size_t framed(std::span<std::uint8_t const> bytes, bool& leftOver) {
   std::size_t n = 0, at = 0;
   while (bytes.size() - at >= sizeof(nlmsghdr)) {
      std::uint32_t len = 0;
      std::memcpy(&len, bytes.data() + at, sizeof len);
      if (len < sizeof(nlmsghdr) || len > bytes.size() - at) break;
      ++n;
      at += std::min<std::size_t>(NLMSG_ALIGN(len), bytes.size() - at);
   }
   leftOver = at < bytes.size();
   return n;
}

std::string heardText(std::vector<AgentTest::Heard> const& heard) {
   std::ostringstream o;
   for (auto const& h : heard) o << h << '\n';
   return o.str();
}

void checkCounts(Agent const& a, char const* which) {
   for (auto const* t : {&a.t0, &a.t1}) {
      std::uint64_t const counted = macCount(t->status());
      hwfuzz::check(counted == t->entryCount(), hwfuzz::invariant::statusCountsItsTable,
                    std::string(which) + ": " + t->status().name().stdString() + " counts " +
                        std::to_string(counted) + " entries, its table holds " +
                        std::to_string(t->entryCount()));
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   std::span<std::uint8_t const> const input(data, size);

   AgentTest::NetlinkRecorder heard;
   ParseCounts const counts = parseDatagram(input, heard);
   bool leftOver = false;
   std::size_t const messages = framed(input, leftOver);
   hwfuzz::check(counts.messages + counts.malformed == messages + (leftOver ? 1 : 0),
                 hwfuzz::invariant::everyMessageCounted,
                 std::to_string(messages) + " messages framed, " + std::to_string(counts.messages) +
                     " read and " + std::to_string(counts.malformed) + " malformed");

   Datagram const written = AgentTest::datagramOf(heard.heard);
   AgentTest::NetlinkRecorder again;
   ParseCounts const back = parseDatagram(written.bytes(), again);
   hwfuzz::check(
       back.malformed == 0 && again.heard == heard.heard, hwfuzz::invariant::parsedReadsBack,
       hwfuzz::textDiff(heardText(heard.heard), heardText(again.heard), "read", "read back"));

   Agent fromInput, fromWritten;
   std::string const before = fromInput.text();
   fromInput.apply(input);
   fromWritten.apply(written.bytes());
   std::string const after = fromInput.text();
   hwfuzz::check(
       after == fromWritten.text(), hwfuzz::invariant::onlyReadMessagesApply,
       hwfuzz::textDiff(after, fromWritten.text(), "from the input", "from what was read"));
   if (heard.heard.empty()) {
      hwfuzz::check(after == before, hwfuzz::invariant::onlyReadMessagesApply,
                    hwfuzz::textDiff(before, after, "before", "after a datagram of nothing"));
   }
   checkCounts(fromInput, "from the input");
   return 0;
}
