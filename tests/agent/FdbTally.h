// Counting a bridge's forwarding entries two ways, to hold one against the other: from the
// kernel's own listing (`bridge -j fdb show`), with the agent's mapping written out again here
// independently, and from a mirror's copy (`hostwatch show --json`). Each count is by scope (the
// switch, each interface, each fid) and kind (the counter's name); zeros are left out, so an
// empty scope and a missing one count alike.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace AgentTest {

using Json = nlohmann::ordered_json;
using Tally = std::map<std::string, std::map<std::string, std::uint64_t>>;

Tally kernelTally(std::string const& ns, std::string const& bridge, bool vlanFiltering);
Tally mirrorTally(Json const& tree);
std::string describe(Tally const& t);

}  // namespace AgentTest
