// hostwatch: the command-line client of the status library. Each subcommand is one entry of the
// table below. `types` and the generic commands (get, watch, set, delete) run here, in a process
// that links only the runtime and loads the status library; the status subcommands run in the
// status program (StatusCommands.h), which this process becomes.
#include <string>
#include <vector>

#include "CommandMain.h"
#include "StatusCommands.h"
#include "Subcommand.h"
#include "TypesCommand.h"
#include "generic/GenericCommands.h"

namespace {

using namespace HostwatchTool;
using Words = std::vector<std::string>;

template <char const* name>
int inStatusProgram(Words const& args, std::ostream&, std::ostream&) {
   execStatusProgram(name, args);
}

constexpr char publish[] = "publish", show[] = "show", mirror[] = "mirror", demo[] = "demo";
constexpr char agent[] = "agent";
constexpr char exportCommand[] = "export";

Subcommand const subcommands[] = {
    {"types", typesSummary, &runTypes},
    {"get", getSummary, &runGet},
    {"watch", watchSummary, &runWatch},
    {"set", setSummary, &runSet},
    {"delete", deleteSummary, &runDelete},
    {publish, publishSummary, &inStatusProgram<publish>},
    {show, showSummary, &inStatusProgram<show>},
    {mirror, mirrorSummary, &inStatusProgram<mirror>},
    {demo, demoSummary, &inStatusProgram<demo>},
    {agent, agentSummary, &inStatusProgram<agent>},
    {exportCommand, exportSummary, &inStatusProgram<exportCommand>},
};

}  // namespace

int main(int argc, char** argv) {
   return commandMain(Words(argv + (argc > 0 ? 1 : 0), argv + argc), subcommands);
}
