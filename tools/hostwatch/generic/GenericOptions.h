// The command lines of the generic commands, `get`, `watch`, `set` and `delete`: their options
// and the words (REF, ATTRIBUTE, KEY, VALUE) between them.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all in
// range or throws a UsageError that names the offending option or word. Where the publisher is
// comes from one place, the connect options, so that every generic command takes the same ways
// of reaching one.
#pragma once

#include <string>
#include <vector>

#include "Endpoint.h"
#include "TimeText.h"

namespace HostwatchTool {

// How a generic command reaches the publisher.
struct ConnectOptions {
   PublisherAddress publisher;  // --socket, or --connect and its TLS options
   double timeout = 10;  // seconds to wait for the full copy (and for a write's answer)
};

struct GenericOptions {
   bool help = false;
   bool json = false;
   bool coalesce = false;     // watch
   bool changesOnly = false;  // watch
   TimeZone zone = TimeZone::local;
   ConnectOptions connect;
   std::vector<std::string> libraries;  // the status library unless given
   std::vector<std::string> words;      // REF and what follows it
};

// Which options a command takes besides the connect options and --library, --help.
struct GenericCommandShape {
   char const* name;
   bool json = false;
   bool watch = false;  // --coalesce, --changes-only, --utc
   bool timeout = true;
   std::size_t minWords = 1, maxWords = 1;
   char const* wordsText;  // "REF [ATTRIBUTE [KEY]]", for the error of a wrong count
};

GenericOptions parseGenericOptions(std::vector<std::string> const& args,
                                   GenericCommandShape const& shape);

}  // namespace HostwatchTool
