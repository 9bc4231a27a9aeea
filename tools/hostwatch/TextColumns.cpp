/*
 * Lays out rows in two passes: the first widens each column to its widest cell, the second pads
 * the cells and joins them.
 */
#include "TextColumns.h"

#include <algorithm>

#include "TextCell.h"

namespace HostwatchTool {

std::string textColumns(TextRows const& rows, std::string_view align, std::string_view indent) {
   std::vector<std::size_t> widths;
   return textColumns(rows, align, indent, widths);
}

std::string textColumns(TextRows const& rows, std::string_view align, std::string_view indent,
                        std::vector<std::size_t>& widths) {
   for (auto const& row : rows) {
      // Rows may differ in length; this only grows, and new columns start at zero.
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], width(row[c]));
   }
   std::string out;
   for (auto const& row : rows) {
      out += indent;
      for (std::size_t c = 0; c < row.size(); ++c) {
         if (c > 0) out += "  ";
         // The first pass left widths[c] no smaller than this cell, so the unsigned subtraction
         // cannot wrap.
         std::string const pad(widths[c] - width(row[c]), ' ');
         if (c < align.size() && align[c] == 'r') {
            out += pad + row[c];
         } else if (c + 1 == row.size()) {
            out += row[c];
         } else {
            out += row[c] + pad;
         }
      }
      out += '\n';
   }
   return out;
}

}  // namespace HostwatchTool
