/*
 * Streams JSON while checking its structure. Scalars and containers alike pass through
 * beforeValue(), which uses up the pending key inside an object or writes the separator inside an
 * array; for object members key() has written it already. The stack of open levels decides commas,
 * line breaks and which close is legal. A call that breaks the order throws before it writes, but
 * earlier output stays in the stream.
 */
#include "JsonWriter.h"

#include <cstdio>
#include <stdexcept>

#include "Utf8.h"

namespace HostwatchTool {

namespace {

// The code must not exceed 0xffff: four digits make six characters, which fit the buffer with the
// terminator.
void appendEscape(std::string& out, unsigned code) {
   char buf[8];
   std::snprintf(buf, sizeof buf, "\\u%04x", code);
   out += buf;
}

}  // namespace

std::string jsonQuoted(std::string_view s) {
   std::string out = "\"";
   for (std::size_t i = 0; i < s.size();) {
      unsigned char const c = static_cast<unsigned char>(s[i]);
      std::size_t const length = utf8SequenceLength(s, i);
      // Only the one bad byte is replaced and the scan resumes at the next, so two bad bytes in a
      // row give two replacements.
      if (length == 0) {
         appendEscape(out, 0xfffd);
         ++i;
         continue;
      }
      if (length > 1) {
         out.append(s, i, length);
      } else if (c == '"') {
         out += "\\\"";
      } else if (c == '\\') {
         out += "\\\\";
      } else if (c == '\n') {
         out += "\\n";
      } else if (c == '\t') {
         out += "\\t";
      } else if (c == '\r') {
         out += "\\r";
      } else if (c == '\b') {
         out += "\\b";
      } else if (c == '\f') {
         out += "\\f";
      } else if (c < 0x20 || c == 0x7f) {
         appendEscape(out, c);
      } else {
         out += static_cast<char>(c);
      }
      i += length;
   }
   out += '"';
   return out;
}

// Indents by the levels still open, so the caller must push or pop before calling.
void JsonWriter::newline() {
   out_ << '\n';
   for (std::size_t i = 0; i < levels_.size(); ++i) out_ << "  ";
}

// Before a member of the innermost object or array: the comma and the line break or blank.
void JsonWriter::beforeMember() {
   Level& level = levels_.back();
   // The count is raised before the later test, so 1 there means the first member: no comma, and
   // no blank on one line.
   if (level.count++ > 0) out_ << ',';
   if (!level.oneLine) {
      newline();
   } else if (level.count > 1) {
      out_ << ' ';
   }
}

void JsonWriter::beforeValue() {
   if (levels_.empty()) {
      if (done_) throw std::logic_error("JSON value after the end of the document");
      done_ = true;  // the top-level value, though an object or array is still to be filled
      return;
   }
   if (levels_.back().isObject) {
      if (!keyPending_) throw std::logic_error("JSON object member without a key");
      keyPending_ = false;
      return;
   }
   beforeMember();
}

void JsonWriter::key(std::string_view name) {
   if (levels_.empty() || !levels_.back().isObject || keyPending_) {
      throw std::logic_error("JSON key outside an object or after another key");
   }
   beforeMember();
   out_ << jsonQuoted(name) << ": ";
   keyPending_ = true;
}

void JsonWriter::open(bool isObject, Layout layout, char bracket) {
   beforeValue();
   // Read before the push, so back() is still the enclosing container, whose one-line layout
   // overrides the argument.
   bool const oneLine = layout == Layout::oneLine || (!levels_.empty() && levels_.back().oneLine);
   out_ << bracket;
   levels_.push_back({isObject, oneLine});
}

void JsonWriter::beginObject(Layout layout) { open(true, layout, '{'); }

void JsonWriter::beginArray(Layout layout) { open(false, layout, '['); }

void JsonWriter::close(bool isObject, char bracket) {
   // The pending key is tested too, so an object cannot close between a key and its value.
   if (levels_.empty() || levels_.back().isObject != isObject || keyPending_) {
      throw std::logic_error(std::string("JSON close '") + bracket + "' does not match");
   }
   Level const level = levels_.back();
   levels_.pop_back();
   // With the level already popped, the bracket lines up with the line that opened the container;
   // an empty one stays {} or [].
   if (!level.oneLine && level.count > 0) newline();
   out_ << bracket;
}

void JsonWriter::endObject() { close(true, '}'); }

void JsonWriter::endArray() { close(false, ']'); }

void JsonWriter::value(std::string_view s) {
   beforeValue();
   out_ << jsonQuoted(s);
}

void JsonWriter::number(std::int64_t n) {
   beforeValue();
   out_ << n;
}

void JsonWriter::boolean(bool b) {
   beforeValue();
   out_ << (b ? "true" : "false");
}

void JsonWriter::null() {
   beforeValue();
   out_ << "null";
}

void JsonWriter::finish() {
   // done_ is set when the top-level value begins, so the empty stack is what shows that it has
   // ended.
   if (!levels_.empty() || !done_) throw std::logic_error("JSON document not complete");
   out_ << '\n';
}

}  // namespace HostwatchTool
