// The Wireshark dissector (contrib/wireshark/hostwatch.lua) run by tshark on a capture, and
// what it showed, read from tshark's JSON: every message it dissected and every error that any
// dissector showed, each with the TCP stream it belongs to.
//
// The rule: an error is anything that tshark marks as one (an expert error, a "Malformed"
// item, a Lua error, which is an expert error too), wherever in the packet it stands, so that a
// test that finds none knows that nothing went wrong, not only that our fields look right.
#pragma once

#include <string>
#include <vector>

#include "tools/Json.h"

namespace ToolTest {

struct Dissected {
   struct Message {
      std::string stream;
      std::string fromPort;  // the TCP port of its sender
      Json fields;  // the message's item: "hostwatch.attr_id", "hostwatch.attr.version", ...
   };
   struct Error {
      std::string stream;
      std::string text;
   };
   std::vector<Message> messages;
   std::vector<Error> errors;
   std::string diagnostics;  // what tshark wrote on standard error
   bool ran = false;

   std::vector<Message> messagesOf(std::string const& stream) const;
   std::vector<std::string> errorsOf(std::string const& stream) const;
};

// Runs tshark with the dissector and the table of types of this build on `capture`, with
// `options` (such as preferences: "-o", "hostwatch.tcp_port:0").
Dissected dissect(std::string const& capture, std::vector<std::string> const& options = {});

}  // namespace ToolTest
