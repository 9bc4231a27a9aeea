// `hostwatch demo`, the command's main job: a publisher and a mirror that must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "status/StatusView.h"
#include "status/TreeText.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"

using namespace ToolTest;

namespace {

TEST(Demo, SucceedsOnceTheMirrorIsThePublishersTreeAndLeavesNothingBehind) {
   SocketDir tmp;
   std::string const dir = tmp.path("");
   ToolProcess demo({"demo", "--changes", "300", "--seed", "4", "--interfaces", "3", "--fids", "2",
                     "--start-time", fixedStart},
                    {"TMPDIR=" + dir});
   ToolRun const run = demo.finish(30);
   ASSERT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0) << run.err;
   EXPECT_EQ(run.err, "");
   auto const tree = simulated({3, 2, 10, 4}, 300);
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
