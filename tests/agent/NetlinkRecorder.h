// A sink for the agent's netlink parser that keeps what it is handed, call by call, with the
// strings copied out of the datagram; and the datagram the builder writes for those calls, so
// that a test (or the fuzz target) can check that the parser reads back what it was given.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "agent/NetlinkBuilder.h"
#include "agent/NetlinkMessages.h"

namespace AgentTest {

struct Heard {
   enum class Kind { neigh, link, done, interrupted, failed };
   Kind kind;
   NeighFields neigh{};  // for Kind::neigh
   LinkFields link{};    // for Kind::link
   std::uint32_t seq = 0;
   int error = 0;  // for Kind::failed
   bool operator==(Heard const&) const = default;
};
std::ostream& operator<<(std::ostream& o, Heard const& h);

class NetlinkRecorder : public HostwatchTool::NetlinkSink {
public:
   std::vector<Heard> heard;

   void neighIs(HostwatchTool::NeighMessage const& m) override;
   void linkIs(HostwatchTool::LinkMessage const& m) override;
   void dumpDone(std::uint32_t seq) override;
   void dumpInterrupted(std::uint32_t seq) override;
   void requestFailed(std::uint32_t seq, int error) override;
};

// A datagram that a parser hands on as `heard`.
Datagram datagramOf(std::vector<Heard> const& heard);

}  // namespace AgentTest
