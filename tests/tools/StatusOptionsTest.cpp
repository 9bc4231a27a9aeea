// The command lines of publish, show, mirror and demo: defaults, every option in either form, help,
// and the bad command lines, each refused with a message that says what the option takes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolError.h"
#include "status/StatusOptions.h"

using namespace HostwatchTool;

namespace {

using Args = std::vector<std::string>;

TEST(StatusOptions, PublishHasDefaultsAndTakesEveryOptionInEitherForm) {
   PublishOptions const d = parsePublishOptions({"--socket", "/tmp/s"});
   EXPECT_EQ(d.socket, "/tmp/s");
   EXPECT_EQ(d.simulation.interfaces, 8u);
   EXPECT_EQ(d.simulation.fids, 4u);
   EXPECT_EQ(d.rate, 10);
   EXPECT_EQ(d.simulation.rate, 10);
   EXPECT_EQ(d.simulation.seed, 1u);
   EXPECT_EQ(d.changes, 0u);
   EXPECT_FALSE(d.print);
   EXPECT_FALSE(d.help);

   PublishOptions const o = parsePublishOptions({"--print", "--interfaces=1024", "--fids", "4094",
                                                 "--rate", "0.25", "--seed", "18446744073709551615",
                                                 "--changes=1000000000", "--socket=/run/hw.sock"});
   EXPECT_EQ(o.socket, "/run/hw.sock");
   EXPECT_EQ(o.simulation.interfaces, 1024u);
   EXPECT_EQ(o.simulation.fids, 4094u);
   EXPECT_EQ(o.rate, 0.25);
   EXPECT_EQ(o.simulation.rate, 0.25);
   EXPECT_EQ(o.simulation.seed, 18446744073709551615ull);
   EXPECT_EQ(o.changes, 1000000000u);
   EXPECT_TRUE(o.print);

   // A switch that stands still: no events while serving, the default pace for the first ones.
   PublishOptions const still = parsePublishOptions({"--socket=/a", "--rate", "0"});
   EXPECT_EQ(still.rate, 0);
   EXPECT_EQ(still.simulation.rate, 10);

   ShowOptions const s = parseShowOptions({"--json", "--socket", "/tmp/s", "--timeout=0.5"});
   EXPECT_EQ(s.socket, "/tmp/s");
   EXPECT_TRUE(s.json);
   EXPECT_EQ(s.timeout, 0.5);
   ShowOptions const plain = parseShowOptions({"--socket=/tmp/s"});
   EXPECT_FALSE(plain.json);
   EXPECT_EQ(plain.timeout, 10);
   EXPECT_EQ(parseMirrorOptions({"--socket", "/tmp/s"}).socket, "/tmp/s");

   DemoOptions const demo = parseDemoOptions({});
   EXPECT_EQ(demo.simulation.interfaces, 8u);
   EXPECT_EQ(demo.simulation.fids, 4u);
   EXPECT_EQ(demo.simulation.seed, 1u);
   EXPECT_EQ(demo.changes, 1000u);
   EXPECT_EQ(demo.timeout, 30);
   DemoOptions const d2 = parseDemoOptions(
       {"--interfaces=3", "--fids", "2", "--seed", "9", "--changes=0", "--timeout", "5"});
   EXPECT_EQ(d2.simulation.interfaces, 3u);
   EXPECT_EQ(d2.simulation.fids, 2u);
   EXPECT_EQ(d2.simulation.seed, 9u);
   EXPECT_EQ(d2.changes, 0u);
   EXPECT_EQ(d2.timeout, 5);
}

TEST(StatusOptions, BadCommandLinesAreRefusedWithWhatTheOptionTakes) {
   using Parse = std::function<void(Args const&)>;
   Parse const publish = [](Args const& a) { parsePublishOptions(a); };
   Parse const show = [](Args const& a) { parseShowOptions(a); };
   Parse const mirror = [](Args const& a) { parseMirrorOptions(a); };
   Parse const demo = [](Args const& a) { parseDemoOptions(a); };
   std::string const longPath(108, 'x');
   struct Case {
      Parse const* parse;
      Args args;
      std::string message;
   };
   std::vector<Case> cases = {
       {&publish, {}, "missing option '--socket PATH', the Unix socket to serve on"},
       {&show, {"--json"}, "missing option '--socket PATH', the Unix socket of the publisher"},
       {&mirror, {}, "missing option '--socket PATH', the Unix socket of the publisher"},
       {&publish, {"--socket"}, "option '--socket' needs an argument"},
       {&publish,
        {"--socket", longPath},
        "option '--socket' takes a path of at most 107 bytes, not 108"},
       {&publish, {"--socket", "/a", "--socket", "/b"}, "option '--socket' may be given once"},
       {&publish,
        {"--socket=/a", "--interfaces", "0"},
        "option '--interfaces' takes a whole number from 1 to 1024, not '0'"},
       {&publish,
        {"--socket=/a", "--interfaces", "1025"},
        "option '--interfaces' takes a whole number from 1 to 1024, not '1025'"},
       {&publish,
        {"--socket=/a", "--interfaces=8x"},
        "option '--interfaces' takes a whole number from 1 to 1024, not '8x'"},
       {&publish,
        {"--socket=/a", "--fids", "4095"},
        "option '--fids' takes a whole number from 1 to 4094, not '4095'"},
       {&publish,
        {"--socket=/a", "--fids=+3"},
        "option '--fids' takes a whole number from 1 to 4094, not '+3'"},
       {&publish,
        {"--socket=/a", "--seed", "18446744073709551616"},
        "option '--seed' takes a whole number from 0 to 2^64-1, not '18446744073709551616'"},
       {&publish,
        {"--socket=/a", "--changes=1000000001"},
        "option '--changes' takes a whole number from 0 to 1000000000, not '1000000001'"},
       {&publish,
        {"--socket=/a", "--changes=-1"},
        "option '--changes' takes a whole number from 0 to 1000000000, not '-1'"},
       {&publish, {"--socket=/a", "--print=yes"}, "option '--print' takes no argument"},
       {&show, {"--socket=/a", "--print"}, "unknown option '--print'"},
       {&mirror, {"--socket=/a", "--json"}, "unknown option '--json'"},
       {&show, {"--socket=/a", "extra"}, "unexpected argument 'extra'"},
       {&demo, {"--socket=/a"}, "unknown option '--socket'"},
       {&demo, {"--rate=5"}, "unknown option '--rate'"},
       {&demo,
        {"--interfaces", "0"},
        "option '--interfaces' takes a whole number from 1 to 1024, not '0'"},
       {&demo, {"--changes=1", "--changes=2"}, "option '--changes' may be given once"},
   };
   for (std::string rate :
        {"-1", "-0.5", "1e7", "1000000.5", "nan", "inf", "fast", "1.5.2", " 3"}) {
      cases.push_back({&publish,
                       {"--socket=/a", "--rate=" + rate},
                       "option '--rate' takes a number of events per second from 0 to 1000000, "
                       "not '" +
                           rate + "'"});
   }
   for (std::string timeout : {"0", "-1", "3600.5", "nan", "soon"}) {
      std::string const message =
          "option '--timeout' takes a number of seconds above 0 and at most 3600, not '" + timeout +
          "'";
      cases.push_back({&show, {"--socket=/a", "--timeout=" + timeout}, message});
      cases.push_back({&demo, {"--timeout=" + timeout}, message});
   }
   for (auto const& c : cases) {
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      try {
         (*c.parse)(c.args);
         ADD_FAILURE() << label << "was accepted";
      } catch (UsageError const& e) {
         EXPECT_EQ(e.what(), c.message) << label;
      }
   }
}

TEST(StatusOptions, HelpWinsAndEachHelpTellsEveryOptionAndTheExitStatus) {
   EXPECT_TRUE(parsePublishOptions({"--help"}).help);
   EXPECT_TRUE(parsePublishOptions({"--interfaces", "3", "--help"}).help);
   EXPECT_TRUE(parseShowOptions({"--help"}).help);
   EXPECT_TRUE(parseMirrorOptions({"--help"}).help);
   EXPECT_TRUE(parseDemoOptions({"--help"}).help);
   EXPECT_THROW(parsePublishOptions({"--help", "--bogus"}), UsageError);

   struct Case {
      char const* usage;
      std::vector<char const*> options;
   };
   Case const cases[] = {
       {publishUsage,
        {"--socket PATH", "--interfaces N", "--fids N", "--rate EVENTS_PER_S", "--seed S",
         "--changes K", "--print", "--help"}},
       {showUsage, {"--socket PATH", "--json", "--timeout SECONDS", "--help"}},
       {mirrorUsage, {"--socket PATH", "--help"}},
       {demoUsage,
        {"--interfaces N", "--fids N", "--seed S", "--changes K", "--timeout SECONDS", "--help"}},
   };
   for (auto const& c : cases) {
      std::string const usage = c.usage;
      for (char const* option : c.options) {
         EXPECT_NE(usage.find("\n  " + std::string(option)), std::string::npos) << option;
      }
      EXPECT_NE(usage.find("Exit status: 0 "), std::string::npos) << usage;
      std::istringstream in(usage);
      for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 99u) << line;
   }
}

}  // namespace
