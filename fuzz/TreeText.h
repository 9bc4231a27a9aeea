// The text of the status trees in a directory, so that a target can tell whether two sets of
// copies (or a tree before and after an input) hold the same state: each entry's name, what it
// says of its sync state (when asked), and the tree's canonical dump (tests/e2e/StatusDump.h).
#pragma once

#include <Zel/Dir.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hwfuzz {

enum class SyncStates { shown, left_out };

std::string treeText(Zel::Dir const& dir, SyncStates states);

// A digest of the same, cheap enough to take around every frame: of the trees' contents, and of
// the entries' names and sync states. Equal texts give equal digests.
struct TreePrint {
   std::uint64_t contents = 0;
   std::uint64_t states = 0;
   friend bool operator==(TreePrint const&, TreePrint const&) = default;
};
TreePrint treePrint(Zel::Dir const& dir);

// Two texts side by side from the first line where they differ, for a report.
std::string textDiff(std::string_view a, std::string_view b, char const* aName, char const* bName);

}  // namespace hwfuzz
