/*
 * Interprets terminal output into a grid of cells, so that tests can look at what a user would
 * see. Bytes are split into characters, controls and escape sequences, which write cells or move
 * the cursor that all of them share. Sequences it does not handle are counted, not drawn.
 */
#include "tools/TerminalScreen.h"

#include <algorithm>
#include <cstdlib>

namespace ToolTest {

TerminalScreen::TerminalScreen(std::size_t columns, std::size_t rows)
    : columns_(columns), rows_(rows), cells_(rows, std::vector<Cell>(columns)) {}

void TerminalScreen::feed(std::string_view bytes) {
   // Input may be cut anywhere. After "\x1b[2" the loop breaks and the tail is kept; a later "J"
   // completes it.
   std::string data = pending_;
   data.append(bytes);
   pending_.clear();
   std::size_t i = 0;
   while (i < data.size()) {
      unsigned char const c = static_cast<unsigned char>(data[i]);
      if (c == 0x1b) {
         if (i + 1 >= data.size()) break;
         if (data[i + 1] != '[') {
            ++unknown_;
            i += 2;
            continue;
         }
         std::size_t j = i + 2;
         while (j < data.size() && (data[j] < 0x40 || data[j] > 0x7e)) ++j;
         if (j >= data.size()) break;
         sequence(data.substr(i + 2, j - i - 2), data[j]);
         i = j + 1;
      } else if (c == '\r') {
         column_ = 0;
         pendingWrap_ = false;
         ++i;
      } else if (c == '\n') {
         lineFeed();
         ++i;
      } else if (c < 0x20) {
         // Other control characters, tab and backspace among them, are dropped without moving the
         // cursor.
         ++i;
      } else {
         // The first byte of a UTF-8 character tells its length: 0xc3 starts 2 bytes, 0xe2 starts
         // 3. The whole character takes one cell.
         std::size_t const n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
         if (i + n > data.size()) break;
         put(data.substr(i, n));
         i += n;
      }
   }
   pending_ = data.substr(i);
}

void TerminalScreen::put(std::string const& character) {
   // The wrap waits for the next character. With 80 columns the 80th leaves the cursor on the last
   // one, and only the 81st moves to the next row, so filling the bottom row does not scroll by
   // itself.
   if (pendingWrap_) {
      column_ = 0;
      lineFeed();
   }
   cells_[row_][column_] = Cell{character, reverse_};
   if (column_ + 1 < columns_) {
      ++column_;
   } else {
      pendingWrap_ = true;
   }
}

// Keeps the column; only '\r' or a wrap returns it to 0.
void TerminalScreen::lineFeed() {
   pendingWrap_ = false;
   if (row_ + 1 < rows_) {
      ++row_;
      return;
   }
   ++scrolls_;
   cells_.erase(cells_.begin());
   cells_.emplace_back(columns_);
}

// Clears `from` up to but not including `to`, in the current reverse state, and leaves the cursor
// alone.
void TerminalScreen::erase(std::size_t row, std::size_t from, std::size_t to) {
   for (std::size_t c = from; c < to && c < columns_; ++c) cells_[row][c] = Cell{" ", reverse_};
}

void TerminalScreen::sequence(std::string const& params, char final) {
   std::vector<int> numbers;
   std::string const digits = params.starts_with('?') ? params.substr(1) : params;
   // An empty parameter counts as 0: "" gives {0}, ";5" gives {0, 5}. The <= is what makes the
   // empty string and a trailing ';' yield their 0.
   for (std::size_t start = 0; start <= digits.size();) {
      std::size_t const end = std::min(digits.find(';', start), digits.size());
      numbers.push_back(end > start ? std::atoi(digits.substr(start, end - start).c_str()) : 0);
      start = end + 1;
   }
   int const first = numbers.empty() ? 0 : numbers[0];
   if (params.starts_with('?')) {
      // Hiding and showing the cursor changes no cell, so it is accepted without being counted.
      if ((final == 'l' || final == 'h') && first == 25) return;
      ++unknown_;
      return;
   }
   switch (final) {
      case 'H': {
         // Positions count from 1, and 0 or a missing one means 1. Those beyond the screen are
         // clamped: row 99 of 24 becomes index 23.
         int const r = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
         int const c = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
         row_ = std::min<std::size_t>(static_cast<std::size_t>(r - 1), rows_ - 1);
         column_ = std::min<std::size_t>(static_cast<std::size_t>(c - 1), columns_ - 1);
         pendingWrap_ = false;
         return;
      }
      case 'K':
         // In the pending-wrap state the cursor still stands on the last column, as in xterm.
         if (first == 0) erase(row_, column_, columns_);
         if (first == 1) erase(row_, 0, column_ + 1);
         if (first == 2) erase(row_, 0, columns_);
         return;
      case 'J':
         if (first == 0) {
            erase(row_, column_, columns_);
            for (std::size_t r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_);
         } else if (first == 2) {
            for (std::size_t r = 0; r < rows_; ++r) erase(r, 0, columns_);
         } else {
            ++unknown_;
         }
         return;
      case 'm':
         // Applied from left to right, so "0;7" ends in reverse. Other attributes are ignored and
         // not counted as unknown.
         for (int n : numbers) {
            if (n == 7) reverse_ = true;
            if (n == 0 || n == 27) reverse_ = false;
         }
         return;
      default:
         ++unknown_;
   }
}

std::string TerminalScreen::row(std::size_t r) const {
   std::string out;
   for (Cell const& cell : cells_[r]) out += cell.text;
   // For a blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
   out.erase(out.find_last_not_of(' ') + 1);
   return out;
}

std::string TerminalScreen::text() const {
   std::string out;
   for (std::size_t r = 0; r < rows_; ++r) out += row(r) + '\n';
   return out;
}

bool TerminalScreen::reverse(std::size_t r, std::size_t c) const { return cells_[r][c].reverse; }

}  // namespace ToolTest
