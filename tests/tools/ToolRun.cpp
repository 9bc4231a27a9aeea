#include "tools/ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ToolTest {

namespace {

// Output goes to files rather than pipes, so that neither stream can fill up and stall the run.
struct CaptureFile {
   std::string path;
   CaptureFile() {
      char name[] = "/tmp/hostwatch-tool-test-XXXXXX";
      int fd = mkstemp(name);
      if (fd < 0) throw std::runtime_error("cannot make a capture file");
      close(fd);
      path = name;
   }
   ~CaptureFile() { std::remove(path.c_str()); }
   std::string contents() const {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
   }
};

}  // namespace

ToolRun runTool(std::vector<std::string> const& args) {
   CaptureFile out, err;
   std::vector<std::string> words{HOSTWATCH_TOOL};
   words.insert(words.end(), args.begin(), args.end());
   std::vector<char*> argv;
   for (auto& w : words) argv.push_back(w.data());
   argv.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), O_WRONLY | O_TRUNC, 0);
   posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), O_WRONLY | O_TRUNC, 0);
   pid_t pid;
   int const spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
   posix_spawn_file_actions_destroy(&actions);
   if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);

   int wstatus = 0;
   while (waitpid(pid, &wstatus, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error("cannot wait for " + words[0]);
   }
   ToolRun run;
   run.exited = WIFEXITED(wstatus);
   run.status = run.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
   run.out = out.contents();
   run.err = err.contents();
   return run;
}

std::vector<std::string> linesOf(std::string const& text) {
   std::vector<std::string> lines;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

}  // namespace ToolTest
