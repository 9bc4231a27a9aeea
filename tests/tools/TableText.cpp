/*
 * Finds parts of a printed table by indentation, blank lines and columns. A test first cuts out
 * the block of one type, then passes that block on to get a fact or the attribute rows; an absent
 * part gives an empty result.
 */
#include "tools/TableText.h"

#include <sstream>

#include "tools/ToolRun.h"

namespace ToolTest {

std::vector<std::string> typeBlock(std::string const& table, std::string const& fullName) {
   std::vector<std::string> block;
   for (auto const& line : linesOf(table)) {
      bool const unindented = !line.empty() && line[0] != ' ';
      // Tested before the line is added, while the block is still empty for the header line, so
      // the header does not end its own block. Blank lines do not end it either.
      if (!block.empty() && unindented) break;
      if (!block.empty() || line == fullName) block.push_back(line);
   }
   return block;
}

std::vector<std::string> fact(std::vector<std::string> const& block, std::string const& label) {
   std::vector<std::string> values;
   std::size_t column = 0;
   for (std::size_t i = 1; i < block.size() && !block[i].empty(); ++i) {
      std::string const& line = block[i];
      if (values.empty()) {
         // The two blanks after the label keep a longer label that begins with the same words from
         // matching.
         if (line.rfind("  " + label + "  ", 0) != 0) continue;
         // For label "args" in "  args    int a" the search starts at 6 and finds column 10.
         // Following lines belong to the fact as long as their text starts there too.
         column = line.find_first_not_of(' ', label.size() + 2);
      } else if (line.find_first_not_of(' ') != column) {
         break;  // the next fact, which has a label of its own
      }
      values.push_back(line.substr(column));
   }
   return values;
}

std::vector<std::string> attrTable(std::vector<std::string> const& block) {
   std::vector<std::string> rows;
   bool inTable = false;
   for (std::size_t i = 1; i < block.size(); ++i) {
      // The first blank line opens the table and the second closes it.
      if (block[i].empty()) {
         if (inTable) break;
         inTable = true;
         continue;
      }
      if (inTable) rows.push_back(block[i]);
   }
   return rows;
}

std::vector<std::string> words(std::string const& line) {
   std::vector<std::string> out;
   std::istringstream in(line);
   for (std::string w; in >> w;) out.push_back(w);
   return out;
}

std::vector<std::string> attrRow(std::vector<std::string> const& block, std::string const& name) {
   for (auto const& line : attrTable(block)) {
      auto cells = words(line);
      if (cells.size() > 1 && cells[1] == name) return cells;
   }
   return {};
}

std::size_t columnOf(std::string const& line, std::size_t offset) {
   std::size_t column = 0;
   for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
      // UTF-8 continuation bytes (10xxxxxx) are not counted: in "né x" the x is byte 4 but column
      // 3.
      if ((static_cast<unsigned char>(line[i]) & 0xc0) != 0x80) ++column;
   }
   return column;
}

}  // namespace ToolTest
