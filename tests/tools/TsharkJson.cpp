/*
 * Runs tshark with the Lua dissector on a capture and sorts its JSON into messages and errors,
 * each tagged with its TCP stream. dissect starts the process, parses its output and hands the
 * layers of each packet to collectErrors, which searches them to any depth. messagesOf and
 * errorsOf then pick out one stream. Check `ran` before relying on an empty error list: a failed
 * run returns early with both lists empty.
 */
#include "tools/TsharkJson.h"

#include <gtest/gtest.h>

#include "tools/StreamCapture.h"
#include "tools/ToolProcess.h"

namespace ToolTest {

namespace {

// Severity of an expert error, as tshark's JSON writes it (PI_ERROR).
std::string const errorSeverity = "8388608";

// Goes on into the children of a node that was itself an error, so errors nested in one another
// are all recorded, the outer one first.
void collectErrors(Json const& node, std::string const& stream,
                   std::vector<Dissected::Error>& out) {
   if (node.is_array()) {
      for (Json const& x : node) collectErrors(x, stream, out);
      return;
   }
   if (!node.is_object()) return;
   auto severity = node.find("_ws.expert.severity");
   if (severity != node.end() && *severity == errorSeverity) {
      auto message = node.find("_ws.expert.message");
      out.push_back({stream, message != node.end() ? message->get<std::string>() : "(no message)"});
   }
   // A "Malformed Packet" mark stands beside the expert error that made it, if any.
   if (node.contains("_ws.malformed") && !node.contains("_ws.expert")) {
      out.push_back({stream, "Malformed: " + node.at("_ws.malformed").dump()});
   }
   for (auto it = node.begin(); it != node.end(); ++it) collectErrors(it.value(), stream, out);
}

}  // namespace

std::vector<Dissected::Message> Dissected::messagesOf(std::string const& stream) const {
   std::vector<Message> out;
   for (Message const& m : messages) {
      if (m.stream == stream) out.push_back(m);
   }
   return out;
}

std::vector<std::string> Dissected::errorsOf(std::string const& stream) const {
   std::vector<std::string> out;
   for (Error const& e : errors) {
      if (e.stream == stream) out.push_back(e.text);
   }
   return out;
}

Dissected dissect(std::string const& capture, std::vector<std::string> const& options) {
   Dissected d;
   // The "lua_script1:" option passes its value to the first Lua script loaded, which is how the
   // dissector gets the table of types.
   std::vector<std::string> argv{programOnPath("tshark"), "-X",
                                 "lua_script:" HOSTWATCH_SOURCE_DIR
                                 "/contrib/wireshark/hostwatch.lua",
                                 "-X", "lua_script1:types=" HOSTWATCH_WIRESHARK_TYPES};
   argv.insert(argv.end(), options.begin(), options.end());
   for (char const* word : {"-r", capture.c_str(), "-T", "json", "--no-duplicate-keys"}) {
      argv.push_back(word);
   }
   ToolProcess tshark(ToolProcess::Program{argv});
   ToolRun const run = tshark.finish(60);
   d.diagnostics = run.err;
   if (!run.exited || run.status != 0) {
      // Marks the test as failed without ending it; the caller gets a result with `ran` false and
      // tshark's own words in `diagnostics`.
      ADD_FAILURE() << "tshark failed on " << capture << ": " << run.err;
      return d;
   }
   Json const packets = Json::parse(run.out);
   for (Json const& packet : packets) {
      Json const& layers = packet.at("_source").at("layers");
      std::string const stream =
          layers.contains("tcp") ? layers.at("tcp").value("tcp.stream", std::string("?")) : "?";
      // Must come before the `continue`, so that errors in packets without a hostwatch layer are
      // kept too.
      collectErrors(layers, stream, d.errors);
      if (!layers.contains("hostwatch")) continue;
      Json const& items = layers.at("hostwatch");
      std::string const from = layers.at("tcp").value("tcp.srcport", std::string("?"));
      // With --no-duplicate-keys tshark merges repeated keys into an array, so several messages in
      // a packet come as an array but a single one as a bare item, which is wrapped here.
      for (Json const& item : items.is_array() ? items : Json::array({items})) {
         d.messages.push_back({stream, from, item});
      }
   }
   d.ran = true;
   return d;
}

}  // namespace ToolTest
