// Writes one JSON document to a stream as it is built, for the commands' --json output that
// scripts read. Members go on lines of their own, indented two spaces per level, except inside
// an object or array begun on one line (and everything nested in it), which keeps small records
// such as one attribute readable and greppable.
//
// Strings are escaped so that any bytes a library announced come out as valid JSON: quotes,
// backslashes and control characters are escaped, and bytes that are not valid UTF-8 become
// U+FFFD. The rule: inside an object every value is preceded by key(); inside an array, or at
// the top, no key is given. Breaking that, closing what is not open, or a second top-level value
// is a programming error and throws std::logic_error rather than writing invalid JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

class JsonWriter {
public:
   explicit JsonWriter(std::ostream& out) : out_(out) {}

   enum class Layout { lines, oneLine };

   void beginObject(Layout layout = Layout::lines);
   void endObject();
   void beginArray(Layout layout = Layout::lines);
   void endArray();
   void key(std::string_view name);

   void value(std::string_view s);
   void number(std::int64_t n);
   void boolean(bool b);
   void null();

   // Ends the document with a newline; everything opened must be closed.
   void finish();

private:
   struct Level {
      bool isObject;
      bool oneLine;
      std::size_t count = 0;
   };

   void beforeValue();
   void beforeMember();
   void open(bool isObject, Layout layout, char bracket);
   void close(bool isObject, char bracket);
   void newline();

   std::ostream& out_;
   std::vector<Level> levels_;
   bool keyPending_ = false;
   bool done_ = false;
};

// `s` as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view s);

}  // namespace HostwatchTool
