// Zel::String8 is the runtime's byte string, and Zel::Name the string that names an entity.
//
// Both are plain values over std::string. Parsers walk text through a pair of IteratorConst
// (current position, end); a position is a byte index into the string, so error messages can
// give a column by subtracting the start.
#pragma once

#include <compare>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace Zel {

class String8 {
public:
   using IteratorConst = char const*;

   String8() = default;
   String8(char const* s) : s_(s ? s : "") {}
   String8(char const* s, std::size_t n) : s_(s, n) {}
   String8(std::string s) : s_(std::move(s)) {}
   String8(std::string_view s) : s_(s) {}

   char const* c_str() const { return s_.c_str(); }
   char const* data() const { return s_.data(); }
   std::size_t size() const { return s_.size(); }
   std::size_t length() const { return s_.size(); }
   bool empty() const { return s_.empty(); }
   char operator[](std::size_t i) const { return s_[i]; }

   IteratorConst begin() const { return s_.data(); }
   IteratorConst end() const { return s_.data() + s_.size(); }

   std::string const& stdString() const { return s_; }
   std::string_view view() const { return s_; }
   operator std::string_view() const { return s_; }

   String8& operator+=(String8 const& o) {
      s_ += o.s_;
      return *this;
   }
   String8& operator+=(char const* o) {
      s_ += o;
      return *this;
   }
   String8& operator+=(char c) {
      s_ += c;
      return *this;
   }

   friend String8 operator+(String8 a, String8 const& b) { return a += b; }
   friend String8 operator+(String8 a, char const* b) { return a += b; }
   friend String8 operator+(char const* a, String8 const& b) { return String8(a) += b; }

   friend bool operator==(String8 const& a, String8 const& b) { return a.s_ == b.s_; }
   friend bool operator==(String8 const& a, char const* b) { return a.s_ == b; }
   friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) {
      return a.s_ <=> b.s_;
   }

   friend std::ostream& operator<<(std::ostream& os, String8 const& s) { return os << s.s_; }

private:
   std::string s_;
};

// The name of an entity. A distinct type so that constructor arguments and attribute types can
// tell a name from an arbitrary string; it converts freely to and from String8.
class Name : public String8 {
public:
   Name() = default;
   Name(char const* s) : String8(s) {}
   Name(std::string s) : String8(std::move(s)) {}
   Name(std::string_view s) : String8(s) {}
   Name(String8 const& s) : String8(s) {}
};

// printf-style formatting into a String8.
String8 format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Zel
