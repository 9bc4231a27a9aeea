// Who may subscribe to `hostwatch publish`: the socket's mode and group (--mode, --group), how many
// at once (--max-connections), and what a subscriber that may not connect is told. (How publish
// and agent parse these options: tests/agent/ServingOptionsTest.cpp.)
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ToolError.h"
#include "status/StatusOptions.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"
#include "tools/OtherUsers.h"

using namespace ToolTest;

namespace {

// `nobody` when we are root (a mode does not stop root), else this user, whom a socket of mode 0
// keeps out as well.
bool root() { return ::geteuid() == 0; }

// Runs the command as the other user (see root()): its status and standard error.
ToolRun runAsAnotherUser(std::vector<std::string> const& args, std::string const& scratch) {
   pid_t const pid = ::fork();
   if (pid == 0) {
      if (root()) {
         passwd const* nobody = ::getpwnam("nobody");
         if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
             ::setuid(nobody->pw_uid) != 0) {
            ::_exit(99);
         }
      }
      ToolRun const run = runTool(args);
      std::ofstream(scratch) << run.err;
      ::_exit(run.exited ? run.status : 98);
   }
   int status = 0;
   ::waitpid(pid, &status, 0);
   ToolRun run;
   run.exited = WIFEXITED(status);
   run.status = WEXITSTATUS(status);
   std::ifstream in(scratch);
   run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   return run;
}

// A socket directory that the other user may enter and write a report into.
struct OpenDir {
   OpenDir() { ::chmod(dir.path(".").c_str(), 0777); }
   SocketDir dir;
};

TEST(PublishAccess, TheSocketHasTheModeAndGroupAsked) {
   SocketDir dir;
   std::string const socket = dir.path("s");
   gid_t const group = root() ? 65534 : ::getegid();
   auto const publisher =
       startPublisher(socket, {"--rate", "0", "--mode", "0660", "--group", std::to_string(group)});
   ASSERT_TRUE(publisher);
   struct stat st {};
   ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 07777, 0660u);
   EXPECT_EQ(st.st_gid, group);
}

// Refused by the socket's mode, show says whose the socket is and who may connect; a member of
// the group it was given to may.
TEST(PublishAccess, AShowThatMayNotConnectIsToldWhoMay) {
   if (auto const why = whyOthersCannotRun(HOSTWATCH_TOOL); root() && !why.empty()) {
      GTEST_SKIP() << why;
   }
   OpenDir open;
   std::string const socket = open.dir.path("s");
   std::string const report = open.dir.path("report");
   auto const closed = startPublisher(socket, {"--rate", "0", "--mode", root() ? "0600" : "0"});
   ASSERT_TRUE(closed);
   struct stat st {};
   ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
   std::string const owner = ::getpwuid(st.st_uid)->pw_name;
   std::string const group = ::getgrgid(st.st_gid)->gr_name;
   ToolRun const refused = runAsAnotherUser({"show", "--socket", socket}, report);
   EXPECT_EQ(refused.status, 1);
   EXPECT_EQ(refused.err, "hostwatch show: cannot connect to " + socket +
                              ": permission denied: the socket is " +
                              (root() ? "0600 " : "0000 ") + owner + ":" + group +
                              "; ask its owner, or run as a member of " + group + "\n");
   if (!root()) return;  // only root can make a socket that another user's group may use

   closed->process->signal(SIGTERM);
   closed->process->finish();
   auto const shared = startPublisher(socket, {"--rate", "0", "--mode", "0660", "--group",
                                               std::to_string(::getpwnam("nobody")->pw_gid)});
   ASSERT_TRUE(shared);
   ToolRun const member = runAsAnotherUser({"show", "--socket", socket}, report);
   EXPECT_EQ(member.status, 0) << member.err;
}

// Past its cap, a publisher turns a subscriber away at once and goes on serving the others.
TEST(PublishAccess, APublisherAtItsCapTurnsTheNextSubscriberAway) {
   SocketDir dir;
   std::string const socket = dir.path("s");
   auto const publisher = startPublisher(socket, {"--rate", "10", "--max-connections", "1"});
   ASSERT_TRUE(publisher);
   ToolProcess mirror({"mirror", "--socket", socket});
   ASSERT_TRUE(mirror.waitForOutput(
       [](std::string const& out) { return out.find("live from") != std::string::npos; }));
   ToolRun const show = runTool({"show", "--socket", socket});
   EXPECT_EQ(show.status, 1);
   EXPECT_NE(show.err.find("went away before it sent a full copy"), std::string::npos) << show.err;
   EXPECT_TRUE(publisher->process->running());
   mirror.signal(SIGTERM);
   EXPECT_EQ(mirror.finish().status, 0);
   ToolRun const again = runTool({"show", "--socket", socket});
   EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
