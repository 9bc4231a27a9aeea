/*
 * Listens on a Unix socket as a peer that is not a publisher. The socket is listening before the
 * constructor returns; unless the peer never accepts, a thread then hangs up on each connection or
 * keeps it open, with or without an HTTP reply. The destructor stops and joins the thread before
 * it closes the socket and removes the path.
 */
#include "tools/FakePeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ToolTest {

FakePeer::FakePeer(std::string path, Behaviour behaviour)
    : path_(std::move(path)), behaviour_(behaviour), fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
   if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
       listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path_);
   }
   if (behaviour_ != Behaviour::neverAccepts) thread_ = std::thread([this] { serve(); });
}

FakePeer::~FakePeer() {
   stop_ = true;
   if (thread_.joinable()) thread_.join();
   close(fd_);
   unlink(path_.c_str());
}

void FakePeer::serve() {
   std::vector<int> accepted;
   while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 20 ms at a time, so that stop_ is noticed soon even when nobody connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int const c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      if (behaviour_ == Behaviour::hangsUp) {
         close(c);
         continue;
      }
      if (behaviour_ == Behaviour::speaksHttp) {
         static char const reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
         (void)!send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      }
      // Kept open until the thread ends, so the other side does not see the connection close.
      accepted.push_back(c);
   }
   for (int c : accepted) close(c);
}

}  // namespace ToolTest
