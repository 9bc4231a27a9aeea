// A directory of a test's own under /tmp, removed with what is in it when the test is done; its
// paths are short enough for a Unix socket.
#pragma once

#include <Zel/String8.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace Zel::Testing {

class TempDir {
public:
   TempDir() {
      char dir[] = "/tmp/zel-test-XXXXXX";
      if (!::mkdtemp(dir)) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      dir_ = dir;
   }
   ~TempDir() { std::filesystem::remove_all(dir_); }
   TempDir(TempDir const&) = delete;
   TempDir& operator=(TempDir const&) = delete;
   std::string const& dir() const { return dir_; }
   String8 path(std::string const& name) const { return dir_ + "/" + name; }

private:
   std::string dir_;
};

}  // namespace Zel::Testing
