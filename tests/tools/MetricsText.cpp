/*
 * Turns the text of a scrape into a map of samples and a map of family types, one line at a time.
 * parseScrape() gives each line to a LineReader, whose cursor only moves forward, so name, labels,
 * value and optional timestamp must be taken in that order. seriesKey() then folds name and labels
 * into the one string that keys the map, and a repeated series shows as a failed insertion. A
 * malformed line ends the parse through LineReader::fail(), which throws.
 */
#include "tools/MetricsText.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ToolTest {

namespace {

// A colon may stand in metric and family names but not in label names, so the caller says which of
// them it reads.
bool isNameStart(char c, bool colonAllowed) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
          (colonAllowed && c == ':');
}
bool isNameChar(char c, bool colonAllowed) {
   return isNameStart(c, colonAllowed) || (c >= '0' && c <= '9');
}

std::string escaped(std::string_view value) {
   std::string out;
   for (char c : value) {
      if (c == '\\' || c == '"') out += '\\';
      if (c == '\n') {
         out += "\\n";
      } else {
         out += c;
      }
   }
   return out;
}

class LineReader {
public:
   explicit LineReader(std::string_view line) : line_(line) {}

   [[noreturn]] void fail(std::string const& why) const {
      throw std::runtime_error(why + " in the line '" + std::string(line_) + "'");
   }
   bool atEnd() const { return at_ == line_.size(); }
   // The '\0' at the end lets expect() and labels() test the next character without a bounds check
   // of their own.
   char peek() const { return atEnd() ? '\0' : line_[at_]; }
   void expect(char c) {
      if (peek() != c) fail(std::string("expected '") + c + "'");
      ++at_;
   }

   std::string name(bool colonAllowed) {
      std::size_t const start = at_;
      if (!isNameStart(peek(), colonAllowed)) fail("expected a name");
      while (!atEnd() && isNameChar(line_[at_], colonAllowed)) ++at_;
      return std::string(line_.substr(start, at_ - start));
   }

   std::string quoted() {
      expect('"');
      std::string value;
      for (;;) {
         if (atEnd()) fail("unterminated label value");
         char const c = line_[at_++];
         if (c == '"') return value;
         if (c != '\\') {
            value += c;
            continue;
         }
         char const e = peek();
         ++at_;
         if (e == 'n') {
            value += '\n';
         } else if (e == '\\' || e == '"') {
            value += e;
         } else {
            fail("a bad escape in a label value");
         }
      }
   }

   Labels labels() {
      Labels out;
      if (peek() != '{') return out;
      expect('{');
      // Empty braces give no labels, and a comma right before the closing brace is accepted. If
      // the line ends inside the braces, name() or the check after the value fails on the '\0', so
      // the loop cannot run on.
      while (peek() != '}') {
         std::string n = name(false);
         expect('=');
         out.emplace_back(std::move(n), quoted());
         if (peek() == ',')
            ++at_;
         else if (peek() != '}')
            fail("expected ',' or '}'");
      }
      expect('}');
      return out;
   }

   std::string_view word() {
      while (peek() == ' ') ++at_;
      std::size_t const start = at_;
      while (!atEnd() && line_[at_] != ' ') ++at_;
      return line_.substr(start, at_ - start);
   }

private:
   std::string_view line_;
   std::size_t at_ = 0;
};

double number(LineReader const& r, std::string_view text) {
   std::string const s(text);
   char* end = nullptr;
   double const v = std::strtod(s.c_str(), &end);
   // strtod() stops at the first character it cannot use, so "12x" fails because end is not at the
   // end of s. An empty s would pass that comparison and needs its own test.
   if (s.empty() || end != s.c_str() + s.size()) r.fail("a bad value");
   return v;
}

}  // namespace

std::string seriesKey(std::string const& name, Labels labels) {
   if (labels.empty()) return name;
   // Sorting the copy makes label order irrelevant: x{b="2",a="1"} and x{a="1",b="2"} share one
   // key and so count as the same series.
   std::sort(labels.begin(), labels.end());
   std::string key = name + "{";
   for (std::size_t i = 0; i < labels.size(); ++i) {
      key += (i ? "," : "") + labels[i].first + "=\"" + escaped(labels[i].second) + "\"";
   }
   return key + "}";
}

std::map<std::string, double> Scrape::named(std::string_view prefix) const {
   std::map<std::string, double> out;
   for (auto const& [key, value] : samples) {
      if (key.starts_with(prefix)) out.emplace(key, value);
   }
   return out;
}

Scrape parseScrape(std::string const& text) {
   Scrape s;
   std::size_t start = 0;
   while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view const line(text.data() + start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      LineReader r(line);
      if (line.starts_with("# TYPE ")) {
         // t reads what follows the seven characters of the prefix, while r keeps the whole line
         // for the error message.
         LineReader t(line.substr(7));
         std::string family = t.name(true);
         std::string const type(t.word());
         if (!s.types.emplace(std::move(family), type).second) r.fail("a second TYPE");
         continue;
      }
      if (line.starts_with("#")) continue;
      std::string const name = r.name(true);
      Labels const labels = r.labels();
      if (r.peek() != ' ') r.fail("expected a space before the value");
      double const value = number(r, r.word());
      // An empty word means there is no timestamp; one that is there must be a number, but is not
      // kept.
      std::string_view const timestamp = r.word();
      if (!timestamp.empty()) number(r, timestamp);
      if (!r.atEnd()) r.fail("junk after the value");
      if (!s.samples.emplace(seriesKey(name, labels), value).second) r.fail("a second sample");
   }
   return s;
}

}  // namespace ToolTest
