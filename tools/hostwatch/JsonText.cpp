/*
 * Turns a finished JSON document into text with one recursive walk that appends to a single
 * string. The walk starts at depth 0 with an empty key, and a container asks the caller's rule
 * about its layout only when nothing around it is already on one line.
 */
#include "JsonText.h"

#include "Utf8.h"

namespace HostwatchTool {

namespace {

class Layout {
public:
   Layout(std::string& out, OneLineRule rule) : out_(out), rule_(rule) {}

   void value(std::string_view key, Json const& v, std::size_t depth, bool inOneLine) {
      if (!v.is_structured()) {
         // The replace handler keeps dump() from throwing on invalid UTF-8.
         out_ += v.dump(-1, ' ', true, Json::error_handler_t::replace);
         return;
      }
      bool const oneLine = inOneLine || rule_(key, v);
      out_ += v.is_object() ? '{' : '[';
      std::size_t n = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++n) {
         if (n > 0) out_ += ',';
         if (!oneLine) {
            newline(depth + 1);
         } else if (n > 0) {
            out_ += ' ';
         }
         if (v.is_object()) {
            out_ += Json(it.key()).dump(-1, ' ', true, Json::error_handler_t::replace);
            out_ += ": ";
            value(it.key(), *it, depth + 1, oneLine);
         } else {
            // Elements get the array's own key, so the rule sees that name for each container
            // inside it.
            value(key, *it, depth + 1, oneLine);
         }
      }
      if (!oneLine && n > 0) newline(depth);
      out_ += v.is_object() ? '}' : ']';
   }

private:
   void newline(std::size_t depth) {
      out_ += '\n';
      out_.append(2 * depth, ' ');
   }

   std::string& out_;
   OneLineRule rule_;
};

}  // namespace

std::string jsonText(Json const& document, OneLineRule oneLine) {
   std::string out;
   Layout(out, oneLine).value("", document, 0, false);
   out += '\n';
   return out;
}

Json jsonString(std::string_view s) { return Json(utf8Valid(s)); }

}  // namespace HostwatchTool
