// The Wireshark dissector (contrib/wireshark/hostwatch.lua) on a capture of real connections
// over TCP (StreamCapture): a publisher's whole tree as `hostwatch show` received it, read back
// from what tshark shows and held against what the publisher printed; and bytes of another
// protocol, malformed frames and frames cut short, which must each be an error that tshark
// shows, never a Lua error.
#include <gtest/gtest.h>

#include <Bridging/EntryType.h>

#include <unistd.h>
#include <cmath>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/Json.h"
#include "tools/StreamCapture.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"
#include "tools/TsharkJson.h"

namespace ToolTest {
namespace {

// tshark numbers the capture's connections in the order they were made.
std::string const showStream = "0", otherProtocolStream = "1", malformedStream = "2",
                  halfFrameStream = "3", randomStream = "4";
// The port of the relay's TCP side, where the publisher's bytes come from.
std::string const relayPort = "9700";

class Dissector : public ::testing::Test {
protected:
   static void SetUpTestSuite() {
      if (StreamCapture::unavailable()) return;
      capture = StreamCapture::make();
      if (capture) dissected = dissect(capture->file);
   }
   static void TearDownTestSuite() {
      // HOSTWATCH_KEEP_CAPTURE=DIR keeps each capture there, for a look in Wireshark.
      if (char const* keep = std::getenv("HOSTWATCH_KEEP_CAPTURE"); keep && capture) {
         std::filesystem::copy_file(
             capture->file,
             std::string(keep) + "/hostwatch-" + std::to_string(::getpid()) + ".pcapng",
             std::filesystem::copy_options::overwrite_existing);
      }
      capture.reset();
   }
   void SetUp() override {
      if (auto why = StreamCapture::unavailable()) GTEST_SKIP() << *why;
      ASSERT_TRUE(capture) << "no capture was made";
      ASSERT_TRUE(dissected.ran) << "tshark did not run";
   }

   static std::unique_ptr<StreamCapture> capture;
   static Dissected dissected;
};

std::unique_ptr<StreamCapture> Dissector::capture;
Dissected Dissector::dissected;

std::string text(Json const& item, std::string const& key) {
   auto it = item.find(key);
   return it != item.end() && it->is_string() ? it->get<std::string>() : "";
}

std::uint64_t hexId(std::string const& text) { return std::stoull(text, nullptr, 16); }

std::string numberText(Json const& n) { return n.dump(); }

// The values a message carries, each with the fields a scalar message of its attribute has: the
// message itself, or each value of a whole state.
std::vector<Json> valuesOf(Json const& message) {
   auto it = message.find("hostwatch.whole_state.value_tree");
   if (it == message.end()) return {message};
   if (it->is_array()) return {it->begin(), it->end()};
   return {*it};
}

void expectNoLuaError(Dissected const& d) {
   EXPECT_EQ(d.diagnostics.find("Lua"), std::string::npos) << d.diagnostics;
   for (Dissected::Error const& e : d.errors) {
      EXPECT_EQ(e.text.find("Lua Error"), std::string::npos)
          << "stream " << e.stream << ": " << e.text;
      EXPECT_EQ(e.text.find("dissector failed"), std::string::npos)
          << "stream " << e.stream << ": " << e.text;
   }
}

// Each status of the printed tree, by the name the dissector gives its entity.
std::map<std::string, Json> entitiesOf(Json const& tree) {
   std::map<std::string, Json> out{{tree.at("name").get<std::string>(), tree}};
   std::string const root = tree.at("name").get<std::string>();
   for (Json const& intf : tree.at("interfaces")) {
      out[root + "/intfStatus/" + intf.at("intf").get<std::string>()] = intf;
   }
   for (Json const& fid : tree.at("fids"))
      out[root + "/fdbStatus/" + numberText(fid.at("fid"))] = fid;
   return out;
}

TEST_F(Dissector, EveryFrameOfARealStreamIsDissectedWithoutAnError) {
   EXPECT_EQ(Json::parse(capture->shown), Json::parse(capture->published))
       << "the relay did not carry the stream exactly";
   for (std::string const& e : dissected.errorsOf(showStream)) ADD_FAILURE() << e;
   expectNoLuaError(dissected);
   std::set<std::string> kinds;
   int preambles = 0, offers = 0, wholeStates = 0;
   for (auto const& m : dissected.messagesOf(showStream)) {
      if (m.fields.contains("hostwatch.preamble.magic")) ++preambles;
      if (text(m.fields, "hostwatch.kind") == "offer whole states") ++offers;
      if (m.fields.contains("hostwatch.whole_state.count")) {
         ++wholeStates;
         // Both sides offered, so the publisher's runs of scalars came as whole states.
         EXPECT_EQ(std::to_string(valuesOf(m.fields).size()),
                   text(m.fields, "hostwatch.whole_state.count"))
             << m.fields.dump();
      }
      for (Json const& value : valuesOf(m.fields)) {
         std::string const kind = text(value, "hostwatch.kind");
         if (!kind.empty()) kinds.insert(kind.substr(0, kind.find_first_of("=[")));
      }
   }
   EXPECT_EQ(preambles, 2) << "one preamble from each side";
   EXPECT_EQ(offers, 2) << "an offer from each side";
   EXPECT_GT(wholeStates, 0) << "no whole state in the stream";
   for (char const* kind :
        {"announce Status sw as 0x5", "begin macEventLog", "end macEventLog", "begin intfStatus",
         "end fdbStatus", "sync mode in sync", "learnedDynamicMacs ", "version ", "macEventLog"}) {
      EXPECT_TRUE(kinds.count(kind)) << "no message of kind '" << kind << "'";
   }
}

TEST_F(Dissector, EntityIdsAttributeNamesAndCountersAreWhatThePublisherPrinted) {
   Json const tree = Json::parse(capture->published);
   std::map<std::string, Json> const entities = entitiesOf(tree);

   // Each status is announced once, under an id of the accepting side's range (4k + 1).
   std::map<std::uint64_t, std::string> names;
   for (auto const& m : dissected.messagesOf(showStream)) {
      std::string const announced = text(m.fields, "hostwatch.announced");
      if (announced.empty()) continue;
      std::string const id = m.fields.contains("hostwatch.announced_id")
                                 ? text(m.fields, "hostwatch.announced_id")
                                 : text(m.fields, "hostwatch.child_id");
      std::uint64_t const eid = hexId(id);
      EXPECT_EQ(eid % 4, 1u) << announced << " as " << id;
      EXPECT_GT(eid, 1u);
      EXPECT_TRUE(names.emplace(eid, announced).second) << id << " announced twice";
   }
   std::set<std::string> announced, expected;
   for (auto const& [id, name] : names) announced.insert(name);
   for (auto const& [name, status] : entities) expected.insert(name);
   EXPECT_EQ(announced, expected);

   // Every message names the entity its id was announced as; the last value of each attribute
   // is the one the publisher printed.
   std::map<std::string, std::map<std::string, std::string>> values;
   std::map<std::string, std::map<std::string, Json>> events;
   for (auto const& m : dissected.messagesOf(showStream)) {
      if (!m.fields.contains("hostwatch.header_tree")) continue;
      std::uint64_t const eid =
          hexId(text(m.fields.at("hostwatch.header_tree"), "hostwatch.entity_id"));
      if (!names.count(eid)) continue;
      std::string const entity = names.at(eid);
      EXPECT_EQ(text(m.fields, "hostwatch.entity"), entity);
      for (Json const& item : valuesOf(m.fields)) {
         std::string const attr = text(item, "hostwatch.attr_name");
         if (attr.empty()) continue;
         std::string const value = text(item, "hostwatch.attr." + attr);
         if (attr == "macEventLog" && item.contains("hostwatch.MacEvent_tree")) {
            events[entity][value] = item.at("hostwatch.MacEvent_tree");
         } else if (!value.empty()) {
            values[entity][attr] = value;
         }
      }
   }
   for (auto const& [name, status] : entities) {
      SCOPED_TRACE(name);
      for (auto const& [counter, n] : status.at("counters").items()) {
         EXPECT_EQ(values[name][counter], numberText(n)) << counter;
      }
      for (char const* attr : {"version", "logFirst", "logLast"}) {
         EXPECT_EQ(values[name][attr], numberText(status.at(attr))) << attr;
      }
      ASSERT_FALSE(status.at("events").empty());
      for (Json const& event : status.at("events")) {
         std::string const seq = numberText(event.at("seq"));
         ASSERT_TRUE(events[name].count(seq)) << "event " << seq;
         Json const& seen = events[name].at(seq);
         EXPECT_NEAR(std::stod(text(seen, "hostwatch.MacEvent.time")),
                     event.at("time").get<double>(), 1e-4);
         EXPECT_EQ(text(seen, "hostwatch.MacEvent.fid"), numberText(event.at("fid")));
         EXPECT_EQ(text(seen, "hostwatch.MacEvent.address"),
                   event.at("address").get<std::string>());
         EXPECT_EQ(text(seen, "hostwatch.MacEvent.intf"), event.at("intf").get<std::string>());
         EXPECT_EQ(text(seen, "hostwatch.MacEvent.oldIntf"),
                   event.at("oldIntf").get<std::string>());
         for (char const* etype : {"etype", "oldEtype"}) {
            auto const n = static_cast<Zel::U32>(
                std::stoul(text(seen, std::string("hostwatch.MacEvent.") + etype)));
            EXPECT_STREQ(Bridging::entryTypeName(Bridging::EntryTypeInstance(n)),
                         event.at(etype).get<std::string>().c_str());
         }
      }
   }
}

TEST_F(Dissector, AnotherProtocolMalformedFramesAndAHalfFrameAreErrorsNotLuaErrors) {
   expectNoLuaError(dissected);
   EXPECT_EQ(dissected.errorsOf(otherProtocolStream),
             std::vector<std::string>{"the peer is not an attribute log (it sent 47 45)"});

   std::vector<std::string> const errors = dissected.errorsOf(malformedStream);
   std::vector<MalformedFrame> const frames = malformedFrames();
   ASSERT_EQ(errors.size(), frames.size()) << ::testing::PrintToString(errors);
   for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NE(errors[i].find(frames[i].error), std::string::npos)
          << "frame " << i << ": " << errors[i];
   }

   EXPECT_EQ(dissected.errorsOf(halfFrameStream),
             std::vector<std::string>{
                 "the connection closed in the middle of a frame: 30 of its 204 bytes came"});
}

TEST_F(Dissector, RandomFramesAreEachDissectedOrShownAsAnError) {
   // expectNoLuaError() covers them with the rest; here, that each was dissected as a message.
   // (The publisher's side of the connection sends it its tree, as to any subscriber.)
   std::size_t frames = 0;
   for (auto const& m : dissected.messagesOf(randomStream)) {
      if (m.fromPort == relayPort || !m.fields.contains("hostwatch.header")) continue;
      ++frames;
      EXPECT_FALSE(text(m.fields, "hostwatch.kind").empty()) << m.fields.dump();
   }
   EXPECT_EQ(frames, 400u);
   EXPECT_FALSE(dissected.errorsOf(randomStream).empty());
}

TEST_F(Dissector, FindsAStreamOnAnyPortByItsPreamble) {
   Dissected const d = dissect(capture->file, {"-o", "hostwatch.tcp_port:0"});
   ASSERT_TRUE(d.ran);
   EXPECT_TRUE(d.errorsOf(showStream).empty()) << ::testing::PrintToString(d.errorsOf(showStream));
   EXPECT_EQ(d.messagesOf(showStream).size(), dissected.messagesOf(showStream).size());
}

TEST_F(Dissector, FramesThatTheCaptureCutShortAreErrorsNotLuaErrors) {
   std::string const cut = capture->dir->path("cut.pcapng");
   ToolProcess editcapProcess(
       ToolProcess::Program{{programOnPath("editcap"), "-s", "150", capture->file, cut}});
   ToolRun const editcap = editcapProcess.finish(30);
   ASSERT_TRUE(editcap.exited && editcap.status == 0) << editcap.err;
   Dissected const d = dissect(cut);
   ASSERT_TRUE(d.ran);
   expectNoLuaError(d);
   std::vector<std::string> const errors = d.errorsOf(showStream);
   ASSERT_FALSE(errors.empty());
   for (std::string const& e : errors) EXPECT_TRUE(containsShape(e, "the capture holds # of")) << e;
}

}  // namespace
}  // namespace ToolTest
