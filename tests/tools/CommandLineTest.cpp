// The command line of `hostwatch`: help, and every kind of bad command line, each of which must
// end with one line on standard error, nothing on standard output and its documented status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

constexpr int failure = 1, usage = 2;

TEST(CommandLine, BadCommandLinesGiveOneLineAndTheirExitStatus) {
   std::string const shop = SHOP_LIBRARY;
   struct Case {
      std::vector<std::string> args;
      int status;
      std::string message;  // the whole first part of the line, up to any explanation
   };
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
       {{"types", "-j"}, usage, "hostwatch types: unexpected argument '-j'"},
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
       {{"publish"},
        usage,
        "hostwatch publish: missing option '--socket PATH', the Unix socket to serve on (try "
        "'hostwatch publish --help')"},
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
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      ToolRun const run = runTool(c.args);
      ASSERT_TRUE(run.exited) << label << "ended by signal " << run.status;
      EXPECT_EQ(run.status, c.status) << label;
      EXPECT_EQ(run.out, "") << label;
      auto const lines = linesOf(run.err);
      ASSERT_EQ(lines.size(), 1u) << label << run.err;
      EXPECT_EQ(lines[0].substr(0, c.message.size()), c.message) << label;
      EXPECT_EQ(run.err.back(), '\n') << label;
   }
}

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
      EXPECT_NE(top.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
   }

   // Help wins over everything else given, and loads nothing.
   ToolRun const types = runTool({"types", "--library", "/nonexistent/libNothing.so", "--help"});
   EXPECT_EQ(types.status, 0);
   EXPECT_EQ(types.err, "");
   for (char const* option : {"--library PATH", "--namespace NAME", "--type FULLNAME", "--json",
                              "--help", "Exit status"}) {
      EXPECT_NE(types.out.find(option), std::string::npos) << option;
   }
   // And over what would fail or run for long, for the status subcommands too.
   for (std::string const command : {"publish", "show", "mirror", "demo"}) {
      std::string const other = command == "demo" ? "--changes=1" : "--socket=/nonexistent/s";
      ToolRun const run = runTool({command, other, "--help"});
      EXPECT_EQ(run.status, 0) << command << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out.starts_with("usage: hostwatch " + command + " ")) << run.out;
   }
}

TEST(CommandLine, OptionsMayComeInAnyOrderAndEitherForm) {
   std::string const shop = SHOP_LIBRARY;
   ToolRun const a = runTool({"types", "--json", "--library", shop, "--type", "Shop::Item"});
   ToolRun const b = runTool({"types", "--type=Shop::Item", "--library=" + shop, "--json"});
   ASSERT_EQ(a.status, 0) << a.err;
   EXPECT_EQ(a.out, b.out);
}

}  // namespace
