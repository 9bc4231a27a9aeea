// Reading the hostwatch command's tables back in tests: the block of one type, a fact of it,
// and the cells of an attribute row.
//
// The rule: these helpers find lines by their visible layout only (a type's block starts at its
// unindented full name), so a test that uses them also checks that layout.
#pragma once

#include <string>
#include <vector>

namespace ToolTest {

// The lines of the block of type `fullName`, its header line first; empty when there is none.
std::vector<std::string> typeBlock(std::string const& table, std::string const& fullName);

// The values of fact `label` in a block, one per line (a constructor has one per argument).
std::vector<std::string> fact(std::vector<std::string> const& block, std::string const& label);

// The attribute table of a block: its header line first, then one line per attribute.
std::vector<std::string> attrTable(std::vector<std::string> const& block);

// The cells of the row of attribute `name`, split at blanks; empty when there is no such row.
std::vector<std::string> attrRow(std::vector<std::string> const& block, std::string const& name);

std::vector<std::string> words(std::string const& line);

// The column, counted in characters rather than bytes, at which byte `offset` of `line` is.
std::size_t columnOf(std::string const& line, std::size_t offset);

}  // namespace ToolTest
