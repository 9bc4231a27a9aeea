// The other process of the whole-process streaming tests. It mirrors what a publisher streams on
// a Unix socket and, once a copy's version reaches the value it was told to wait for, writes the
// canonical text of its copies to a file. On request it also publishes its copies again on a
// socket of its own, drops its connection in the middle of the first resend and connects again,
// or records every change its copies announce.
//
//   e2e_peer --connect PATH --until-version V --dump FILE
//            [--in-capacity N] [--drop-at-member K] [--publish PATH2] [--changes]
//
// It says where it is on stdout, a line at a time: "insync" (its connection is in sync, each time
// it gets there), "dropped" (it closed its connection from inside the K-th member its copy
// received, and waits for a line on stdin before it connects again), "listening" (with
// --publish), "copy reused" or "copy replaced" (after a drop: whether the new connection kept the
// copy), "refused N" (the messages of the publisher it refused), "heard N" (with --publish: the
// messages its subscribers sent it), "done" (dumped).
// Exit status: 0 done, 1 bad arguments, 2 the connection closed unasked, 3 out of time.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../StatusDump.h"

namespace {

using Hostwatch::GeneralStatus;
using Zel::Ptr;

struct Args {
   std::string connect;
   std::string dump;
   Zel::U64 untilVersion = 0;
   std::size_t inCapacity = 0;
   Zel::U32 dropAtMember = 0;
   std::string publish;
   bool changes = false;
};

void say(std::string const& line) {
   std::fputs((line + "\n").c_str(), stdout);
   std::fflush(stdout);
}

[[noreturn]] void fail(int status, std::string const& why) {
   std::cerr << "e2e_peer: " << why << std::endl;
   std::exit(status);
}

Args parse(int argc, char** argv) {
   Args a;
   for (int i = 1; i < argc; ++i) {
      std::string const flag = argv[i];
      auto value = [&]() -> std::string {
         if (i + 1 >= argc) fail(1, flag + " needs a value");
         return argv[++i];
      };
      if (flag == "--connect") {
         a.connect = value();
      } else if (flag == "--dump") {
         a.dump = value();
      } else if (flag == "--until-version") {
         a.untilVersion = std::stoull(value());
      } else if (flag == "--in-capacity") {
         a.inCapacity = std::stoul(value());
      } else if (flag == "--drop-at-member") {
         a.dropAtMember = static_cast<Zel::U32>(std::stoul(value()));
      } else if (flag == "--publish") {
         a.publish = value();
      } else if (flag == "--changes") {
         a.changes = true;
      } else {
         fail(1, "unknown argument " + flag);
      }
   }
   if (a.connect.empty() || a.dump.empty() || !a.untilVersion) {
      fail(1, "--connect, --dump and --until-version are required");
   }
   return a;
}

// Records every change a copy announces, one line each, in the order announced.
class ChangeRecorder : public GeneralStatus::Notifiee {
public:
   explicit ChangeRecorder(std::vector<std::string>* lines) : lines_(lines) {}
#define HWE2E_RECORD(name, Name, id, width, inc, bit) \
   void on##Name() override { record(#name, std::to_string(rawNotifier()->name())); }
   HOSTWATCH_SCALAR_ATTRS(HWE2E_RECORD)
#undef HWE2E_RECORD
   void onMacEventLog(Zel::U32 key) override {
      auto it = rawNotifier()->macEventLogIteratorConst(key);
      bool const present = !it.done() && it.key() == key;
      record("macEventLog", std::to_string(key) + (present ? " set" : " deleted"));
   }

private:
   void record(char const* attr, std::string const& what) {
      lines_->push_back(std::string(attr) + " " + what);
   }
   std::vector<std::string>* lines_;
};

// Counts the members a copy receives and calls `drop` at the K-th, from inside the callback.
class MemberCounter : public GeneralStatus::Notifiee {
public:
   MemberCounter(Zel::U32 k, std::function<void()> drop) : k_(k), drop_(std::move(drop)) {}
   void onMacEventLog(Zel::U32) override {
      if (++seen_ == k_) drop_();
   }

private:
   Zel::U32 k_;
   Zel::U32 seen_ = 0;
   std::function<void()> drop_;
};

// Attaches the observers to each copy as the connection mounts it, before any of its state.
class MountWatcher : public Zel::Dir::NotifieeConst {
public:
   std::function<void(GeneralStatus*)> onCopy;
   void onEntry(Zel::Name const& name) override {
      Ptr<Zel::Dir::Entry> e = rawNotifier()->entry(name);
      auto* s = e ? dynamic_cast<GeneralStatus*>(e->entity()) : nullptr;
      if (!s || seen_.count(s)) return;
      seen_.insert(s);
      onCopy(s);
   }

private:
   std::set<GeneralStatus const*> seen_;
};

template <class T>
Ptr<T> attached(Ptr<T> n, GeneralStatus* s) {
   n->notifierIs(Ptr<Zel::PtrInterface const>(s));
   n->isRegisteredNotifieeIs(true);
   return n;
}

}  // namespace

int main(int argc, char** argv) {
   Args const args = parse(argc, argv);
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
   Zel::ActivityLoop loop;
   auto mounts = Zel::Dir::dirIs("");
   std::vector<std::string> changes;
   std::vector<Ptr<GeneralStatus::Notifiee>> observers;
   Ptr<Zel::StreamConnection> upstream;
   bool dropped = false;  // closed by the member counter, not reconnected yet
   Zel::Entity const* copyBeforeDrop = nullptr;

   auto watcher = Ptr<MountWatcher>(new MountWatcher);
   watcher->onCopy = [&](GeneralStatus* s) {
      if (args.changes) {
         observers.push_back(
             attached(Ptr<GeneralStatus::Notifiee>(new ChangeRecorder(&changes)), s));
      }
      if (args.dropAtMember && !copyBeforeDrop) {
         observers.push_back(attached(Ptr<GeneralStatus::Notifiee>(new MemberCounter(
                                          args.dropAtMember,
                                          [&, s] {
                                             dropped = true;
                                             copyBeforeDrop = s;
                                             upstream->close("dropped by the test");
                                          })),
                                      s));
      }
   };
   watcher->isWeakReferenceIs(true);
   watcher->notifierIs(Ptr<Zel::PtrInterface const>(mounts.ptr()));

   auto connect = [&] {
      Zel::StreamConnection::Options o;
      if (args.inCapacity) o.inCapacity = args.inCapacity;
      upstream = Zel::unixSocketConnect(Zel::String8(args.connect), o);
      upstream->demuxer()->mountDirIs(mounts);
      loop.connectionIs(upstream);
   };

   Ptr<Zel::UnixSocketListener> listener;
   std::vector<Ptr<Zel::StreamConnection>> subscribers;
   std::size_t subscribersOpen = 0;
   Zel::U64 heard = 0;

   try {
      connect();
      if (!args.publish.empty()) {
         listener = Zel::UnixSocketListener::listenerIs(Zel::String8(args.publish));
         loop.listenerIs(listener, [&](Ptr<Zel::StreamConnection> const& c) {
            ++subscribersOpen;
            subscribers.push_back(c);
            c->demuxer()->publishedDirIs(mounts);
            c->onClosedIs([&](Zel::StreamConnection& closed) {
               --subscribersOpen;
               heard += closed.demuxer()->messagesRead();
            });
         });
         say("listening");
      }
      bool inSync = false;
      bool done = false;
      Zel::U64 refusedEarlier = 0;  // on connections dropped since
      bool reported = false;
      for (;;) {
         loop.runOnce(20);
         if (std::chrono::steady_clock::now() > deadline) fail(3, "out of time");
         if (dropped && !upstream->isOpen()) {
            say("dropped");
            std::string line;
            if (!std::getline(std::cin, line)) fail(2, "stdin closed while dropped");
            dropped = false;
            inSync = false;
            refusedEarlier += upstream->demuxer()->messagesRefused();
            connect();
            continue;
         }
         if (!upstream->isOpen() && !done) {
            fail(2, "the connection closed: " + upstream->closeReason().stdString());
         }
         bool const nowInSync =
             upstream->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
         if (nowInSync && !inSync) say("insync");
         inSync = nowInSync;
         if (!done) {
            bool reached = false;
            for (Zel::Name const& name : mounts->entryNames()) {
               auto* s = dynamic_cast<GeneralStatus*>(mounts->entry(name)->entity());
               reached = reached || (s && s->version() == args.untilVersion);
            }
            if (!reached) continue;
            std::ofstream f(args.dump);
            f << hwe2e::dumpDir(*mounts);
            if (args.changes) {
               f << "--- changes\n";
               for (auto const& line : changes) f << line << "\n";
            }
            f.close();
            if (copyBeforeDrop) {
               bool reused = false;
               for (Zel::Name const& name : mounts->entryNames()) {
                  reused = reused || mounts->entry(name)->entity() == copyBeforeDrop;
               }
               say(reused ? "copy reused" : "copy replaced");
            }
            // Nothing a publisher sends in these tests is to be refused.
            auto const* d = upstream->demuxer();
            say("refused " + std::to_string(refusedEarlier + d->messagesRefused()));
            if (d->messagesRefused()) std::cerr << "last refusal: " << d->lastRefusal() << "\n";
            say("done");
            done = true;
         }
         if (args.publish.empty()) break;
         // A relay stays until the copies it serves have had everything and gone.
         if (!subscribers.empty() && subscribersOpen == 0) {
            if (!reported) say("heard " + std::to_string(heard));
            reported = true;
            break;
         }
      }
   } catch (Zel::Exception const& e) {
      fail(2, e.message().stdString());
   }
   return 0;
}
