#include "tools/OwnPublisher.h"

#include <chrono>

namespace ToolTest {

OwnPublisher::OwnPublisher(std::string const& socket)
    : status(Hostwatch::statusFactory("sw")),
      dir_(Zel::Dir::dirIs("")),
      listener_(Zel::UnixSocketListener::listenerIs(socket)) {
   dir_->entryIs(status->name(), status);
   loop_.listenerIs(listener_, [this](Zel::Ptr<Zel::StreamConnection> const& c) {
      c->demuxer()->publishedDirIs(dir_);
   });
}

OwnPublisher::~OwnPublisher() { loop_.listenerDel(listener_); }

void OwnPublisher::pump(double seconds) {
   auto const end = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
   do {
      loop_.runOnce(5);
   } while (std::chrono::steady_clock::now() < end);
}

}  // namespace ToolTest
