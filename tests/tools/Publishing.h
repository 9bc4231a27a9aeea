// What the tests of publish, show, mirror and demo share: a publisher started in the background
// and ready to serve, and the trees the same simulation gives in this process, to hold what the
// commands print against.
#pragma once

#include <Hostwatch/Status.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status/SwitchSimulator.h"
#include "tools/ToolProcess.h"

namespace ToolTest {

// The start of the simulated clock that SimulatorConfig has by default, for `publish
// --start-time`, so that a publisher's tree can be held against one simulated here.
inline constexpr char fixedStart[] = "1700000000";

// Whether `text` is one whole JSON document, as --print ends it.
bool isWholeJson(std::string const& text);

// `hostwatch publish --socket SOCKET ARGS...`, started and serving: with --print among the
// arguments, once the tree is printed (then in `tree`); otherwise once the socket is there.
// Fails the test (and returns null) if it is not ready in time.
struct Publisher {
   std::unique_ptr<ToolProcess> process;
   std::string tree;
};
std::unique_ptr<Publisher> startPublisher(std::string const& socket,
                                          std::vector<std::string> const& args);

// The status of a switch simulated here with `config` after `changes` events.
Zel::Ptr<Hostwatch::Status> simulated(HostwatchTool::SimulatorConfig const& config,
                                      std::uint64_t changes);

// The root's version in a tree printed as JSON.
std::uint64_t versionIn(std::string const& json);

}  // namespace ToolTest
