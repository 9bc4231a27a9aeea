// A publisher in the test's own process: a status tree that the test edits directly, served on
// a Unix socket as `hostwatch publish` serves one, so a test can set exactly the values and the
// names it wants to see come out of a subscriber.
//
// The rule: the loop runs only inside pump(), on the test's thread; a test pumps while it waits
// for a subscriber to see an edit. Destroying it closes every subscriber's connection and
// removes the socket, as a publisher that goes away does.
#pragma once

#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/UnixSocket.h>

#include <functional>
#include <string>

namespace ToolTest {

class OwnPublisher {
public:
   explicit OwnPublisher(std::string const& socket);
   // Serves `tree`, which outlives the publisher (a publisher that restarts with it). Only the
   // peers that `mayWrite` says of their socket may write.
   OwnPublisher(std::string const& socket, Zel::Ptr<Hostwatch::Status> tree,
                std::function<bool(int fd)> mayWrite = {});
   ~OwnPublisher();
   OwnPublisher(OwnPublisher const&) = delete;
   OwnPublisher& operator=(OwnPublisher const&) = delete;

   // Runs the loop for about `seconds`.
   void pump(double seconds);

   Zel::Ptr<Hostwatch::Status> const status;

private:
   Zel::ActivityLoop loop_;
   Zel::Ptr<Zel::Dir> dir_;
   Zel::Ptr<Zel::UnixSocketListener> listener_;
};

}  // namespace ToolTest
