// A strict reader of JSON text for the tool tests: it turns the command's --json output into a
// tree the tests can walk, and refuses anything that is not a single valid JSON document, so a
// test that parses the output also checks that it is JSON.
//
// The rule: parseJson() throws std::runtime_error on the first fault (with its byte offset);
// strings are decoded to UTF-8, \u escapes and surrogate pairs included.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ToolTest {

struct Json {
   enum class Kind { null, boolean, number, string, array, object };

   Kind kind = Kind::null;
   bool boolean = false;
   double number = 0;
   std::string string;
   std::vector<Json> array;
   std::vector<std::pair<std::string, Json>> object;  // in document order

   bool isNull() const { return kind == Kind::null; }
   // The member named `key`; throws when this is not an object or has no such member.
   Json const& operator[](std::string const& key) const;
   Json const& operator[](std::size_t i) const;
   std::vector<std::string> keys() const;
};

Json parseJson(std::string const& text);

}  // namespace ToolTest
