/*
 * Publishes one status to peers over stream connections and tells when everything owed to them has
 * been sent. The constructor mounts the status in a directory and has the loop publish that
 * directory on each accepted connection, which is then kept in subscribers_. The stream moves on
 * only in rounds of the loop, so the waits here alternate a check with a short round until a
 * deadline. finish() builds on drain(), and drain() on owesNothing().
 */
#include "Publisher.h"

#include <Hostwatch/Status.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "StatusDump.h"

namespace hwe2e {

TempDir::TempDir() {
   std::string pattern = (std::filesystem::temp_directory_path() / "hw-e2e-XXXXXX").string();
   // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
   // afterwards.
   if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
   dir_ = pattern;
}

TempDir::~TempDir() {
   std::error_code ignored;
   std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::read(std::string const& name) const {
   std::ifstream f(path(name));
   std::ostringstream s;
   s << f.rdbuf();
   return s.str();
}

Publisher::Publisher(std::string const& path, Zel::Ptr<Hostwatch::GeneralStatus> s,
                     Zel::StreamConnection::Options const& options,
                     std::function<void(Zel::StreamConnection&)> onAccept)
    : Publisher(Zel::Ptr<Zel::StreamListener>(Zel::UnixSocketListener::listenerIs(Zel::String8(path))),
                std::move(s), options, std::move(onAccept)) {}

Publisher::Publisher(Zel::Ptr<Zel::StreamListener> listener, Zel::Ptr<Hostwatch::GeneralStatus> s,
                     Zel::StreamConnection::Options const& options,
                     std::function<void(Zel::StreamConnection&)> onAccept)
    : status(std::move(s)), dir(Zel::Dir::dirIs("")), listener_(std::move(listener)) {
   dir->entryIs(status->keyString(), status);
   loop.listenerIs(
       listener_,
       [this, onAccept](Zel::Ptr<Zel::StreamConnection> const& c) {
          // onAccept comes first, so that what it sets on the connection, such as a small socket
          // buffer, is in place before the directory is published there.
          if (onAccept) onAccept(*c);
          c->demuxer()->publishedDirIs(dir);
          subscribers_.push_back(c);
       },
       options);
}

bool Publisher::waitForSubscribers(std::size_t n, double timeoutSeconds) {
   auto const deadline = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
   // Closed connections count too, until takeClosed() removes them.
   while (subscribers_.size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      round(5);
   }
   return true;
}

std::vector<Zel::Ptr<Zel::StreamConnection>> Publisher::takeClosed() {
   std::vector<Zel::Ptr<Zel::StreamConnection>> closed;
   std::erase_if(subscribers_, [&](Zel::Ptr<Zel::StreamConnection> const& c) {
      if (c->isOpen()) return false;
      closed.push_back(c);
      return true;
   });
   // The caller now holds these references, so it can still inspect the connections after they
   // have left subscribers_.
   return closed;
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> Publisher::adapterOn(Zel::StreamConnection const& c) const {
   return status->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c.out()));
}

bool Publisher::owesNothing(Zel::StreamConnection const& c) const {
   if (c.out()->bufferedBytes() != 0 || c.hasWork()) return false;
   Zel::Ptr<Zel::NboAttrLog::Out const> const out(c.out());
   auto done = [&](Hostwatch::GeneralStatus& e) {
      auto sa = e.zelNboAttrLogSa(out);
      if (!sa) return false;  // not announced yet
      auto f = sa->flowOut();
      // An adapter without a flow-out counts as done, while a missing adapter counts as owed.
      return !f || (!f->hasDirtyAttributes() && !f->hasBookmark());
   };
   if (!done(*status)) return false;
   // A tree's children stream through adapters of their own.
   if (auto* tree = dynamic_cast<Hostwatch::Status*>(status.ptr())) {
      for (auto it = tree->intfStatusIterator(); !it.done(); ++it) {
         if (!done(*it.member())) return false;
      }
      for (auto it = tree->fdbStatusIterator(); !it.done(); ++it) {
         if (!done(*it.member())) return false;
      }
   }
   return true;
}

bool Publisher::drain(double timeoutSeconds, std::vector<Zel::StreamConnection*> which) {
   auto const deadline = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
   for (;;) {
      bool owed = false;
      if (which.empty()) {
         // Closed subscribers are passed over, and with no subscribers at all the answer is true
         // at once.
         for (auto const& c : subscribers_) owed = owed || (c->isOpen() && !owesNothing(*c));
      } else {
         // A named connection that has closed stays owed, so drain() runs out of time rather than
         // report success.
         for (auto* c : which) owed = owed || !c->isOpen() || !owesNothing(*c);
      }
      if (!owed) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      round(2);
   }
}

bool Publisher::finish(Zel::U64 version, double timeoutSeconds,
                       std::vector<Zel::StreamConnection*> which) {
   // If this drain fails, the version is not written at all. Each drain gets the full time, so 8 s
   // here can mean about 16 s in all.
   if (!drain(timeoutSeconds, which)) return false;
   status->versionIs(version);
   return drain(timeoutSeconds, which);
}

std::string Publisher::dump() const { return dumpDir(*dir); }

}  // namespace hwe2e
