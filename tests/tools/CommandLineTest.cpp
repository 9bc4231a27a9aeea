// The command line of `hostwatch`: help, and every kind of bad command line, each of which must
// end with one line on standard error, nothing on standard output and its documented status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

// Status 2 means the command line itself is wrong; status 1 means it was understood but could not
// be carried out.
constexpr int failure = 1, usage = 2;

// Runs the tool once for each row, as a process of its own, and holds every row to the same form
// of report. The exit status tells the two kinds of row apart: a library that cannot be loaded is
// a failure, while the same library with a bad option beside it is a usage error.
TEST(CommandLine, BadCommandLinesGiveOneLineAndTheirExitStatus) {
   std::string const shop = SHOP_LIBRARY;
   struct Case {
      std::vector<std::string> args;
      int status;
      // Where the row's text stops short, as after "cannot load '...': ", the rest is the system's
      // or the loader's own wording, which may differ between machines.
      std::string message;  // the whole first part of the line, up to any explanation
   };
   // Some rows are there for a boundary. An option in the place of an argument is not swallowed:
   // "--library --json" is a missing argument, not a library named --json. An empty argument after
   // "=" is told apart from a missing one. The socket path of 108 bytes is the shortest that is
   // too long, since a Unix socket address on Linux has room for 107 bytes and the closing null.
   Case const cases[] = {
       {{}, usage, "hostwatch: missing command (try 'hostwatch --help')"},
       {{"frobnicate"}, usage, "hostwatch: unknown command 'frobnicate' (try 'hostwatch --help')"},
       {{"--verbose", "types"}, usage, "hostwatch: unknown option '--verbose'"},
       {{"types", "--bogus"},
        usage,
        "hostwatch types: unknown option '--bogus' (try 'hostwatch types --help')"},
       {{"types", "--library"}, usage, "hostwatch types: option '--library' needs an argument"},
       {{"types", "--library", "--json"},
        usage,
        "hostwatch types: option '--library' needs an argument"},
       {{"types", "--library="},
        usage,
        "hostwatch types: option '--library' needs a non-empty argument"},
       {{"types", "--type"}, usage, "hostwatch types: option '--type' needs an argument"},
       {{"types", "--json", "--namespace"},
        usage,
        "hostwatch types: option '--namespace' needs an argument"},
       {{"types", "--json=yes"}, usage, "hostwatch types: option '--json' takes no argument"},
       {{"types", "Shop"}, usage, "hostwatch types: unexpected argument 'Shop'"},
       {{"types", "-x"}, usage, "hostwatch types: unknown option '-x'"},
       {{"types", "-jx"}, usage, "hostwatch types: unknown option '-jx'"},
       {{"types", "-"}, usage, "hostwatch types: unexpected argument '-'"},
       {{"types", "--"}, usage, "hostwatch types: unexpected argument '--'"},
       // A bad option is found before any library is loaded.
       {{"types", "--library", "/nonexistent/libNothing.so", "--bogus"},
        usage,
        "hostwatch types: unknown option '--bogus'"},
       {{"types", "--library", "/nonexistent/libNothing.so"},
        failure,
        "hostwatch types: cannot load '/nonexistent/libNothing.so': "},
       {{"types", "--library", shop, "--library", "/nonexistent/libNothing.so"},
        failure,
        "hostwatch types: cannot load '/nonexistent/libNothing.so': "},
       // This test's own source: a file, but no library.
       {{"types", "--library", __FILE__},
        failure,
        std::string("hostwatch types: cannot load '") + __FILE__ + "': "},
       // Refused at load rather than failing when first used.
       {{"types", "--library", UNRESOLVED_LIBRARY},
        failure,
        std::string("hostwatch types: cannot load '") + UNRESOLVED_LIBRARY + "': "},
       {{"types", "--library", shop, "--type", "Shop::Nothing"},
        failure,
        "hostwatch types: unknown type 'Shop::Nothing'"},
       {{"types", "--library", shop, "--json", "--namespace", "Nowhere"},
        failure,
        "hostwatch types: unknown namespace 'Nowhere'"},
       {{"types", "--library", shop, "--library", GARDEN_LIBRARY, "--namespace", "Garden", "--type",
         "Shop::Item"},
        failure,
        "hostwatch types: type 'Shop::Item' is not in namespace 'Garden'"},
       // The status subcommands, which run in a program of their own, report alike.
       {{"publish", "--socket", std::string(108, 'x')},
        usage,
        "hostwatch publish: option '--socket' takes a path of at most 107 bytes, not 108 (try "
        "'hostwatch publish --help')"},
       {{"show", "-s"}, usage, "hostwatch show: option '-s' needs an argument"},
       {{"help", "frobnicate"}, usage, "hostwatch help: unknown command 'frobnicate'"},
       {{"help", "show", "mirror"}, usage, "hostwatch help: unexpected argument 'mirror'"},
       {{"show", "--socket=/tmp/s", "--timeout", "soon"},
        usage,
        "hostwatch show: option '--timeout' takes a number of seconds above 0 and at most 3600, "
        "not 'soon' (try 'hostwatch show --help')"},
       {{"mirror", "--socket"}, usage, "hostwatch mirror: option '--socket' needs an argument"},
       {{"demo", "now"}, usage, "hostwatch demo: unexpected argument 'now'"},
       {{"show", "--socket", "/nonexistent/s"},
        failure,
        "hostwatch show: cannot connect to /nonexistent/s: No such file or directory"},
   };
   for (auto const& c : cases) {
      // Names the row in every failure message, since all rows share the same assertions.
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      ToolRun const run = runTool(c.args);
      // Has to come first: for a process ended by a signal, status is the signal's number and not
      // an exit status. It is an ASSERT, so a crash ends the whole test and later rows are not
      // run.
      ASSERT_TRUE(run.exited) << label << "ended by signal " << run.status;
      EXPECT_EQ(run.status, c.status) << label;
      EXPECT_EQ(run.out, "") << label;
      auto const lines = linesOf(run.err);
      // Asserted rather than expected, because lines[0] is read next.
      ASSERT_EQ(lines.size(), 1u) << label << run.err;
      // The message is compared as a prefix, so what follows it in the line is not checked here.
      EXPECT_EQ(lines[0].substr(0, c.message.size()), c.message) << label;
      EXPECT_EQ(run.err.back(), '\n') << label;
   }
}

// The table above stops at the colon after the library's path; this looks at what comes after it.
// The missing file must be reported as such, and the unresolved library must name the symbol that
// could not be found, without which a user could not tell what to link.
TEST(CommandLine, TheLoadersReasonIsInTheMessage) {
   ToolRun const missing = runTool({"types", "--library", "/nonexistent/libNothing.so"});
   EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
   ToolRun const unresolved = runTool({"types", "--library", UNRESOLVED_LIBRARY});
   EXPECT_NE(unresolved.err.find("hostwatchTestSymbolThatNobodyDefines"), std::string::npos)
       << unresolved.err;
}

TEST(CommandLine, HelpGoesToStandardOutputAndSucceeds) {
   ToolRun const top = runTool({"--help"});
   EXPECT_EQ(top.status, 0);
   EXPECT_EQ(top.err, "");
   for (char const* command : {"types", "publish", "show", "mirror", "demo"}) {
      // The pattern wants the command at the start of a line, after two spaces and with a space
      // behind it, so a mention in running text does not count as being listed.
      EXPECT_NE(top.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
   }

   // Help wins over everything else given, and loads nothing.
   ToolRun const types = runTool({"types", "--library", "/nonexistent/libNothing.so", "--help"});
   // The same library without --help is a failure with status 1 in the table above, so status 0
   // here shows that no load was attempted.
   EXPECT_EQ(types.status, 0);
   EXPECT_EQ(types.err, "");
   for (char const* option : {"--library PATH", "--namespace NAME", "--type FULLNAME", "--json",
                              "--help", "Exit status"}) {
      EXPECT_NE(types.out.find(option), std::string::npos) << option;
   }
   // And over what would fail or run for long, for the status subcommands too.
   for (std::string const command : {"publish", "show", "mirror", "demo"}) {
      // Each command gets an option it knows, so that only --help can explain the result. demo is
      // given a number of changes; the others get a socket that nothing listens on, which would
      // make show fail with status 1.
      std::string const other = command == "demo" ? "--changes=1" : "--socket=/nonexistent/s";
      ToolRun const run = runTool({command, other, "--help"});
      EXPECT_EQ(run.status, 0) << command << run.err;
      EXPECT_EQ(run.err, "");
      // The space after the command makes the whole name match, not just the beginning of a longer
      // one.
      EXPECT_TRUE(run.out.starts_with("usage: hostwatch " + command + " ")) << run.out;
   }
}

// Three spellings of one request: options first or last, the argument after a space or after "=",
// and -j for --json. The outputs are compared with each other and not with a fixed text, so a
// change in the JSON does not touch this test.
TEST(CommandLine, OptionsMayComeInAnyOrderAndEitherForm) {
   std::string const shop = SHOP_LIBRARY;
   ToolRun const a = runTool({"types", "--json", "--library", shop, "--type", "Shop::Item"});
   ToolRun const b = runTool({"types", "--type=Shop::Item", "--library=" + shop, "--json"});
   ToolRun const c = runTool({"types", "-j", "--library", shop, "--type", "Shop::Item"});
   // Without this the comparisons could pass for the wrong reason: three runs that all failed
   // would have equal, empty output.
   ASSERT_EQ(a.status, 0) << a.err;
   EXPECT_EQ(a.out, b.out);
   EXPECT_EQ(a.out, c.out);
}

// What people type first: -h, help COMMAND, --version, and the short forms of the options
// most commands have.
TEST(CommandLine, HelpVersionAndShortFormsWorkAsUsersExpect) {
   ToolRun const top = runTool({"--help"});
   // The long form is the reference; the other two must print exactly the same text.
   EXPECT_EQ(runTool({"-h"}).out, top.out);
   EXPECT_EQ(runTool({"help"}).out, top.out);
   EXPECT_NE(top.out.find("hostwatch help COMMAND"), std::string::npos) << top.out;

   ToolRun const version = runTool({"--version"});
   EXPECT_EQ(version.status, 0);
   // The literals are joined at compile time, so HOSTWATCH_VERSION has to be defined as a quoted
   // string. The whole output is compared, so nothing may follow the version but the newline.
   EXPECT_EQ(version.out, "hostwatch " HOSTWATCH_VERSION "\n");
   EXPECT_EQ(version.err, "");

   for (std::string const command : {"types", "publish", "show", "mirror", "demo"}) {
      ToolRun const help = runTool({"help", command});
      EXPECT_EQ(help.status, 0) << command << help.err;
      EXPECT_EQ(help.err, "") << command;
      EXPECT_TRUE(help.out.starts_with("usage: hostwatch " + command + " ")) << help.out;
      // Both ways of asking for a command's help must give the same text, so checking the usage
      // line of one covers the other.
      EXPECT_EQ(runTool({command, "-h"}).out, help.out) << command;
   }
   // The argument is joined to the short option with no space. Status 1 and the path in the
   // message show that it was split correctly and that only the connection failed; a parsing error
   // would have given 2.
   ToolRun const shortSocket = runTool({"show", "-s/nonexistent/s"});
   EXPECT_EQ(shortSocket.status, 1);
   EXPECT_TRUE(shortSocket.err.starts_with("hostwatch show: cannot connect to /nonexistent/s: "))
       << shortSocket.err;
}

// Without --socket, the socket comes from HOSTWATCH_SOCKET (SocketPath.h has the rest, which
// depends on the user); what is wrong with it is said as such.
TEST(CommandLine, TheSocketMayComeFromTheEnvironment) {
   // No --socket is given, so the path in the message can only have come from the variable.
   ToolRun const fromEnvironment =
       ToolProcess({"show"}, {"HOSTWATCH_SOCKET=/nonexistent/env.sock"}).finish();
   EXPECT_EQ(fromEnvironment.status, 1);
   EXPECT_TRUE(fromEnvironment.err.starts_with(
       "hostwatch show: cannot connect to /nonexistent/env.sock: No such file or directory"))
       << fromEnvironment.err;
   ToolRun const tooLong =
       ToolProcess({"mirror"}, {"HOSTWATCH_SOCKET=/" + std::string(120, 'x')}).finish();
   // The slash and 120 letters make 121 bytes, over the limit of 107. This is a usage error, found
   // without trying to connect.
   EXPECT_EQ(tooLong.status, 2);
   // The message names the variable and not --socket, an option the user never typed. Here the
   // whole output is compared, newline included.
   EXPECT_EQ(tooLong.err,
             "hostwatch mirror: the socket from HOSTWATCH_SOCKET must be a path of at most 107 "
             "bytes, not 121 (try 'hostwatch mirror --help')\n");
}

}  // namespace
