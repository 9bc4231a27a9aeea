// The option parser that the subcommands share: long options ("--json", "--library PATH" or
// "--library=PATH"), in any order, each as often as the caller likes, and the short forms of
// the options that most subcommands have ("-h" for --help, "-j" for --json, "-s PATH" or
// "-sPATH" for --socket), wherever the long option is known.
//
// The rule: parseOptions() accepts exactly the options it is given and nothing else. An unknown
// option, a stray word, a missing or empty argument, or an argument given to an option that takes
// none is a UsageError naming the offending word; nothing is returned in that case. A short form
// comes back under its long name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

struct OptionSpec {
   std::string_view name;  // without the leading "--"
   bool takesArgument;
};

struct Option {
   std::string name;  // without the leading "--"
   std::string argument;
};

std::vector<Option> parseOptions(std::vector<std::string> const& args,
                                 std::vector<OptionSpec> const& known);

// The argument of `o` as a plain decimal number in [low, high]; else a UsageError that gives
// `range` ("1 to 1024") as what the option takes.
std::uint64_t wholeNumber(Option const& o, std::uint64_t low, std::uint64_t high,
                          char const* range);

}  // namespace HostwatchTool
