// hostwatch get, watch, set and delete against a publisher: what they print, how `watch --json`
// carries a tree across a cut and a resync, and who may write.
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/EntityRef.h>
#include <Zel/GenericIf.h>
#include <Zel/GenericIfList.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PeerCredentials.h"
#include "e2e/RandomWrites.h"
#include "e2e/StatusDump.h"
#include "tools/OwnPublisher.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"
#include "tools/OtherUsers.h"

using namespace ToolTest;
using Hostwatch::MacEvent;
using Hostwatch::Status;
using Zel::Ptr;

namespace {

// The helper wraps plain text in the library's string type, so the tests can write a port name as
// it appears in refs and keys.
Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

// Runs the command to its end while the publisher serves.
ToolRun runServed(OwnPublisher& publisher, std::vector<std::string> const& args) {
   // The command is a process of its own and the publisher is driven by pump() from this thread. A
   // blocking wait for the command would leave it with nobody to answer it, so the loop alternates
   // between the two until the command ends.
   ToolProcess p(args);
   while (p.running()) publisher.pump(0.01);
   return p.finish();
}

// The tree holds one thing of each sort the commands can address: a plain attribute (6), a log
// entry under key 3, an interface child and a forwarding child under 2. The tests below expect
// exactly these keys and numbers, so a change here changes their results.
Ptr<Status> smallTree() {
   Ptr<Status> sw = Hostwatch::statusFactory("sw");
   sw->learnedDynamicMacsIs(6);
   sw->macEventLogIs(3, MacEvent(1.5, Bridging::Fid(2), {}, intf("Ethernet3"), {}, {}, {}));
   sw->intfStatusIs(intf("Ethernet3"))->moveEventsIs(12);
   sw->fdbStatusIs(Bridging::Fid(2))->versionIs(4);
   return sw;
}

// Each call names one word more than an entity needs: REF alone prints the entity, REF with an
// attribute prints its value, and REF, attribute and key print one member. Without --json the
// value is bare text and a newline.
TEST(GenericCommands, GetPrintsAnEntityAnAttributeOrAMember) {
   SocketDir dir;
   std::string const s = dir.path("s");
   OwnPublisher publisher(s, smallTree());
   ToolRun r = runServed(publisher, {"get", "-s", s, "sw/intfStatus/Ethernet3", "moveEvents"});
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_EQ(r.out, "12\n");
   r = runServed(publisher, {"get", "-s", s, "sw/fdbStatus/2", "fid"});
   EXPECT_EQ(r.out, "2\n") << r.err;
   r = runServed(publisher, {"get", "--json", "-s", s, "sw", "macEventLog", "3"});
   // A value type comes out as one JSON string holding its descriptor text, not as an object. The
   // 40 characters compared end with the colon after 'time', so the check covers the type and the
   // first field's name and leaves the values out.
   EXPECT_EQ(nlohmann::json::parse(r.out).get<std::string>().substr(0, 40),
             "Value('Hostwatch::MacEvent', ** {'time':");
   r = runServed(publisher, {"get", "--json", "-s", s, "sw"});
   ASSERT_EQ(r.status, 0) << r.err;
   auto const j = nlohmann::json::parse(r.out);
   EXPECT_EQ(j["learnedDynamicMacs"], 6);
   // A child is told by its ref rather than by its content, so the entity's JSON does not nest the
   // whole tree.
   EXPECT_EQ(j["intfStatus"][0]["value"], "sw/intfStatus/Ethernet3");
   EXPECT_EQ(j["logMax"], 4);
   EXPECT_FALSE(j.contains("name"));  // the runtime's own attributes are no state

   // Text that names nothing: a clear error naming it, and no name interned in the publisher's
   // process either (the lookup happens in the command's own).
   struct Case {
      std::vector<std::string> words;
      // Status 2 stands for words that cannot be resolved or read, such as a misspelt ref or a key
      // of the wrong type. Status 1 is expected where the key is well formed but the collection
      // has no such member, as with Ethernet9.
      int status;
      std::string error;
   };
   for (Case const& c : std::vector<Case>{
            {{"sw/intfStatus/Ethernt3"}, 2, "REF 'sw/intfStatus/Ethernt3' names no entity"},
            {{"sw junk"}, 2, "REF 'sw junk' names no entity of the publisher: junk at column 2"},
            {{"sw", "noSuch"}, 2, "has no attribute 'noSuch'"},
            {{"sw", "macEventLog", "x"}, 2, "KEY 'x' is no Zel::U32 of macEventLog"},
            {{"sw", "intfStatus", "Ethernet9"}, 1, "sw has no intfStatus 'Ethernet9'"},
            {{"sw", "version", "1"}, 2, "version is no collection"},
        }) {
      std::vector<std::string> args = {"get", "-s", s};
      args.insert(args.end(), c.words.begin(), c.words.end());
      r = runServed(publisher, args);
      EXPECT_EQ(r.status, c.status) << c.words[0];
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty());
   }
}

// The value of a JSON line's value or key, as the text the type's descriptor reads.
std::string textOf(nlohmann::json const& v) {
   // A JSON string is taken without its quotes, so "Ethernet3" gives Ethernet3, while dump() would
   // keep them. Anything else is dumped, so the number 3 gives the text 3.
   return v.is_string() ? v.get<std::string>() : v.dump();
}

// Applies one line of `watch --json` to `root`, mounted in `dir` as the publisher's is.
void replay(Zel::Dir& dir, Status& root, nlohmann::json const& line) {
   // These lines tell of the connection, such as lost or in sync, and name no entity to change.
   if (line.contains("publisher")) return;
   Zel::String8 const ref(line["ref"].get<std::string>());
   Zel::String8::IteratorConst it = ref.begin();
   // The ref is resolved by walking from the directory, so the copy has to be mounted under the
   // publisher's name, and a child's own lines can only be applied after the line that made it. A
   // failed ASSERT leaves just this helper; the caller goes on to the next line.
   Ptr<Zel::PtrInterface> e = Zel::sequenceToValueOfPtr(it, ref.end(), &dir);
   ASSERT_TRUE(e) << line.dump();
   Ptr<Zel::GenericIf> gi = Zel::ZelType::genericIf(e.ptr(), false);
   Ptr<Zel::ZelAttr> a = gi->type()->attrTable()->attr(line["attribute"].get<std::string>());
   ASSERT_TRUE(a) << line.dump();
   using Op = Zel::GenericIf::AttributeOp;
   // The key stays null for an attribute that is no collection, and the code below tells the two
   // cases apart by that.
   Ptr<Zel::GenericIf> key;
   if (line.contains("key")) {
      // The attribute's own key type reads the text, so the same code handles a number for
      // macEventLog and a port name for intfStatus.
      key = a->keyType()->genericIfFromStrep(Zel::String8(textOf(line["key"])), true);
   }
   bool const deleted = line.contains("deleted");
   if (a->type()->isEntity()) {  // a child: made by its key, or deleted
      if (deleted) {
         gi->attributeOp(Op(a->id(), Op::opDelete), key, nullptr);
      } else {
         // A child is not assigned but constructed: the key goes in as the single constructor
         // argument, and the key operand stays null. Ethernet3 thus makes an interface status
         // whose intfId is Ethernet3.
         gi->attributeOp(Op(a->id(), Op::opWrite), nullptr, Zel::GenericIf::List::listIs({key}));
      }
      return;
   }
   if (deleted) {
      gi->attributeOp(Op(a->id(), Op::opDelete), key, nullptr);
      return;
   }
   // The value is parsed by the attribute's type and compared with the current one as text. Only a
   // single attribute gets this check; a collection member goes straight to the write.
   auto value = a->type()->genericIfFromStrep(Zel::String8(textOf(line["value"])), true);
   // The constants (logMax, a child's key) are told, and are already so.
   if (!key && gi->attributeOp(Op(a->id(), Op::opRead), nullptr, nullptr)->strRep() ==
                   value->strRep()) {
      return;
   }
   gi->attributeOp(Op(a->id(), Op::opWrite), key, value);
   (void)root;
}

// The test takes the printed stream as the only source for a second tree and compares the two at
// the end. A change that the watch dropped, misordered or failed to catch up on after the cut
// would show as a difference in the dumps.
TEST(GenericCommands, WatchJsonReplayedOntoAnEmptyCopyGivesThePublishersTreeAcrossACut) {
   SocketDir dir;
   std::string const s = dir.path("s");
   hwe2e::RandomTreeWriter writer(20240305, 6, 4);
   // The test keeps its own reference to the tree, since it must outlive the first publisher,
   // change while none serves it and then be handed to the second.
   Ptr<Status> sw = writer.tree();
   auto publisher = std::make_unique<OwnPublisher>(s, sw);
   ToolProcess watch({"watch", "--json", "-s", s});
   // Waits up to 1000 rounds of about 10 ms for the text to appear. During the cut there is no
   // publisher to pump, so it sleeps instead. The search covers all output since the start, so a
   // text that was printed before would match at once.
   auto seen = [&](std::string const& what) {
      for (int i = 0; i < 1000 && watch.out().find(what) == std::string::npos; ++i) {
         if (publisher) publisher->pump(0.01);
         else std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return watch.out().find(what) != std::string::npos;
   };
   // Seeing an attribute line shows that the watch is connected and printing before the random
   // writes start.
   ASSERT_TRUE(seen("\"attribute\": \"version\"")) << watch.err();
   for (int i = 0; i < 400; ++i) {
      writer.write(*sw);
      publisher->pump(0.001);
   }
   // The cut: the publisher goes, the tree changes meanwhile, a publisher serves it again and
   // the watch resyncs.
   publisher.reset();
   ASSERT_TRUE(seen("\"publisher\": \"lost\"")) << watch.out();
   // Nobody serves the tree during these writes, so the watch cannot see them one by one; only the
   // resync can bring their result into the copy.
   for (int i = 0; i < 200; ++i) writer.write(*sw);
   publisher = std::make_unique<OwnPublisher>(s, sw);
   ASSERT_TRUE(seen("\"publisher\": \"in sync\"")) << watch.err();
   for (int i = 0; i < 400; ++i) {
      writer.write(*sw);
      publisher->pump(0.001);
   }
   sw->versionIs(1ull << 40);  // no random write makes it: the end of the stream
   // The marker is looked for as decimal text, 1099511627776. As it is the last write, the watch
   // may be stopped once it has appeared.
   ASSERT_TRUE(seen(std::to_string(1ull << 40))) << watch.err();
   watch.signal(SIGTERM);
   ToolRun const r = watch.finish();
   EXPECT_EQ(r.status, 0) << r.err;

   // The copy starts empty and is mounted under its own name, sw, which is the first part of the
   // refs in the stream.
   Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
   Ptr<Status> copy = Hostwatch::statusFactory("sw");
   mounts->entryIs(copy->name(), copy);
   std::size_t changes = 0;
   for (std::string const& text : linesOf(r.out)) {
      replay(*mounts, *copy, nlohmann::json::parse(text));
      ++changes;
   }
   // The 400 pumped writes on either side of the cut make 800, so this guards against a stream so
   // short that the comparison below would prove little.
   EXPECT_GT(changes, 800u);
   EXPECT_EQ(hwe2e::dumpStatus(*copy), hwe2e::dumpStatus(*sw));
}

TEST(GenericCommands, CoalescedWatchGivesOneLinePerCollectionBurst) {
   SocketDir dir;
   std::string const s = dir.path("s");
   OwnPublisher publisher(s, smallTree());
   ToolProcess watch({"watch", "--json", "--coalesce", "--changes-only", "-s", s, "sw"});
   // With --changes-only there is no initial output to wait for, so the watch gets a fixed time to
   // connect before the tree changes.
   publisher.pump(0.5);
   // In one round of the publisher, so in one read of the watch.
   for (Zel::U32 k = 10; k < 13; ++k) {
      publisher.status->macEventLogIs(k, MacEvent(k, Bridging::Fid(1), {}, {}, {}, {}, {}));
   }
   // With the three writes above this makes four changes to one collection, while the two writes
   // below touch a single attribute.
   publisher.status->macEventLogDel(3);
   publisher.status->learnedDynamicMacsIs(1);
   publisher.status->learnedDynamicMacsIs(2);
   for (int i = 0; i < 200 && linesOf(watch.out()).size() < 2; ++i) publisher.pump(0.01);
   // The extra time lets a surplus line arrive; without it the count of exactly two could pass too
   // early.
   publisher.pump(0.2);
   watch.signal(SIGTERM);
   ToolRun const r = watch.finish();
   std::vector<std::string> const lines = linesOf(r.out);
   ASSERT_EQ(lines.size(), 2u) << r.out;
   auto const burst = nlohmann::json::parse(lines[0]);
   EXPECT_EQ(burst["attribute"], "macEventLog");
   ASSERT_EQ(burst["changes"].size(), 4u);
   // The deletion of key 3 was made last but is told first, ahead of keys 10, 11 and 12.
   EXPECT_EQ(burst["changes"][0]["key"], 3);
   EXPECT_EQ(burst["changes"][0]["deleted"], true);
   // Of the two writes, 1 and then 2, only the final value is told.
   EXPECT_EQ(nlohmann::json::parse(lines[1])["value"], 2);
}

// Runs the command as `nobody` (the tests run as root); its status and standard error.
ToolRun runAsNobody(OwnPublisher& publisher, std::vector<std::string> const& args,
                    std::string const& scratch) {
   passwd const* nobody = ::getpwnam("nobody");
   if (!nobody) return {};
   pid_t const pid = ::fork();
   if (pid == 0) {
      // The order matters: groups go first, then the group id, then the user id, because a process
      // that has given up root may no longer change its groups. Status 99 marks a failure here.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid,
                                                       nobody->pw_gid) != 0 ||
          ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
         ::_exit(99);
      }
      ToolRun const run = runTool(args);
      // After the fork the child's memory is its own, so the error text travels back through a
      // file. The temporary stream closes at the end of this statement, which writes the text out
      // before _exit() ends the process without running destructors.
      std::ofstream(scratch) << run.err;
      ::_exit(run.exited ? run.status : 98);
   }
   // The child is polled rather than waited for, since the parent has to keep the publisher going
   // for the command to get its answer.
   int status = 0;
   while (::waitpid(pid, &status, WNOHANG) == 0) publisher.pump(0.01);
   ToolRun run;
   run.exited = WIFEXITED(status);
   run.status = WEXITSTATUS(status);
   std::ifstream in(scratch);
   run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   return run;
}

TEST(GenericCommands, OnlyAnAllowedWriterChangesThePublisherAndEveryMirrorSeesIt) {
   if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
   if (auto const why = ToolTest::whyOthersCannotRun(HOSTWATCH_TOOL); !why.empty()) {
      GTEST_SKIP() << why;
   }
   // The directory is opened to everyone, since the command run as nobody must reach the socket in
   // it and create its error file there.
   SocketDir dir;
   ::chmod(dir.path(".").c_str(), 0777);
   std::string const s = dir.path("s");
   HostwatchTool::Writers writers;
   writers.writerIs("root");
   // The callback decides by the peer of each connection who may write. It refers to `writers`,
   // which is declared first and so outlives the publisher. The socket's mode is opened to all
   // users below, so a refusal comes from this decision and not from the file system.
   OwnPublisher publisher(s, smallTree(),
                          [&](int fd) { return writers.allowsPeerOf(fd); });
   ::chmod(s.c_str(), 0666);
   ToolProcess mirror({"watch", "--json", "--changes-only", "-s", s});
   publisher.pump(0.3);
   std::string const before = hwe2e::dumpStatus(*publisher.status);

   ToolRun r = runAsNobody(publisher, {"set", "-s", s, "sw", "learnedDynamicMacs", "77"},
                           dir.path("err"));
   // A refusal by the publisher gives status 1, unlike the texts further down that the command
   // itself turns away with 2.
   EXPECT_EQ(r.status, 1) << r.err;
   EXPECT_NE(r.err.find("refused the change: "), std::string::npos) << r.err;
   EXPECT_NE(r.err.find("write-update from readonly proxy: sw"), std::string::npos) << r.err;
   EXPECT_EQ(hwe2e::dumpStatus(*publisher.status), before);

   // Bad text changes nothing and sends nothing.
   for (std::vector<std::string> const& words : std::vector<std::vector<std::string>>{
            {"sw", "learnedDynamicMacs", "77x"},
            {"sw", "macEventLog", "-1", "Value('Hostwatch::MacEvent', ** {})"},
            {"sw", "macEventLog", "5", "Value('Hostwatch::MacEvent', ** {}) x"},
            {"sw/intfStatus/Nope", "addEvents", "1"},
            {"sw", "logMax", "5"},
        }) {
      // The cases are text left over after a number, a negative key for an unsigned type, text
      // left over after a value, an entity that does not exist, and the constant logMax.
      std::vector<std::string> args = {"set", "-s", s};
      args.insert(args.end(), words.begin(), words.end());
      r = runServed(publisher, args);
      EXPECT_EQ(r.status, 2) << words[0] << " " << words[1] << ": " << r.err;
      EXPECT_EQ(hwe2e::dumpStatus(*publisher.status), before);
   }

   r = runServed(publisher, {"set", "-s", s, "sw/intfStatus/Ethernet3", "addEvents", "5"});
   EXPECT_EQ(r.status, 0) << r.err;
   r = runServed(publisher, {"delete", "-s", s, "sw", "macEventLog", "3"});
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_EQ(publisher.status->intfStatus(intf("Ethernet3"))->addEvents(), 5u);
   EXPECT_EQ(publisher.status->macEventLogSize(), 0u);
   for (int i = 0; i < 100 && linesOf(mirror.out()).size() < 2; ++i) publisher.pump(0.01);
   mirror.signal(SIGTERM);
   std::vector<std::string> const seen = linesOf(mirror.finish().out);
   // Two lines, one for each accepted change, also show that neither the refused write nor the bad
   // texts reached the mirror.
   ASSERT_EQ(seen.size(), 2u);
   EXPECT_EQ(nlohmann::json::parse(seen[0])["ref"], "sw/intfStatus/Ethernet3");
   EXPECT_EQ(nlohmann::json::parse(seen[1])["deleted"], true);
}

}  // namespace
