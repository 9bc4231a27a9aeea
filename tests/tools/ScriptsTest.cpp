// The scripts the README gives: `scripts/run` runs the command in the caller's directory, and
// `scripts/test` runs the variants it is given and ends with one count over all of them. Each
// runs here in a copy of the repository's scripts with stand-ins for CMake, CTest, the setup and
// the built command, so that only the script's own logic is under test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

using namespace ToolTest;
namespace fs = std::filesystem;

namespace {

void writeScript(fs::path const& path, std::string const& text) {
   fs::create_directories(path.parent_path());
   std::ofstream(path) << "#!/usr/bin/env bash\n" << text;
   fs::permissions(path, fs::perms::owner_all);
}

// A repository with the real scripts and stand-ins for everything they call.
class FakeRepository {
public:
   FakeRepository() {
      fs::create_directories(root() / "scripts");
      for (char const* script : {"run", "test"}) {
         fs::copy_file(fs::path(HOSTWATCH_SOURCE_DIR) / "scripts" / script,
                       root() / "scripts" / script);
      }
      writeScript(root() / "scripts" / "setup", "exit 0\n");
      // CMake makes the build directory it is given, and fails the builds FAIL_BUILD names.
      writeScript(bin() / "cmake",
                  "prev=\n"
                  "for a in \"$@\"; do\n"
                  "   if [ \"$prev\" = -B ]; then mkdir -p \"$a\"; fi\n"
                  "   if [ \"$prev\" = --build ] && [ \"$a\" = \"build/${FAIL_BUILD:-none}\" ]; "
                  "then exit 1; fi\n"
                  "   prev=$a\n"
                  "done\n");
      // CTest reports the counts that COUNTS_<variant> holds ("passed failed").
      writeScript(bin() / "ctest",
                  "while [ \"$1\" != --test-dir ]; do shift; done\n"
                  "variant=$(basename \"$2\")\n"
                  "eval \"set -- \\$COUNTS_$variant\"\n"
                  "total=$(($1 + $2))\n"
                  "echo \"$(($1 * 100 / total))% tests passed, $2 tests failed out of $total\"\n"
                  "[ \"$2\" -eq 0 ]\n");
      writeScript(root() / "build" / "run" / "tools" / "hostwatch", "pwd\nprintf '%s\\n' \"$@\"\n");
   }
   ~FakeRepository() = default;

   fs::path root() const { return dir_.path("repo"); }
   fs::path bin() const { return dir_.path("bin"); }
   std::string path() const { return "PATH=" + bin().string() + ":" + std::getenv("PATH"); }

   // `script ARGS...` run by bash from directory `cwd`.
   ToolRun run(std::string const& cwd, std::string const& script, std::vector<std::string> args,
               std::vector<std::string> environment = {}) const {
      std::vector<std::string> argv{"/bin/bash", "-c", "cd \"$0\" && exec \"$@\"", cwd,
                                    (root() / "scripts" / script).string()};
      argv.insert(argv.end(), args.begin(), args.end());
      environment.push_back(path());
      return ToolProcess(ToolProcess::Program{argv}, environment).finish(60);
   }

private:
   SocketDir dir_;
};

TEST(Scripts, RunStartsTheCommandInTheCallersDirectory) {
   FakeRepository repo;
   fs::path const caller = repo.root().parent_path() / "caller";
   fs::create_directories(caller);
   ToolRun const run = repo.run(caller.string(), "run", {"publish", "--socket", "./x.sock"});
   EXPECT_EQ(run.status, 0) << run.err;
   EXPECT_EQ(run.out, caller.string() + "\npublish\n--socket\n./x.sock\n");
   EXPECT_EQ(repo.run(caller.string(), "run", {}).out, caller.string() + "\ndemo\n");
}

TEST(Scripts, TestEndsWithOneCountOverTheVariantsItRan) {
   FakeRepository repo;
   std::vector<std::string> const counts = {"COUNTS_plain=20 0", "COUNTS_sanitize=18 2",
                                            "COUNTS_tsan=5 0"};
   auto lastLine = [](std::string const& out) {
      auto const lines = linesOf(out);
      return lines.empty() ? std::string() : lines.back();
   };
   std::string const here = repo.root().string();
   ToolRun const all = repo.run(here, "test", {}, counts);
   EXPECT_EQ(lastLine(all.out), "43 passed, 2 failed") << all.out << all.err;
   EXPECT_EQ(all.status, 1);
   EXPECT_NE(all.out.find("== plain build\n"), std::string::npos);
   EXPECT_NE(all.out.find("== tsan build\n"), std::string::npos) << "a failure stops no variant";

   ToolRun const one = repo.run(here, "test", {"tsan"}, counts);
   EXPECT_EQ(lastLine(one.out), "5 passed, 0 failed") << one.out << one.err;
   EXPECT_EQ(one.status, 0);
   EXPECT_EQ(one.out.find("== plain build"), std::string::npos) << one.out;

   std::vector<std::string> broken = counts;
   broken.push_back("FAIL_BUILD=sanitize");
   ToolRun const unbuilt = repo.run(here, "test", {"plain", "sanitize"}, broken);
   EXPECT_EQ(lastLine(unbuilt.out), "20 passed, 0 failed (not run: sanitize, see above)")
       << unbuilt.out;
   EXPECT_EQ(unbuilt.status, 1);

   ToolRun const bad = repo.run(here, "test", {"asan"}, counts);
   EXPECT_EQ(bad.status, 2);
   EXPECT_EQ(bad.err, "scripts/test: unknown variant 'asan' (plain, sanitize or tsan)\n");
}

}  // namespace
