// Aligned columns of text cells, for the command's tables.
//
// A column starts where the widest cell above or below it ends, two blanks later; widths are
// counted in characters (TextCell.h). The rule: cells must already be shown() text, and no
// line ends in blanks, because the last cell of a left-aligned column is not padded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

using TextRows = std::vector<std::vector<std::string>>;

// One line per row, each ending in '\n'. `align` has one letter per column, 'r' for right
// aligned and anything else for left; columns past its end are left aligned.
std::string textColumns(TextRows const& rows, std::string_view align, std::string_view indent);
// The same, with each column at least as wide as `widths` says; `widths` grows to what these
// rows needed, so a caller that keeps it from one screen to the next keeps its columns in place.
std::string textColumns(TextRows const& rows, std::string_view align, std::string_view indent,
                        std::vector<std::size_t>& widths);

}  // namespace HostwatchTool
