// A small terminal for tests: it reads what a program wrote to a pseudo-terminal and keeps the
// screen that a real terminal would show, so a test can check what a user sees.
//
// It knows what the hostwatch command writes: UTF-8 text with automatic wrap at the right
// margin, CR, LF, and the sequences CSI H (cursor position), K (erase in line), J (erase in
// display), m (reverse video on and off) and ?25l/h (cursor hidden or shown). A line feed on
// the last row scrolls, and so does a character written past the margin of the last row; each
// scroll is counted. Any other escape sequence is counted as unknown.
//
// The rule: feed() takes bytes in any pieces, a sequence or a character split across two calls
// included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ToolTest {

class TerminalScreen {
public:
   TerminalScreen(std::size_t columns, std::size_t rows);

   void feed(std::string_view bytes);

   std::size_t columns() const { return columns_; }
   std::size_t rows() const { return rows_; }
   // Row `r` as text, without the blanks that end it.
   std::string row(std::size_t r) const;
   // Every row, each followed by '\n'.
   std::string text() const;
   // Whether the character at row `r`, column `c` is in reverse video.
   bool reverse(std::size_t r, std::size_t c) const;
   std::size_t scrolls() const { return scrolls_; }
   std::size_t unknownSequences() const { return unknown_; }

private:
   struct Cell {
      std::string text = " ";
      bool reverse = false;
   };
   void put(std::string const& character);
   void lineFeed();
   void sequence(std::string const& params, char final);
   void erase(std::size_t row, std::size_t from, std::size_t to);

   std::size_t columns_, rows_;
   std::vector<std::vector<Cell>> cells_;
   std::size_t row_ = 0, column_ = 0;
   bool pendingWrap_ = false;
   bool reverse_ = false;
   std::size_t scrolls_ = 0, unknown_ = 0;
   std::string pending_;  // an incomplete sequence or character from the last feed
};

}  // namespace ToolTest
