// The command lines of publish, show, mirror and demo: defaults, every option in either form, help,
// and the bad command lines, each refused with a message that says what the option takes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdlib>

#include "SocketPath.h"
#include "ToolError.h"
#include "status/StatusOptions.h"

using namespace HostwatchTool;

namespace {

using Args = std::vector<std::string>;

// Parses once with only the socket given, to read the defaults, then once with values that differ
// from them, mixing `--name=value` and `--name value`. The values 1024, 4094, 2^64-1 and
// 1000000000 are the largest their options take; the test of bad command lines refuses one more of
// each.
TEST(StatusOptions, PublishHasDefaultsAndTakesEveryOptionInEitherForm) {
   PublishOptions const d = parsePublishOptions({"--socket", "/tmp/s"});
   EXPECT_EQ(d.serve.socket, "/tmp/s");
   EXPECT_EQ(d.simulation.interfaces, 8u);
   EXPECT_EQ(d.simulation.fids, 4u);
   // The rate lands in two fields. They agree at 10 and at 0.25, and part at 0, as the switch that
   // stands still shows below.
   EXPECT_EQ(d.rate, 10);
   EXPECT_EQ(d.simulation.rate, 10);
   EXPECT_EQ(d.simulation.seed, 1u);
   EXPECT_EQ(d.changes, 0u);
   EXPECT_FALSE(d.print);
   EXPECT_FALSE(d.help);

   PublishOptions const o = parsePublishOptions({"--print", "--interfaces=1024", "--fids", "4094",
                                                 "--rate", "0.25", "--seed", "18446744073709551615",
                                                 "--changes=1000000000", "--socket=/run/hw.sock"});
   EXPECT_EQ(o.serve.socket, "/run/hw.sock");
   EXPECT_EQ(o.simulation.interfaces, 1024u);
   EXPECT_EQ(o.simulation.fids, 4094u);
   // 0.25 has an exact binary form, so comparing the doubles for equality holds.
   EXPECT_EQ(o.rate, 0.25);
   EXPECT_EQ(o.simulation.rate, 0.25);
   // This is 2^64-1. Parsing the seed as a signed number or through a double could not give back
   // this exact value.
   EXPECT_EQ(o.simulation.seed, 18446744073709551615ull);
   EXPECT_EQ(o.changes, 1000000000u);
   EXPECT_TRUE(o.print);

   // A switch that stands still: no events while serving, the default pace for the first ones.
   PublishOptions const still = parsePublishOptions({"--socket=/a", "--rate", "0"});
   EXPECT_EQ(still.rate, 0);
   EXPECT_EQ(still.simulation.rate, 10);

   ShowOptions const s = parseShowOptions({"--json", "--socket", "/tmp/s", "--timeout=0.5"});
   EXPECT_EQ(s.publisher.socket, "/tmp/s");
   EXPECT_TRUE(s.json);
   EXPECT_EQ(s.timeout, 0.5);
   ShowOptions const plain = parseShowOptions({"--socket=/tmp/s"});
   EXPECT_FALSE(plain.json);
   EXPECT_EQ(plain.timeout, 10);
   EXPECT_EQ(parseMirrorOptions({"--socket", "/tmp/s"}).publisher.socket, "/tmp/s");
   // A short option also takes its value in the same word: `-s/tmp/m` means the same as `-s
   // /tmp/m`.
   EXPECT_EQ(parseMirrorOptions({"-s/tmp/m"}).publisher.socket, "/tmp/m");
   EXPECT_EQ(parseShowOptions({"-s", "/tmp/x", "-j"}).json, true);
   // The start time is empty unless given, so a caller can tell no --start-time from a time of 0.
   // When given it is held in whole microseconds: 1700000000.25 seconds becomes 1700000000250000.
   EXPECT_FALSE(d.startTime);
   EXPECT_EQ(parsePublishOptions({"--socket=/a", "--start-time", "1700000000.25"}).startTime,
             1700000000250000u);

   DemoOptions const demo = parseDemoOptions({});
   EXPECT_EQ(demo.simulation.interfaces, 8u);
   EXPECT_EQ(demo.simulation.fids, 4u);
   EXPECT_EQ(demo.simulation.seed, 1u);
   // The demo makes 1000 changes unless told otherwise, where publish makes 0.
   EXPECT_EQ(demo.changes, 1000u);
   EXPECT_EQ(demo.timeout, 30);
   DemoOptions const d2 = parseDemoOptions(
       {"--interfaces=3", "--fids", "2", "--seed", "9", "--changes=0", "--timeout", "5"});
   EXPECT_EQ(d2.simulation.interfaces, 3u);
   EXPECT_EQ(d2.simulation.fids, 2u);
   EXPECT_EQ(d2.simulation.seed, 9u);
   // A given 0 must replace the default of 1000 and not be read as an option left out.
   EXPECT_EQ(d2.changes, 0u);
   EXPECT_EQ(d2.timeout, 5);
}

// --intf and --fid may be repeated and choose the children; --children-only, --compact and
// --utc are flags of their own.
TEST(StatusOptions, ShowAndMirrorChooseChildrenAndTimeZone) {
   // The two kinds of filter are interleaved here, and each list must keep its own values in the
   // order given: 7 before 0, not sorted. The name with a space stays whole because the arguments
   // arrive already split into words. Fid 0 is valid as a filter, though --fids, which is a count,
   // starts at 1.
   ShowOptions const s =
       parseShowOptions({"-s", "/a", "--intf", "Ethernet1", "--fid=7", "--intf=Port-Channel 3",
                         "--fid", "0", "--children-only", "--json", "--compact", "--utc"});
   EXPECT_EQ(s.selection.interfaces, (std::vector<std::string>{"Ethernet1", "Port-Channel 3"}));
   EXPECT_EQ(s.selection.fids, (std::vector<Zel::U16>{7, 0}));
   EXPECT_TRUE(s.selection.childrenOnly);
   EXPECT_TRUE(s.compact);
   EXPECT_EQ(s.zone, TimeZone::utc);
   ShowOptions const plain = parseShowOptions({"-s", "/a"});
   // With no --intf and no --fid nothing is filtered out, and the root is shown along with the
   // children.
   EXPECT_FALSE(plain.selection.filtered());
   EXPECT_TRUE(plain.selection.showsRoot());
   EXPECT_EQ(plain.zone, TimeZone::local);
   MirrorOptions const m = parseMirrorOptions({"-s", "/a", "--fid", "3", "--utc"});
   EXPECT_EQ(m.selection.fids, (std::vector<Zel::U16>{3}));
   EXPECT_TRUE(m.selection.interfaces.empty());
   EXPECT_EQ(m.zone, TimeZone::utc);
   // The ISO time is the same instant as 1700000000 seconds since 1970, so both ways of writing a
   // start time end in the same microseconds.
   EXPECT_EQ(parseDemoOptions({"--utc", "--start-time=2023-11-14T22:13:20Z"}).startTime,
             1700000000000000u);
}

// Where the socket is without --socket: HOSTWATCH_SOCKET, else root's fixed path, else the
// user's runtime directory; a user without one has none and must say --socket.
TEST(StatusOptions, TheDefaultSocketDependsOnTheEnvironmentAndTheUser) {
   // A null pointer stands for a variable that is not set, as getenv reports it. Passing both
   // variables and the user in as arguments lets the table cover root and other users whoever runs
   // the test.
   struct Case {
      char const* hostwatchSocket;
      char const* runtimeDir;
      bool root;
      std::string path;
   };
   // The rows pin the order of precedence: HOSTWATCH_SOCKET wins even for root, and root's fixed
   // path wins over a runtime directory such as /run/user/0. A trailing slash on the directory is
   // not doubled, and a relative directory gives no default.
   Case const cases[] = {
       {"/tmp/my.sock", "/run/user/1000", false, "/tmp/my.sock"},
       {"/tmp/my.sock", nullptr, true, "/tmp/my.sock"},
       {"", "/run/user/1000", false, "/run/user/1000/hostwatch.sock"},
       {nullptr, "/run/user/1000/", false, "/run/user/1000/hostwatch.sock"},
       {nullptr, "/run/user/0", true, "/run/hostwatch/hostwatch.sock"},
       {nullptr, nullptr, true, "/run/hostwatch/hostwatch.sock"},
       {nullptr, "relative/dir", false, ""},
       {nullptr, nullptr, false, ""},
   };
   for (Case const& c : cases) {
      // The label shows "-" for a null, since streaming a null character pointer is undefined
      // behaviour.
      EXPECT_EQ(defaultSocket(c.hostwatchSocket, c.runtimeDir, c.root).path, c.path)
          << (c.hostwatchSocket ? c.hostwatchSocket : "-") << " "
          << (c.runtimeDir ? c.runtimeDir : "-") << " " << c.root;
   }
   ::setenv("HOSTWATCH_SOCKET", "/tmp/from-env.sock", 1);
   // From here on the parsers read the real environment of this process. The variable is removed
   // again after these two checks, which the case with no socket below depends on.
   EXPECT_EQ(parseMirrorOptions({}).publisher.socket, "/tmp/from-env.sock");
   // An explicit --socket wins over the environment.
   EXPECT_EQ(parseShowOptions({"--socket", "/tmp/given"}).publisher.socket, "/tmp/given");
   ::unsetenv("HOSTWATCH_SOCKET");
   // Root has a fixed default path and would get no error, so this part runs only for other users.
   if (::geteuid() != 0) {
      ::unsetenv("XDG_RUNTIME_DIR");
      try {
         parsePublishOptions({});
         ADD_FAILURE() << "a publisher with no socket at all was accepted";
      } catch (UsageError const& e) {
         // The message names both variables, so both must be unset by now for it to be true.
         EXPECT_EQ(std::string(e.what()),
                   "missing option '--socket PATH', the Unix socket to serve on (there is no "
                   "default: neither HOSTWATCH_SOCKET nor XDG_RUNTIME_DIR is set)");
      }
   }
}

// Builds one table of command lines with the exact message each must give, adds the longer
// families of bad values in loops, and runs them all through the loop at the end. A new case needs
// only a new row.
TEST(StatusOptions, BadCommandLinesAreRefusedWithWhatTheOptionTakes) {
   using Parse = std::function<void(Args const&)>;
   // The parsers return different option types. Each lambda drops the result, so that all four fit
   // the one signature the table needs.
   Parse const publish = [](Args const& a) { parsePublishOptions(a); };
   Parse const show = [](Args const& a) { parseShowOptions(a); };
   Parse const mirror = [](Args const& a) { parseMirrorOptions(a); };
   Parse const demo = [](Args const& a) { parseDemoOptions(a); };
   // A Unix socket address on Linux has 108 bytes for the path, the closing null included, so 107
   // is the longest path and this one is a byte too long.
   std::string const longPath(108, 'x');
   struct Case {
      // Points at one of the four locals above, which must outlive the table.
      Parse const* parse;
      Args args;
      std::string message;
   };
   // Several rows sit one step outside a limit: 0 and 1025 for 1 to 1024, 4095 for the fids, 65
   // bytes for a name. The seed 18446744073709551616 is 2^64 and must be refused, not wrapped
   // round to 0. "8x" and "+3" show that the whole text has to be digits. Other rows give a
   // command an option that only another command has, which counts as unknown.
   std::vector<Case> cases = {
       {&publish, {"--socket"}, "option '--socket' needs an argument"},
       {&show, {"-s"}, "option '-s' needs an argument"},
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
       {&mirror, {"--socket=/a", "-j"}, "unknown option '-j'"},
       {&show, {"--socket=/a", "--compact"}, "option '--compact' goes with '--json'"},
       {&show, {"--socket=/a", "--utc", "--utc"}, "option '--utc' may be given once"},
       {&show,
        {"--socket=/a", "--fid", "65536"},
        "option '--fid' takes a whole number from 0 to 65535, not '65536'"},
       {&mirror,
        {"--socket=/a", "--fid=x"},
        "option '--fid' takes a whole number from 0 to 65535, not 'x'"},
       {&mirror,
        {"--socket=/a", "--intf", std::string(65, 'e')},
        "option '--intf' takes an interface name of at most 64 bytes, not 65"},
       {&publish, {"--socket=/a", "--intf=Ethernet1"}, "unknown option '--intf'"},
       {&demo, {"--children-only"}, "unknown option '--children-only'"},
       {&show, {"--socket=/a", "extra"}, "unexpected argument 'extra'"},
       {&demo, {"--socket=/a"}, "unknown option '--socket'"},
       {&demo, {"--rate=5"}, "unknown option '--rate'"},
       {&demo,
        {"--interfaces", "0"},
        "option '--interfaces' takes a whole number from 1 to 1024, not '0'"},
       {&demo, {"--changes=1", "--changes=2"}, "option '--changes' may be given once"},
   };
   // 1000000.5 is just over the limit and 1e7 is ten times it. "nan" compares false with both
   // bounds, so asking whether it is below 0 or above 1000000 would not catch it. " 3" has a
   // leading space, which the strtod family would skip without complaint.
   for (std::string rate :
        {"-1", "-0.5", "1e7", "1000000.5", "nan", "inf", "fast", "1.5.2", " 3"}) {
      cases.push_back({&publish,
                       {"--socket=/a", "--rate=" + rate},
                       "option '--rate' takes a number of events per second from 0 to 1000000, "
                       "not '" +
                           rate + "'"});
   }
   // The first ISO time is one second before 1970, and the year 10000 is one past the last. The
   // others have a day February lacks, an hour of 24, no minutes, an offset of 25 hours, and seven
   // decimals where microseconds have six.
   for (std::string time :
        {"yesterday", "-1", "1e3", "1969-12-31T23:59:59Z", "2024-02-30T00:00:00Z",
         "2024-03-05T24:00:00Z", "2024-03-05T14", "10000-01-01T00:00:00Z",
         "2024-03-05T14:03:07+2500", "2024-03-05T14:03:07.1234567Z"}) {
      std::string const message =
          "option '--start-time' takes seconds since 1970 or an ISO 8601 time "
          "(2024-03-05T14:03:07Z) from 1970 to 9999, not '" +
          time + "'";
      cases.push_back({&publish, {"--socket=/a", "--start-time=" + time}, message});
      // The demo row has no --socket, because the demo does not know that option and would
      // complain about it instead.
      cases.push_back({&demo, {"--start-time=" + time}, message});
   }
   // The range leaves out 0 itself but includes 3600, so 0 and 3600.5 are both refused.
   for (std::string timeout : {"0", "-1", "3600.5", "nan", "soon"}) {
      std::string const message =
          "option '--timeout' takes a number of seconds above 0 and at most 3600, not '" + timeout +
          "'";
      cases.push_back({&show, {"--socket=/a", "--timeout=" + timeout}, message});
      cases.push_back({&demo, {"--timeout=" + timeout}, message});
   }
   for (auto const& c : cases) {
      // All cases fail at the same source line, so the joined arguments are what tells them apart
      // in a report.
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      try {
         (*c.parse)(c.args);
         // Reached only if the parser returns without throwing.
         ADD_FAILURE() << label << "was accepted";
      } catch (UsageError const& e) {
         // what() gives a character pointer, but the other side is a std::string, so the texts are
         // compared and not the addresses.
         EXPECT_EQ(e.what(), c.message) << label;
      }
   }
}

// Checks that --help lifts the need for the other options, then searches each usage text for the
// start of every option line in its table row.
TEST(StatusOptions, HelpWinsAndEachHelpTellsEveryOptionAndTheExitStatus) {
   EXPECT_TRUE(parsePublishOptions({"--help"}).help);
   EXPECT_TRUE(parsePublishOptions({"--interfaces", "3", "--help"}).help);
   EXPECT_TRUE(parseShowOptions({"--help"}).help);
   EXPECT_TRUE(parseMirrorOptions({"--help"}).help);
   EXPECT_TRUE(parseDemoOptions({"--help"}).help);
   // Asking for help does not excuse an unknown option, even one that comes after --help: the rest
   // of the line is still checked.
   EXPECT_THROW(parsePublishOptions({"--help", "--bogus"}), UsageError);

   struct Case {
      char const* usage;
      std::vector<char const*> options;
   };
   Case const cases[] = {
       {publishUsage,
        {"-s, --socket PATH", "--interfaces N", "--fids N", "--rate EVENTS_PER_S", "--seed S",
         "--changes K", "--start-time TIME", "--print", "--listen HOST:PORT", "--tls-cert FILE",
         "--tls-key FILE", "--tls-ca FILE", "--tls-writer SUBJECT", "--insecure",
         "--insecure-anywhere", "-h, --help"}},
       {showUsage,
        {"-s, --socket PATH", "-j, --json", "--compact", "--timeout SECONDS", "--intf NAME",
         "--fid N", "--children-only", "--utc", "--connect HOST:PORT", "--tls-cert FILE",
         "--tls-key FILE", "--tls-ca FILE", "--insecure", "--insecure-anywhere", "-h, --help"}},
       {mirrorUsage,
        {"-s, --socket PATH", "--connect HOST:PORT", "--tls-ca FILE", "--intf NAME", "--fid N", "--children-only", "--utc", "-h, --help"}},
       {demoUsage,
        {"--interfaces N", "--fids N", "--seed S", "--changes K", "--start-time TIME",
         "--timeout SECONDS", "--utc", "-h, --help"}},
   };
   for (auto const& c : cases) {
      std::string const usage = c.usage;
      for (char const* option : c.options) {
         // The newline and two spaces tie the match to the start of a line, so an option merely
         // mentioned in the description of another does not count.
         EXPECT_NE(usage.find("\n  " + std::string(option)), std::string::npos) << option;
      }
      EXPECT_NE(usage.find("Exit status: 0 "), std::string::npos) << usage;
      std::istringstream in(usage);
      // getline drops the newline, so 99 is the width of the visible text, counted in bytes.
      for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 99u) << line;
   }
}

}  // namespace
