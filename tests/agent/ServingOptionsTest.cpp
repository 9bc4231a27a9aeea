// Where and to whom `hostwatch publish` and `hostwatch agent` serve: both take --socket (with the
// same default), --mode, --group and --max-connections, with the same ranges and the same
// messages, and both say so in their help.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ToolError.h"
#include "agent/AgentOptions.h"
#include "agent/EnvScope.h"
#include "status/StatusOptions.h"

namespace {

using namespace HostwatchTool;
using AgentTest::EnvScope;
using Args = std::vector<std::string>;

// One subcommand under test, with its parser narrowed to the serving options so that the same
// loops can check both commands.
struct Command {
   char const* name;
   std::function<ServeOptions(Args const&)> parse;
   char const* usage;
};

std::vector<Command> const commands = {
    {"publish", [](Args const& a) { return parsePublishOptions(a).serve; }, publishUsage},
    {"agent",
     [](Args a) {
        // The agent gets its bridge here, on a copy of the arguments, so that the tests can hand
        // both commands the same list.
        a.insert(a.begin(), {"--bridge", "br0"});
        return parseAgentOptions(a).serve;
     },
     agentUsage},
};

TEST(ServingOptions, PublishAndAgentTakeTheSameOptionsWithTheSameDefaults) {
   // The group of the test process itself, so no particular group name has to exist on the
   // machine.
   std::string const gname = ::getgrgid(::getegid())->gr_name;
   for (Command const& c : commands) {
      SCOPED_TRACE(c.name);
      {
         // The only parse without a --socket takes place inside this block, so the path it yields
         // has to come from the variable.
         EnvScope const env("HOSTWATCH_SOCKET", "/tmp/from-env.sock");
         ServeOptions const d = c.parse({});
         EXPECT_EQ(d.socket, "/tmp/from-env.sock");
         EXPECT_EQ(d.mode, 0600u);
         EXPECT_FALSE(d.group);
         EXPECT_EQ(d.maxConnections, 1024u);
      }
      // Mixes the short form, the form with a separate value and the form with an equals sign, so
      // one parse covers all three.
      ServeOptions const o =
          c.parse({"-s", "/s", "--mode", "0660", "--group", gname, "--max-connections=7"});
      EXPECT_EQ(o.socket, "/s");
      EXPECT_EQ(o.mode, 0660u);
      EXPECT_EQ(o.group, ::getegid());
      EXPECT_EQ(o.maxConnections, 7u);
      // A group given as a number is expected back as that number.
      EXPECT_EQ(c.parse({"--socket=/s", "--group=4242", "--mode=7"}).group, 4242u);
      EXPECT_EQ(c.parse({"--socket=/s", "--mode=7"}).mode, 07u);
      for (char const* option :
           {"-s, --socket PATH", "--mode OCTAL", "--group NAME", "--max-connections N"}) {
         // The line break and two spaces tie the match to the start of an indented help line, so a
         // mention inside a sentence does not count.
         EXPECT_NE(std::string(c.usage).find("\n  " + std::string(option)), std::string::npos)
             << option;
      }
      EXPECT_NE(std::string(c.usage).find("default $HOSTWATCH_SOCKET"), std::string::npos);
   }
}

TEST(ServingOptions, PublishAndAgentRefuseTheSameWithTheSameWords) {
   struct Case {
      Args args;
      std::string message;
   };
   // The modes fail for different reasons: 0800 has a digit that is not octal, 1777 is octal but
   // above 0777, and rw is no number. The counts 0 and 1000001 lie just outside the range at
   // either end. The last path is one byte too long, because a Unix socket address on Linux has
   // 108 bytes for the path and its closing zero.
   std::vector<Case> const cases = {
       {{"--mode", "0800"}, "option '--mode' takes an octal mode from 0 to 0777, not '0800'"},
       {{"--mode", "1777"}, "option '--mode' takes an octal mode from 0 to 0777, not '1777'"},
       {{"--mode=rw"}, "option '--mode' takes an octal mode from 0 to 0777, not 'rw'"},
       {{"--group", "no-such-group"},
        "option '--group' takes a group of this system, not 'no-such-group'"},
       {{"--max-connections=0"},
        "option '--max-connections' takes a whole number from 1 to 1000000, not '0'"},
       {{"--max-connections", "1000001"},
        "option '--max-connections' takes a whole number from 1 to 1000000, not '1000001'"},
       {{"--mode=0600", "--mode=0660"}, "option '--mode' may be given once"},
       {{"--socket=/t"}, "option '--socket' may be given once"},
       {{"--socket", std::string(108, 'x')},
        "option '--socket' takes a path of at most 107 bytes, not 108"},
   };
   for (Command const& c : commands) {
      for (Case const& k : cases) {
         Args args{"--socket=/s"};
         // Only the separate form matches here, which is the case of the long path; it must be the
         // only socket given, or it could be refused as a repeat. The case "--socket=/t" does not
         // match and keeps the first socket, which makes it the second one.
         if (k.args[0] == "--socket") args.clear();
         args.insert(args.end(), k.args.begin(), k.args.end());
         try {
            c.parse(args);
            // Reached only when the parser threw nothing.
            ADD_FAILURE() << c.name << " accepted: " << k.message;
         } catch (UsageError const& e) {
            // Compared by content, since one side is a std::string.
            EXPECT_EQ(e.what(), k.message) << c.name;
         }
      }
   }
}

}  // namespace
