// The other process of the whole-process streaming tests. It mirrors what a publisher streams on
// a Unix socket and, once a copy's version reaches the value it was told to wait for, writes the
// canonical text of its copies to a file. On request it also publishes its copies again on a
// socket of its own, drops its connection in the middle of the first resend and connects again,
// records every change its copies announce, watches the children of a tree across a drop,
// tries to write to the publisher, or connects again when its connection closes unasked.
//
//   e2e_peer --connect PATH --until-version V --dump FILE
//            [--in-capacity N] [--drop-at-member K | --drop-at-child K] [--watch-children]
//            [--publish PATH2] [--changes] [--try-writes] [--reconnect] [--follow]
//            [--deadline SECONDS] [--dump-synced-from V0] [--whole-states]
//            [--tls-cert FILE --tls-key FILE --tls-ca FILE] [--link-timeout SECONDS]
//
// PATH and PATH2 may be tcp:HOST:PORT for TCP instead of a Unix socket: with TLS when the TLS
// files are given (the publisher's certificate must be for HOST), plain otherwise. A TCP link that
// goes unanswered for the link timeout (5 s by default) counts as cut.
// It says where it is on stdout, a line at a time: "insync" (its connection is in sync, each time
// it gets there), "dropped" (it closed its connection from inside the K-th member, or the K-th
// child, its copy received, and waits for a line on stdin before it connects again), "listening"
// (with --publish), "copy reused" or "copy replaced" (after a drop: whether the new connection
// kept the copy), "children kept N replaced R heard H" (with --watch-children, after a drop: of
// the children held at the drop, N are still there as the same objects, R are there as other
// objects, and the observers of H of the kept ones heard their child's latest otherEvents after
// the reconnect), "tried L refused M sent W" (with --try-writes, once in sync: L local writes to
// the copy, M of them refused, W write messages sent to the publisher), "closed REASON" (with
// --reconnect: its connection closed unasked, and it connects again at once; after that, "copy
// reused" or "copy replaced" as after a drop), "refused N" (the messages of the publisher it
// refused), "heard N" (with --publish: the messages its subscribers sent it), "whole states
// yes|no" (before "done": whether its publisher sends it whole states, which it offers to take on
// every connection with --whole-states),
// "done" (dumped), "ended REASON" (its connection closed unasked, and it exits).
// With --follow, it follows its publisher through cut links: a connection that closes unasked is
// made again at once (and again, until it is made), and the copy is dumped only once it is in
// sync as well; "reconnected N" (the connections it made again) comes before "refused N", and
// "gave up REASON" tells of a connection that this side closed because of what it read ("gave up
// a subscriber: REASON", one it published to); with --publish too, it stays after "done" until a
// line comes on stdin, then says "heard N" and exits. --deadline gives it that long in all (30 s
// by default). With --dump-synced-from, each time the connection is in sync with a copy whose
// version is V0 or above (below V), whether it just got in sync or the version just changed, the
// copies are dumped to FILE.sync.VERSION.TIME.N as well: TIME is the steady clock's count (the
// system's monotonic clock, which the test shares) when the copies were as dumped, and N counts
// such dumps.
// Exit status: 0 done, 1 bad arguments, 2 the connection closed unasked, 3 out of time.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/TcpSocket.h>
#include <Zel/UnixSocket.h>
#include <ZelTls/TlsSocket.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../StatusDump.h"

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::Status;
using Zel::Ptr;

struct Args {
   std::string connect;
   std::string dump;
   Zel::U64 untilVersion = 0;
   std::size_t inCapacity = 0;
   Zel::U32 dropAtMember = 0;
   Zel::U32 dropAtChild = 0;
   bool watchChildren = false;
   std::string publish;
   bool changes = false;
   bool tryWrites = false;
   bool reconnect = false;
   bool follow = false;
   double deadline = 30;
   Zel::U64 dumpSyncedFrom = 0;
   Zel::TlsFiles tls;
   double linkTimeout = 5;
   bool wholeStates = false;
};

// "tcp:HOST:PORT" split, or nothing for a Unix socket's path.
std::optional<std::pair<std::string, Zel::U16>> tcpAddress(std::string const& where) {
   if (!where.starts_with("tcp:")) return std::nullopt;
   std::size_t const colon = where.rfind(':');
   return std::make_pair(where.substr(4, colon - 4),
                         static_cast<Zel::U16>(std::stoul(where.substr(colon + 1))));
}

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
      } else if (flag == "--drop-at-child") {
         a.dropAtChild = static_cast<Zel::U32>(std::stoul(value()));
      } else if (flag == "--watch-children") {
         a.watchChildren = true;
      } else if (flag == "--try-writes") {
         a.tryWrites = true;
      } else if (flag == "--reconnect") {
         a.reconnect = true;
      } else if (flag == "--publish") {
         a.publish = value();
      } else if (flag == "--changes") {
         a.changes = true;
      } else if (flag == "--follow") {
         a.follow = true;
      } else if (flag == "--deadline") {
         a.deadline = std::stod(value());
      } else if (flag == "--whole-states") {
         a.wholeStates = true;
      } else if (flag == "--dump-synced-from") {
         a.dumpSyncedFrom = std::stoull(value());
      } else if (flag == "--tls-cert") {
         a.tls.certificate = value();
      } else if (flag == "--tls-key") {
         a.tls.key = value();
      } else if (flag == "--tls-ca") {
         a.tls.ca = value();
      } else if (flag == "--link-timeout") {
         a.linkTimeout = std::stod(value());
      } else {
         fail(1, "unknown argument " + flag);
      }
   }
   if (a.connect.empty() || a.dump.empty() || !a.untilVersion) {
      fail(1, "--connect, --dump and --until-version are required");
   }
   if (a.dropAtMember && a.dropAtChild) fail(1, "one drop at a time");
   if (a.watchChildren && !a.dropAtChild) fail(1, "--watch-children needs --drop-at-child");
   if (a.follow && (a.dropAtMember || a.dropAtChild)) fail(1, "--follow drops nothing");
   return a;
}

// Whether a connection closed because its link was cut (its peer closed it, or the socket
// failed), not because this side gave up on it.
bool isCut(std::string const& closeReason) {
   return closeReason == "the peer closed the connection" ||
          closeReason.starts_with("the connection failed");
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

// Keeps the latest otherEvents its child announced, and whether it heard one since `since` was
// set.
class ChildObserver : public GeneralStatus::Notifiee {
public:
   explicit ChildObserver(bool const* since) : since_(since) {}
   void onOtherEvents() override {
      last = rawNotifier()->otherEvents();
      heardSince = heardSince || *since_;
   }
   Zel::U64 last = 0;
   bool heardSince = false;

private:
   bool const* since_;
};

// Calls `onChild` for each child a tree's copy gains (not for one it loses).
class ChildCounter : public Status::Notifiee {
public:
   explicit ChildCounter(std::function<void(GeneralStatus*)> onChild)
       : onChild_(std::move(onChild)) {}
   void onIntfStatus(Linkos::IntfId key) override {
      if (auto c = rawNotifier()->intfStatus(key)) onChild_(c.ptr());
   }
   void onFdbStatus(Bridging::Fid key) override {
      if (auto c = rawNotifier()->fdbStatus(key)) onChild_(c.ptr());
   }

private:
   std::function<void(GeneralStatus*)> onChild_;
};

// The children a tree holds, by their key text.
std::map<std::string, Ptr<GeneralStatus>> childrenOf(Status* s) {
   std::map<std::string, Ptr<GeneralStatus>> children;
   for (auto it = s->intfStatusIterator(); !it.done(); ++it) {
      children["intf " + it.member()->keyString().stdString()] = it.memberPtr();
   }
   for (auto it = s->fdbStatusIterator(); !it.done(); ++it) {
      children["fid " + it.member()->keyString().stdString()] = it.memberPtr();
   }
   return children;
}

// A write message of our own making on `out`, as a peer that believed it may write would send.
template <class Body>
void writeMessage(Zel::NboAttrLog::Out* out, Zel::EntityId eid, Zel::AttributeId attr,
                  Zel::U32 payloadLength, Body const& body) {
   Zel::NboAttrLog::MsgHeader h;
   h.entityId = eid;
   h.attrId = attr;
   h.variableLength = payloadLength == 0;
   h.payloadLength = payloadLength;
   Zel::NboAttrLog::Out::Frame frame(out, h);
   Ptr<Zel::NboAttrLog::Out> o(out);
   o << Zel::NboAttrLog::Out::tokenBegin;
   body(o);
   o << Zel::NboAttrLog::Out::tokenEnd;
}

// Every way this side could try to change the publisher's tree: through the copy's own writers
// (each must throw), and as messages on the connection (each must be refused by the publisher).
// Says what it tried.
void tryWrites(Status* copy, Zel::StreamConnection& c) {
   Ptr<Status> keep(copy);
   // A fid child with events, so that deleting one would change something.
   auto fid = copy->fdbStatusIteratorConst();
   while (!fid.done() && fid.member()->macEventLogSize() == 0) ++fid;
   auto intf = copy->intfStatusIteratorConst();
   if (fid.done() || intf.done()) fail(2, "--try-writes needs children, a fid child with events");
   Ptr<Hostwatch::FdbStatus> child(fid.member());
   Ptr<Hostwatch::IntfStatus> intfChild(intf.member());
   Bridging::Fid const fidKey = fid.key(), newFid(4095);
   Linkos::IntfId const intfKey = intf.key();
   std::vector<std::function<void()>> const local = {
       [&] { copy->learnedDynamicMacsIs(copy->learnedDynamicMacs() + 1); },
       [&] { (void)copy->versionInc(1); },
       [&] {
          copy->macEventLogIs(
              1, Hostwatch::MacEvent(copy->macEventLog(1).time() + 1, {}, {}, {}, {}, {}, {}));
       },
       [&] { (void)copy->fdbStatusIs(newFid); },
       [&] { (void)copy->fdbStatusDel(fidKey); },
       [&] { (void)copy->intfStatusDel(intfKey); },
       [&] { copy->fdbStatusDelAll(); },
       [&] { child->addEventsIs(child->addEvents() + 1); },
       [&] { (void)child->macEventLogDel(child->macEventLogIteratorConst().key()); },
   };
   int refused = 0;
   for (auto const& write : local) {
      try {
         Zel::Expect expect(Zel::Exception::anyId);
         write();
      } catch (Zel::Exception const&) {
         ++refused;
      }
   }
   auto idOf = [&](GeneralStatus& e) {
      auto sa = e.zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(c.out()));
      if (!sa) fail(2, "no adapter on the connection for " + e.fullName().stdString());
      return sa->entityId();
   };
   Zel::EntityId const root = idOf(*copy), fidId = idOf(*child), intfId = idOf(*intfChild);
   Zel::EntityId const made(1003);  // an id of this side's range
   using O = Ptr<Zel::NboAttrLog::Out> const&;
   auto wrapped = [](O o, Zel::AttributeId inner, Zel::EntityId eid, auto const& key) {
      bool const announcement = inner > 0;
      auto const region = static_cast<Zel::U16>(4 + 4 + 4 + (announcement ? 8 : 0));
      o << region;
      o << static_cast<Zel::U16>(announcement ? region - 8 : 0);
      o << Zel::U32{0x70000001};  // a word of the channel's own
      o << inner;
      if (announcement) o << eid;
      if (announcement) o << Zel::U32{Zel::NboAttrLog::childAnnouncementAuxCode};
      o << key;
   };
   auto marker = [](Zel::AttributeId attr, Zel::U8 type) {
      return [=](O o) {
         o << attr;
         o << type;
         o << Zel::U32{0};
      };
   };
   Zel::NboAttrLog::Out* out = c.out();
   int sent = 0;
   auto send = [&](Zel::EntityId eid, Zel::AttributeId attr, Zel::U32 length, auto const& body) {
      writeMessage(out, eid, attr, length, body);
      ++sent;
   };
   send(root, GeneralStatus::learnedDynamicMacsAttrId, 4, [](O o) { o << Zel::U32{77}; });
   send(root, GeneralStatus::versionAttrId, 8, [](O o) { o << Zel::U64{77}; });
   send(root, -GeneralStatus::macEventLogAttrId, 0, [](O o) { o << Zel::U32{0}; });
   send(root, Status::fdbStatusAttrId, 0, [&](O o) {
      o << newFid;
      o << made;
   });
   send(root, -Status::fdbStatusAttrId, 0, [&](O o) { o << fidKey; });
   send(root, -Status::intfStatusAttrId, 0, [&](O o) { o << intfKey; });
   send(root, Zel::NboAttrLog::wrappedAttrId, 0,
        [&](O o) { wrapped(o, Status::fdbStatusAttrId, made, newFid); });
   send(root, Zel::NboAttrLog::wrappedAttrId, 0,
        [&](O o) { wrapped(o, -Status::fdbStatusAttrId, made, fidKey); });
   send(root, -Zel::NboAttrLog::wrappedAttrId, 0,
        [&](O o) { wrapped(o, -Status::intfStatusAttrId, made, intfKey); });
   // A resend of no children at all, which would empty the collection.
   send(root, Zel::NboAttrLog::transactionMarkerAttrId, 0,
        marker(Status::fdbStatusAttrId, Zel::StreamAdapter::transactionBegin));
   send(root, Zel::NboAttrLog::transactionMarkerAttrId, 0,
        marker(Status::fdbStatusAttrId, Zel::StreamAdapter::transactionEnd));
   send(fidId, GeneralStatus::addEventsAttrId, 8, [](O o) { o << Zel::U64{77}; });
   send(intfId, -GeneralStatus::macEventLogAttrId, 0, [](O o) { o << Zel::U32{0}; });
   say("tried " + std::to_string(local.size()) + " refused " + std::to_string(refused) + " sent " +
       std::to_string(sent));
}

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
   auto const deadline = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(args.deadline));
   Zel::ActivityLoop loop;
   auto mounts = Zel::Dir::dirIs("");
   std::vector<std::string> changes;
   std::vector<Ptr<Zel::Entity::NotifieeConst>> observers;
   Ptr<Zel::StreamConnection> upstream;
   bool dropped = false;     // closed by the member counter, not reconnected yet
   Zel::U64 reconnects = 0;  // with --follow
   Zel::U64 lastSyncedDump = 0, syncedDumps = 0;  // with --dump-synced-from
   bool reconnected = false;
   Zel::Entity const* copyBeforeDrop = nullptr;
   // With --watch-children: the children held at the drop, and their observers.
   std::map<std::string, Ptr<GeneralStatus>> heldAtDrop;
   std::map<GeneralStatus const*, Ptr<ChildObserver>> childObservers;
   auto drop = [&](GeneralStatus* s) {
      dropped = true;
      copyBeforeDrop = s;
      if (auto* tree = dynamic_cast<Status*>(s); tree && args.watchChildren) {
         heldAtDrop = childrenOf(tree);
      }
      upstream->close("dropped by the test");
   };

   auto watcher = Ptr<MountWatcher>(new MountWatcher);
   watcher->onCopy = [&](GeneralStatus* s) {
      if (args.changes) {
         observers.push_back(
             attached(Ptr<GeneralStatus::Notifiee>(new ChangeRecorder(&changes)), s));
      }
      if (args.dropAtMember && !copyBeforeDrop) {
         observers.push_back(attached(Ptr<GeneralStatus::Notifiee>(new MemberCounter(
                                          args.dropAtMember, [&, s] { drop(s); })),
                                      s));
      }
      auto* tree = dynamic_cast<Status*>(s);
      if (args.dropAtChild && !copyBeforeDrop && tree) {
         auto seen = std::make_shared<Zel::U32>(0);
         observers.push_back(
             attached(Ptr<Status::Notifiee>(new ChildCounter([&, s, seen](GeneralStatus* c) {
                         if (args.watchChildren && !childObservers.count(c)) {
                            childObservers[c] =
                                attached(Ptr<ChildObserver>(new ChildObserver(&reconnected)), c);
                         }
                         if (!copyBeforeDrop && ++*seen == args.dropAtChild) drop(s);
                      })),
                      s));
      }
   };
   watcher->isWeakReferenceIs(true);
   watcher->notifierIs(Ptr<Zel::PtrInterface const>(mounts.ptr()));

   Zel::TcpOptions tcp;
   tcp.linkTimeout = args.linkTimeout;
   tcp.connectTimeout = 1;
   bool const tls = !args.tls.certificate.empty();
   auto const tlsConnecting =
       tls ? Zel::TlsContext::contextIs(Zel::TlsContext::Side::connecting, args.tls) : nullptr;
   auto connect = [&] {
      Zel::StreamConnection::Options o;
      if (args.wholeStates) o = Zel::StreamConnection::Options::offering();
      if (args.inCapacity) o.inCapacity = args.inCapacity;
      if (auto const a = tcpAddress(args.connect)) {
         upstream = tls ? Zel::tlsConnect(a->first, a->second, tlsConnecting, o, tcp)
                        : Zel::tcpConnect(a->first, a->second, o, tcp);
      } else {
         upstream = Zel::unixSocketConnect(Zel::String8(args.connect), o);
      }
      upstream->demuxer()->mountDirIs(mounts);
      loop.connectionIs(upstream);
   };

   Ptr<Zel::StreamListener> listener;
   std::vector<Ptr<Zel::StreamConnection>> subscribers;
   std::size_t subscribersOpen = 0;
   Zel::U64 heard = 0;

   try {
      connect();
      if (!args.publish.empty()) {
         if (auto const a = tcpAddress(args.publish)) {
            listener = tls ? Ptr<Zel::StreamListener>(Zel::tlsListenerIs(
                                 a->first, a->second,
                                 Zel::TlsContext::contextIs(Zel::TlsContext::Side::accepting,
                                                            args.tls),
                                 tcp))
                           : Ptr<Zel::StreamListener>(
                                 Zel::TcpListener::listenerIs(a->first, a->second, tcp));
         } else {
            listener = Zel::UnixSocketListener::listenerIs(Zel::String8(args.publish));
         }
         auto const published = args.wholeStates ? Zel::StreamConnection::Options::offering()
                                                 : Zel::StreamConnection::Options();
         loop.listenerIs(listener, [&](Ptr<Zel::StreamConnection> const& c) {
            ++subscribersOpen;
            subscribers.push_back(c);
            c->demuxer()->publishedDirIs(mounts);
            c->onClosedIs([&](Zel::StreamConnection& closed) {
               --subscribersOpen;
               heard += closed.demuxer()->messagesRead();
               // Subscribers that come back again and again are not kept once gone.
               if (args.follow) {
                  std::string const why = closed.closeReason().stdString();
                  if (!isCut(why)) say("gave up a subscriber: " + why);
                  std::erase_if(subscribers, [&](auto const& s) { return s.ptr() == &closed; });
               }
            });
         }, published);
         say("listening");
      }
      bool inSync = false;
      bool done = false;
      Zel::U64 refusedEarlier = 0;  // on connections dropped since
      bool reported = false;
      bool triedWrites = false;
      for (;;) {
         loop.runOnce(20);
         if (std::chrono::steady_clock::now() > deadline) fail(3, "out of time");
         if (dropped && !upstream->isOpen()) {
            say("dropped");
            std::string line;
            if (!std::getline(std::cin, line)) fail(2, "stdin closed while dropped");
            dropped = false;
            reconnected = true;
            inSync = false;
            refusedEarlier += upstream->demuxer()->messagesRefused();
            connect();
            continue;
         }
         if (!upstream->isOpen() && !done && args.reconnect) {
            say("closed " + upstream->closeReason().stdString());
            for (Zel::Name const& name : mounts->entryNames()) {
               if (!copyBeforeDrop) copyBeforeDrop = mounts->entry(name)->entity();
            }
            inSync = false;
            refusedEarlier += upstream->demuxer()->messagesRefused();
            connect();
            continue;
         }
         if (args.follow && !upstream->isOpen() && !done) {
            Ptr<Zel::StreamConnection> const gone = upstream;
            try {
               connect();
            } catch (Zel::Exception const&) {
               continue;  // the old connection stays, closed, until a new one is made
            }
            std::string const why = gone->closeReason().stdString();
            if (!isCut(why)) say("gave up " + why);
            auto const* d = gone->demuxer();
            if (d->messagesRefused()) std::cerr << "last refusal: " << d->lastRefusal() << "\n";
            refusedEarlier += d->messagesRefused();
            ++reconnects;
            inSync = false;
            continue;
         }
         if (!upstream->isOpen() && !done) {
            say("ended " + upstream->closeReason().stdString());
            fail(2, "the connection closed: " + upstream->closeReason().stdString());
         }
         bool const nowInSync =
             upstream->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
         if (nowInSync && !inSync) say("insync");
         if (nowInSync && !inSync && args.tryWrites && !triedWrites) {
            triedWrites = true;
            for (Zel::Name const& name : mounts->entryNames()) {
               if (auto* tree = dynamic_cast<Status*>(mounts->entry(name)->entity())) {
                  tryWrites(tree, *upstream);
               }
            }
         }
         if (args.dumpSyncedFrom && nowInSync) {
            for (Zel::Name const& name : mounts->entryNames()) {
               auto* s = dynamic_cast<GeneralStatus*>(mounts->entry(name)->entity());
               Zel::U64 const v = s ? s->version() : 0;
               if (v < args.dumpSyncedFrom || v >= args.untilVersion) continue;
               if (inSync && v == lastSyncedDump) continue;
               lastSyncedDump = v;
               // Whole or not at all, for a test that looks while it runs.
               auto const now = std::chrono::steady_clock::now().time_since_epoch().count();
               std::string const file = args.dump + ".sync." + std::to_string(v) + "." +
                                        std::to_string(now) + "." + std::to_string(++syncedDumps);
               std::ofstream(file + ".part") << hwe2e::dumpDir(*mounts);
               std::rename((file + ".part").c_str(), file.c_str());
            }
         }
         inSync = nowInSync;
         if (!done) {
            bool reached = false;
            for (Zel::Name const& name : mounts->entryNames()) {
               auto* s = dynamic_cast<GeneralStatus*>(mounts->entry(name)->entity());
               reached = reached || (s && s->version() == args.untilVersion);
            }
            if (!reached || (args.follow && !nowInSync)) continue;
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
            if (args.watchChildren && copyBeforeDrop) {
               std::map<std::string, Ptr<GeneralStatus>> now;
               for (Zel::Name const& name : mounts->entryNames()) {
                  if (auto* tree = dynamic_cast<Status*>(mounts->entry(name)->entity())) {
                     now = childrenOf(tree);
                  }
               }
               int kept = 0, replaced = 0, heardLatest = 0;
               for (auto const& [key, child] : heldAtDrop) {
                  auto it = now.find(key);
                  if (it == now.end()) continue;
                  if (it->second != child) {
                     ++replaced;
                     continue;
                  }
                  ++kept;
                  auto const& o = childObservers.at(child.ptr());
                  heardLatest += o->heardSince && o->last == child->otherEvents();
               }
               say("children kept " + std::to_string(kept) + " replaced " +
                   std::to_string(replaced) + " heard " + std::to_string(heardLatest));
            }
            if (args.follow) say("reconnected " + std::to_string(reconnects));
            // Nothing a publisher sends in these tests is to be refused.
            auto const* d = upstream->demuxer();
            say("refused " + std::to_string(refusedEarlier + d->messagesRefused()));
            if (d->messagesRefused()) std::cerr << "last refusal: " << d->lastRefusal() << "\n";
            say(std::string("whole states ") + (d->peerTakesWholeState() ? "yes" : "no"));
            say("done");
            done = true;
         }
         if (args.publish.empty()) break;
         if (args.follow) {
            // Its subscribers come and go: a relay that follows stays until a line on stdin.
            pollfd in{0, POLLIN, 0};
            if (!done || ::poll(&in, 1, 0) <= 0) continue;
            say("heard " + std::to_string(heard));
            break;
         }
         // A relay stays until the copies it serves have had everything and gone.
         if (!subscribers.empty() && subscribersOpen == 0) {
            if (!reported) say("heard " + std::to_string(heard));
            reported = true;
            break;
         }
      }
      // The loop closes what is still open when it goes, after the locals that these callbacks
      // use have gone.
      for (auto const& c : subscribers) c->onClosedIs({});
   } catch (Zel::Exception const& e) {
      fail(2, e.message().stdString());
   }
   return 0;
}
