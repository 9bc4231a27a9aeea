// The tests read the command's --json output with nlohmann's parser, which refuses anything that
// is not one valid JSON document in UTF-8, so a test that parses the output also checks that it
// is JSON. Ordered, so that a test sees the members in the order the command wrote them.
//
// The rule: walk a document with at() rather than [], so that a missing member or element
// throws instead of reading past what is there.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ToolTest {

using Json = nlohmann::ordered_json;

inline std::vector<std::string> keysOf(Json const& object) {
   std::vector<std::string> out;
   for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
   return out;
}

}  // namespace ToolTest
