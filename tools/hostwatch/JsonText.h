// The layout of the command's --json output, for documents built as nlohmann::ordered_json.
//
// Members go on lines of their own, indented two spaces per level, except in a container that
// the caller's rule puts on one line (and everything nested in it), which keeps small records
// such as one attribute readable and greppable. Keys keep the order they were added in.
//
// Strings come out as ASCII: quotes, backslashes, control characters, DEL and every character
// beyond ASCII are escaped, so the output is safe on a terminal and valid JSON whatever bytes a
// library announced. The rule: build every string that did not come from this program with
// jsonString(), which turns each byte that is not valid UTF-8 into one U+FFFD, as the tables
// show one \xNN per such byte.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace HostwatchTool {

using Json = nlohmann::ordered_json;

// Whether `container` goes on one line. `key` is the member name it is the value of; for an
// element of an array, the name of the array; empty for the document itself.
using OneLineRule = bool (*)(std::string_view key, Json const& container);

// The document and a final newline.
std::string jsonText(Json const& document, OneLineRule oneLine);

Json jsonString(std::string_view s);

}  // namespace HostwatchTool
