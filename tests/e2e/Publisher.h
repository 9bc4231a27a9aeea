// The publishing side of a whole-process test: one status mounted in a directory that a
// Unix-socket listener publishes to every subscriber that connects, driven a round at a time by
// this process's activity loop; and a scratch directory for the socket and the peers' dumps.
//
// The rule for ending a test: a peer dumps its copy when the copy's version reaches the value it
// waits for, so that value must be the last message it reads. finish() writes it only once
// nothing else is owed to the connections it drains (their send buffers empty, the status's
// flow-outs done), so everything before it has left this process first.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>
#include <Zel/UnixSocket.h>

#include <functional>
#include <string>
#include <vector>

namespace hwe2e {

class TempDir {
public:
   TempDir();
   ~TempDir();
   TempDir(TempDir const&) = delete;
   TempDir& operator=(TempDir const&) = delete;
   std::string path(std::string const& name) const { return dir_ + "/" + name; }
   // The whole content of a file in it; empty if there is none.
   std::string read(std::string const& name) const;

private:
   std::string dir_;
};

class Publisher {
public:
   // `onAccept` runs for each accepted connection before its first round.
   Publisher(std::string const& path, Zel::Ptr<Hostwatch::GeneralStatus> status,
             Zel::StreamConnection::Options const& options = {},
             std::function<void(Zel::StreamConnection&)> onAccept = {});
   // On a listener of the test's making (TCP, TLS).
   Publisher(Zel::Ptr<Zel::StreamListener> listener, Zel::Ptr<Hostwatch::GeneralStatus> status,
             Zel::StreamConnection::Options const& options = {},
             std::function<void(Zel::StreamConnection&)> onAccept = {});

   // One round of the loop, waiting at most `timeoutMs` for something to happen.
   void round(int timeoutMs = 0) { loop.runOnce(timeoutMs); }
   // What a test runs while it waits for a peer.
   std::function<void()> idle() {
      return [this] { round(2); };
   }

   // Accepted connections, in the order they came.
   std::vector<Zel::Ptr<Zel::StreamConnection>> const& subscribers() const { return subscribers_; }
   bool waitForSubscribers(std::size_t n, double timeoutSeconds);
   // Takes the closed connections out of subscribers(), for a test whose peers come and go many
   // times, which would otherwise keep every connection they ever made.
   std::vector<Zel::Ptr<Zel::StreamConnection>> takeClosed();
   // The status's adapter on `c`, or null.
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterOn(Zel::StreamConnection const& c) const;
   // Whether `c` is owed nothing: nothing in its send buffer, no flow-out with anything left (of
   // the status or, for a tree, of any of its children).
   bool owesNothing(Zel::StreamConnection const& c) const;
   // Runs rounds until each of `which` (every open subscriber when empty) is owed nothing.
   bool drain(double timeoutSeconds, std::vector<Zel::StreamConnection*> which = {});
   // Drains `which`, writes `version`, and drains again.
   bool finish(Zel::U64 version, double timeoutSeconds,
               std::vector<Zel::StreamConnection*> which = {});
   // The canonical text of the published directory, as a peer dumps its mount directory.
   std::string dump() const;

   Zel::Ptr<Hostwatch::GeneralStatus> status;
   Zel::Ptr<Zel::Dir> dir;
   Zel::ActivityLoop loop;

private:
   Zel::Ptr<Zel::StreamListener> listener_;
   std::vector<Zel::Ptr<Zel::StreamConnection>> subscribers_;
};

}  // namespace hwe2e
