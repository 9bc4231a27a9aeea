/*
 * Puts the status tree into one directory that each accepted connection publishes, so subscribers
 * all see the same edits on later turns of the loop.
 */
#include "tools/OwnPublisher.h"

#include <chrono>

namespace ToolTest {

OwnPublisher::OwnPublisher(std::string const& socket)
    : OwnPublisher(socket, Hostwatch::statusFactory("sw")) {}

OwnPublisher::OwnPublisher(std::string const& socket, Zel::Ptr<Hostwatch::Status> tree,
                           std::function<bool(int fd)> mayWrite)
    : status(std::move(tree)),
      dir_(Zel::Dir::dirIs("")),
      listener_(Zel::UnixSocketListener::listenerIs(socket)) {
   dir_->entryIs(status->name(), status);
   loop_.listenerIs(listener_, [this, mayWrite](Zel::Ptr<Zel::StreamConnection> const& c) {
      // mayWrite is captured by copy, since connections come after the constructor has returned;
      // without one the demuxer's own setting stands.
      if (mayWrite) c->demuxer()->peerMayWriteIs(mayWrite(c->transport().fd()));
      c->demuxer()->publishedDirIs(dir_);
   });
}

OwnPublisher::~OwnPublisher() { loop_.listenerDel(listener_); }

void OwnPublisher::pump(double seconds) {
   auto const end = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
   // The turn comes before the clock is read, so pump(0) still runs the loop once.
   do {
      loop_.runOnce(5);
   } while (std::chrono::steady_clock::now() < end);
}

}  // namespace ToolTest
