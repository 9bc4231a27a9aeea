// `hostwatch demo`, the command's main job: a publisher and a mirror that must agree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "status/StatusView.h"
#include "status/TreeText.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"

using namespace ToolTest;

namespace {

// The test builds the expected tree itself with simulated(), from the same interfaces, fids, seed
// and number of changes as the command line. The two agree only while those arguments and the
// fixed start time match, so change them together.
TEST(Demo, SucceedsOnceTheMirrorIsThePublishersTreeAndLeavesNothingBehind) {
   SocketDir tmp;
   // TMPDIR points demo at a directory the test owns, so anything left behind can be seen there.
   std::string const dir = tmp.path("");
   ToolProcess demo({"demo", "--changes", "300", "--seed", "4", "--interfaces", "3", "--fids", "2",
                     "--start-time", fixedStart},
                    {"TMPDIR=" + dir});
   ToolRun const run = demo.finish(30);
   ASSERT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0) << run.err;
   EXPECT_EQ(run.err, "");
   auto const tree = simulated({3, 2, 10, 4}, 300);
   // The expected text stops just before the elapsed time, which differs from run to run; only the
   // words after that number are checked, below.
   std::string const end = "\n" + HostwatchTool::renderTreeText(*tree) +
                           "\nThe mirror's copy is the publisher's tree, byte for byte (" +
                           std::to_string(HostwatchTool::interfacesInOrder(*tree).size()) +
                           " interfaces, " +
                           std::to_string(HostwatchTool::fidsInOrder(*tree).size()) +
                           " fids, version " + std::to_string(tree->version()) + ", " +
                           std::to_string(HostwatchTool::eventCount(*tree)) + " events), ";
   EXPECT_NE(run.out.find(end), std::string::npos) << run.out;
   EXPECT_TRUE(run.out.ends_with(" s after the start.\n")) << run.out;
   // The publisher's directory and socket are gone.
   EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The processes with parent `parent`, and whether each is the publisher.
struct Child {
   pid_t pid;
   bool publisher;
};
// Reads /proc, where each process has a directory named by its number. A process may end between
// the listing and the reading; its stat then reads as empty and it is skipped.
std::vector<Child> childrenOf(pid_t parent) {
   std::vector<Child> out;
   for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
      std::string const name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
      // are counted from the last one: "12 (a) b) S 7" leaves " S 7", state S and parent 7.
      auto const close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 1));
      char state;
      pid_t ppid;
      if (!(rest >> state >> ppid) || ppid != parent) continue;
      std::ifstream cmd(entry.path() / "cmdline");
      std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
      // Arguments in cmdline are separated by null bytes, so the nulls on both sides match
      // "publish" only as a whole argument. The length 9 is explicit because the literal begins
      // with a null.
      out.push_back({static_cast<pid_t>(std::stol(name)),
                     line.find(std::string("\0publish\0", 9)) != std::string::npos});
   }
   return out;
}

// Gone, or a zombie that nobody has reaped yet: either way it runs no more.
bool running(pid_t pid) {
   std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
   std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
   auto const close = text.rfind(')');
   return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Polls every 20 ms. The condition is tested before the deadline, so it is tried at least once.
bool within(double seconds, std::function<bool()> const& done) {
   auto const deadline = deadlineAfter(seconds);
   while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   return true;
}

// kill -9 of demo, while its publisher works: the publisher dies with it and its directory
// goes, so nothing is left.
TEST(Demo, KilledOutrightItLeavesNeitherThePublisherNorItsDirectory) {
   SocketDir tmp;
   std::string const dir = tmp.path("");
   // So many changes and so long a timeout that demo is still at work when it is killed.
   ToolProcess demo({"demo", "--changes", "1000000000", "--timeout", "3600"}, {"TMPDIR=" + dir});
   std::vector<Child> children;
   // The list from the last poll is kept for use after the kill, when orphans have a new parent
   // and can no longer be found through demo's pid.
   ASSERT_TRUE(within(30, [&] {
      children = childrenOf(demo.pid());
      return std::any_of(children.begin(), children.end(),
                         [](Child const& c) { return c.publisher; });
   })) << "no publisher started";
   // Shows there was something to remove; otherwise the empty directory at the end would prove
   // nothing.
   ASSERT_FALSE(std::filesystem::is_empty(dir));
   // SIGKILL cannot be caught, so demo has no chance to clean up and other processes must do it.
   // That takes a while after its death, hence the waiting below.
   demo.signal(SIGKILL);
   ToolRun const run = demo.finish();
   EXPECT_FALSE(run.exited);
   for (Child const& c : children) {
      EXPECT_TRUE(within(30, [&] { return !running(c.pid); }))
          << (c.publisher ? "the publisher " : "a helper ") << c.pid << " still runs";
   }
   EXPECT_TRUE(within(30, [&] { return std::filesystem::is_empty(dir); }))
       << std::filesystem::directory_iterator(dir)->path();
}

// Standard output stays empty, so the failure comes before demo has printed anything.
TEST(Demo, ATemporaryDirectoryItCannotMakeIsExitStatus1) {
   ToolProcess demo({"demo"}, {"TMPDIR=/nonexistent"});
   ToolRun const run = demo.finish(30);
   EXPECT_EQ(run.status, 1);
   EXPECT_EQ(run.out, "");
   EXPECT_EQ(run.err,
             "hostwatch demo: cannot make a directory in /nonexistent: No such file or directory "
             "(TMPDIR names where it goes)\n");
}

}  // namespace
