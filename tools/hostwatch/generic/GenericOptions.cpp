/*
 * Parses the command line of a generic command in steps: the command's shape decides which options
 * are known, split() separates option words from plain words, and parseOptions() reads the former.
 * The results are then checked for repeats, range and word count, and gaps are filled with
 * defaults. Options and words may be mixed in any order up to a "--".
 */
#include "generic/GenericOptions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "LibraryLoader.h"
#include "Options.h"
#include "SocketPath.h"
#include "ToolError.h"

namespace HostwatchTool {

namespace {

constexpr double maxTimeout = 3600;

double timeoutOf(Option const& o) {
   double v = 0;
   char const* const end = o.argument.data() + o.argument.size();
   auto const [p, ec] = std::from_chars(o.argument.data(), end, v);
   // from_chars() also reads "inf" and "nan", so the range tests are written negated: a comparison
   // with NaN is false and therefore refuses it. "1e3" passes as 1000, while "10s" leaves p short
   // of the end.
   if (ec != std::errc() || p != end || !std::isfinite(v) || !(v > 0) || !(v <= maxTimeout)) {
      throw UsageError("option '--timeout' takes a number of seconds above 0 and at most 3600, "
                       "not '" +
                       o.argument + "'");
   }
   return v;
}

// Options and their arguments apart from the words: a word is anything that is not an option
// or an option's argument, and everything after "--".
void split(std::vector<std::string> const& args, std::vector<OptionSpec> const& known,
           std::vector<std::string>& options, std::vector<std::string>& words) {
   // Tells whether the next word belongs to this option. "--socket=PATH" carries its argument
   // already, and an unknown option claims nothing, which leaves it for parseOptions() to judge.
   auto takesArgument = [&](std::string const& word) {
      std::string name;
      if (word.starts_with("--")) {
         name = word.substr(2);
         if (name.find('=') != std::string::npos) return false;
      } else if (word == "-s") {
         name = "socket";
      }
      for (OptionSpec const& k : known) {
         if (k.name == name) return k.takesArgument;
      }
      return false;
   };
   for (std::size_t i = 0; i < args.size(); ++i) {
      std::string const& w = args[i];
      // The "--" itself is dropped: `--timeout 5 a -- -1` gives the options "--timeout", "5" and
      // the words "a", "-1".
      if (w == "--") {
         words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
         return;
      }
      // A lone "-" counts as a word, but a value such as "-5" is taken for an option unless it
      // follows "--".
      if (w.size() > 1 && w[0] == '-') {
         options.push_back(w);
         if (takesArgument(w) && i + 1 < args.size()) options.push_back(args[++i]);
      } else {
         words.push_back(w);
      }
   }
}

}  // namespace

GenericOptions parseGenericOptions(std::vector<std::string> const& args,
                                   GenericCommandShape const& shape) {
   // Used both to split and to parse, so the two agree on which options take an argument.
   std::vector<OptionSpec> known =
       withConnectOptions({{"socket", true}, {"library", true}, {"help", false}});
   if (shape.timeout) known.push_back({"timeout", true});
   if (shape.json) known.push_back({"json", false});
   if (shape.watch) {
      known.insert(known.end(), {{"coalesce", false}, {"changes-only", false}, {"utc", false}});
   }
   std::vector<std::string> optionWords;
   GenericOptions o;
   split(args, known, optionWords, o.words);
   std::optional<std::string> socket;
   std::set<std::string> seen;
   std::vector<Option> const options = parseOptions(optionWords, known);
   for (Option const& opt : options) {
      // insert() reports false for a name already seen; --library is exempt because its arguments
      // add up.
      if (opt.name != "library" && !seen.insert(opt.name).second) {
         throw UsageError("option '--" + opt.name + "' may be given once");
      }
      if (opt.name == "help") o.help = true;
      if (opt.name == "socket") socket = opt.argument;
      if (opt.name == "library") o.libraries.push_back(opt.argument);
      if (opt.name == "timeout") o.connect.timeout = timeoutOf(opt);
      if (opt.name == "json") o.json = true;
      if (opt.name == "coalesce") o.coalesce = true;
      if (opt.name == "changes-only") o.changesOnly = true;
      if (opt.name == "utc") o.zone = TimeZone::utc;
   }
   // Help skips the word count and the publisher's address, but the checks in the loop have
   // already run.
   if (o.help) return o;
   if (o.words.size() < shape.minWords || o.words.size() > shape.maxWords) {
      throw UsageError(std::string("hostwatch ") + shape.name + " takes " + shape.wordsText +
                       ", not " + std::to_string(o.words.size()) + " words");
   }
   // The default applies only when no --library was given, so naming one replaces it.
   if (o.libraries.empty()) o.libraries.push_back(defaultLibrary);
   o.connect.publisher = publisherAddress(options);
   // The socket is settled only when there is no --connect address.
   if (!o.connect.publisher.connect) {
      o.connect.publisher.socket = socketOption(socket, "the Unix socket of the publisher");
   }
   return o;
}

}  // namespace HostwatchTool
