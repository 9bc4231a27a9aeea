/*
 * Parses one JSON text by recursive descent into a tree of Json nodes, and gives checked access to
 * that tree. parseJson() runs a Reader over the text: document() reads one value, which calls
 * itself for nested elements, and then insists that nothing but white space follows. All steps
 * share one position in the text, and a syntax error throws with that offset. The lookups by key
 * and index throw too when there is nothing to return.
 */
#include "tools/JsonReader.h"

#include <cstdlib>
#include <stdexcept>

namespace ToolTest {

namespace {

class Reader {
public:
   explicit Reader(std::string const& text) : s_(text) {}

   // Empty or blank input fails in value() with "unexpected end", so there is no such thing as an
   // empty document.
   Json document() {
      Json v = value();
      skipSpace();
      if (pos_ != s_.size()) fail("text after the document");
      return v;
   }

private:
   [[noreturn]] void fail(std::string const& what) const {
      throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
   }
   void skipSpace() {
      while (pos_ < s_.size() &&
             (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r')) {
         ++pos_;
      }
   }
   // White space before the character is skipped even when the character does not match, so a
   // failed take() may still move the position, but never past anything meaningful.
   bool take(char c) {
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == c) {
         ++pos_;
         return true;
      }
      return false;
   }
   void expect(char c) {
      if (!take(c)) fail(std::string("expected '") + c + "'");
   }
   // Only the letters themselves are matched. In "nullx" the x is left over, and whoever reads on
   // rejects it as a missing separator or as text after the document.
   bool word(char const* w) {
      std::string const ws(w);
      if (s_.compare(pos_, ws.size(), ws) != 0) return false;
      pos_ += ws.size();
      return true;
   }

   Json value() {
      skipSpace();
      if (pos_ >= s_.size()) fail("unexpected end");
      // The null branch below sets nothing, so a default-constructed node is what null gives.
      Json v;
      char const c = s_[pos_];
      if (c == '{') {
         v.kind = Json::Kind::object;
         ++pos_;
         // The empty object is handled apart because the loop demands a member after each comma.
         // That makes {"a":1,} an error, and the array branch turns down [1,] in the same way.
         if (take('}')) return v;
         do {
            skipSpace();
            std::string key = string();
            expect(':');
            // Members are appended in the order of the text and repeated keys are kept.
            v.object.emplace_back(std::move(key), value());
         } while (take(','));
         expect('}');
      } else if (c == '[') {
         v.kind = Json::Kind::array;
         ++pos_;
         if (take(']')) return v;
         do {
            v.array.push_back(value());
         } while (take(','));
         expect(']');
      } else if (c == '"') {
         v.kind = Json::Kind::string;
         v.string = string();
      } else if (word("true") || word("false")) {
         v.kind = Json::Kind::boolean;
         // `c` still holds the first letter, although word() has moved the position past the whole
         // word.
         v.boolean = c == 't';
      } else if (word("null")) {
      } else {
         // Whatever starts no other value ends up here, so a stray character is reported as a bad
         // number.
         v.kind = Json::Kind::number;
         v.number = number();
      }
      return v;
   }

   double number() {
      std::size_t const start = pos_;
      if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
      auto digits = [&] {
         std::size_t const from = pos_;
         while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
         return pos_ - from;
      };
      std::size_t const whole = digits();
      // At least one digit is needed, and a leading zero must stand alone: 0 and 0.5 pass, while
      // 01 and a bare minus sign fail.
      if (whole == 0 || (whole > 1 && s_[pos_ - whole] == '0')) fail("bad number");
      if (pos_ < s_.size() && s_[pos_] == '.') {
         ++pos_;
         if (digits() == 0) fail("bad fraction");
      }
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
         ++pos_;
         if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
         if (digits() == 0) fail("bad exponent");
      }
      // strtod() sees only the characters checked above, so forms it would accept by itself, such
      // as hex or "inf", never reach it.
      return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
   }

   // Reads exactly four digits, high one first and in either case, and leaves the position after
   // them.
   unsigned hex4() {
      if (pos_ + 4 > s_.size()) fail("short \\u escape");
      unsigned v = 0;
      for (int i = 0; i < 4; ++i) {
         char const c = s_[pos_++];
         v <<= 4;
         if (c >= '0' && c <= '9') {
            v |= c - '0';
         } else if (c >= 'a' && c <= 'f') {
            v |= c - 'a' + 10;
         } else if (c >= 'A' && c <= 'F') {
            v |= c - 'A' + 10;
         } else {
            fail("bad \\u escape");
         }
      }
      return v;
   }

   // Picks the shortest encoding by range. U+20AC falls in the three-byte range: 0x20ac >> 12 is
   // 2, giving e2, the middle six bits give 82 and the low six give ac.
   static void appendUtf8(std::string& out, char32_t c) {
      if (c < 0x80) {
         out += static_cast<char>(c);
      } else if (c < 0x800) {
         out += static_cast<char>(0xc0 | (c >> 6));
         out += static_cast<char>(0x80 | (c & 0x3f));
      } else if (c < 0x10000) {
         out += static_cast<char>(0xe0 | (c >> 12));
         out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
         out += static_cast<char>(0x80 | (c & 0x3f));
      } else {
         out += static_cast<char>(0xf0 | (c >> 18));
         out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
         out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
         out += static_cast<char>(0x80 | (c & 0x3f));
      }
   }

   // Raw bytes are passed through: checking that they are UTF-8 is the test's business.
   std::string string() {
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
      ++pos_;
      std::string out;
      for (;;) {
         if (pos_ >= s_.size()) fail("unterminated string");
         // Without the cast to unsigned, a byte from 0x80 up could be negative and be refused
         // below as a control character.
         unsigned char const c = static_cast<unsigned char>(s_[pos_++]);
         if (c == '"') return out;
         if (c < 0x20) fail("raw control character in a string");
         if (c != '\\') {
            out += static_cast<char>(c);
            continue;
         }
         if (pos_ >= s_.size()) fail("unterminated escape");
         char const e = s_[pos_++];
         switch (e) {
            case '"':
               out += '"';
               break;
            case '\\':
               out += '\\';
               break;
            case '/':
               out += '/';
               break;
            case 'b':
               out += '\b';
               break;
            case 'f':
               out += '\f';
               break;
            case 'n':
               out += '\n';
               break;
            case 'r':
               out += '\r';
               break;
            case 't':
               out += '\t';
               break;
            case 'u': {
               char32_t cp = hex4();
               if (cp >= 0xd800 && cp <= 0xdbff) {
                  if (!word("\\u")) fail("lone high surrogate");
                  unsigned const low = hex4();
                  if (low < 0xdc00 || low > 0xdfff) fail("bad low surrogate");
                  cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
               } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                  fail("lone low surrogate");
               }
               appendUtf8(out, cp);
               break;
            }
            default:
               fail("bad escape");
         }
      }
   }

   // The text is referred to, not copied, so it must outlive the Reader; parseJson() uses its
   // Reader up within one expression.
   std::string const& s_;
   std::size_t pos_ = 0;
};

}  // namespace

// The search runs in document order, so with repeated keys the first one wins. The reference is
// valid as long as this node is.
Json const& Json::operator[](std::string const& key) const {
   if (kind != Kind::object) throw std::runtime_error("JSON: not an object, looking for " + key);
   for (auto const& [k, v] : object) {
      if (k == key) return v;
   }
   throw std::runtime_error("JSON: no member " + key);
}

Json const& Json::operator[](std::size_t i) const {
   // The kind is tested before the index, so asking an object or a number for an element throws as
   // well.
   if (kind != Kind::array || i >= array.size()) throw std::runtime_error("JSON: no element");
   return array[i];
}

// Gives the keys in document order, with repeated ones listed each time.
std::vector<std::string> Json::keys() const {
   std::vector<std::string> out;
   for (auto const& [k, v] : object) out.push_back(k);
   return out;
}

Json parseJson(std::string const& text) { return Reader(text).document(); }

}  // namespace ToolTest
