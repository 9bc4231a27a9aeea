// hostwatch-status: the program that runs the hostwatch command's status subcommands (publish,
// show, mirror, demo). It links the status library; the hostwatch command execs it with the
// subcommand's words, and it may be run the same way by hand.
#include <string>
#include <vector>

#include "CommandMain.h"
#include "StatusCommands.h"
#include "Subcommand.h"
#include "agent/AgentCommand.h"
#include "exporter/ExportCommand.h"
#include "status/DemoCommand.h"
#include "status/MirrorCommand.h"
#include "status/PublishCommand.h"
#include "status/ShowCommand.h"

namespace {

using namespace HostwatchTool;

Subcommand const subcommands[] = {
    {"publish", publishSummary, &runPublish},
    {"show", showSummary, &runShow},
    {"mirror", mirrorSummary, &runMirror},
    {"demo", demoSummary, &runDemo},
    {"agent", agentSummary, &runAgent},
    {"export", exportSummary, &runExport},
};

}  // namespace

int main(int argc, char** argv) {
   return commandMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                      subcommands);
}
