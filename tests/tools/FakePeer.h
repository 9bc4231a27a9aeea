// A Unix socket that something other than a hostwatch publisher listens on, for the tests of
// what show and mirror make of it: it never accepts, hangs up at once, keeps quiet, or speaks
// another protocol.
//
// The rule: it serves from a thread of its own until it goes; the socket goes with it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace ToolTest {

class FakePeer {
public:
   enum class Behaviour { neverAccepts, hangsUp, keepsQuiet, speaksHttp };

   FakePeer(std::string path, Behaviour behaviour);
   ~FakePeer();
   FakePeer(FakePeer const&) = delete;
   FakePeer& operator=(FakePeer const&) = delete;

private:
   void serve();

   std::string path_;
   Behaviour behaviour_;
   int fd_;
   std::atomic<bool> stop_{false};
   std::thread thread_;
};

}  // namespace ToolTest
