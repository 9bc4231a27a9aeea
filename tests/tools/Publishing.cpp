/*
 * Starts `hostwatch publish` as a child process and hands it over once it serves, and applies the
 * same simulated changes in this process, so that a test can hold one tree against the other.
 */
#include "tools/Publishing.h"

#include <gtest/gtest.h>

#include "tools/Json.h"

namespace ToolTest {

// The newline after the closing brace is asked for too, so output caught before its end does not
// count as ready.
bool isWholeJson(std::string const& text) { return text.ends_with("}\n") && Json::accept(text); }

std::unique_ptr<Publisher> startPublisher(std::string const& socket,
                                          std::vector<std::string> const& args) {
   std::vector<std::string> words{"publish", "--socket", socket};
   words.insert(words.end(), args.begin(), args.end());
   bool const prints = std::find(args.begin(), args.end(), "--print") != args.end();
   auto p = std::make_unique<Publisher>();
   p->process = std::make_unique<ToolProcess>(words);
   bool const ready = p->process->waitForOutput(
       [&](std::string const& out) { return prints ? isWholeJson(out) : exists(socket); });
   if (!ready) {
      ADD_FAILURE() << "the publisher on " << socket << " did not get ready: " << p->process->err();
      return nullptr;
   }
   // Without --print the wait ends on the socket alone, so `tree` is then no promise of a
   // document.
   p->tree = p->process->out();
   return p;
}

Zel::Ptr<Hostwatch::Status> simulated(HostwatchTool::SimulatorConfig const& config,
                                      std::uint64_t changes) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   HostwatchTool::SwitchSimulator(status, config).applyChanges(changes);
   return status;
}

std::uint64_t versionIn(std::string const& json) {
   return Json::parse(json).at("version").get<std::uint64_t>();
}

}  // namespace ToolTest
