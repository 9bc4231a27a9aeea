// `hostwatch export` scraped directly: the metrics hold the publisher's tree by the documented
// names and labels, hostwatch_up follows the mirror in and out of sync, a scrape never shows a
// tree half resent, and what cannot work ends it with one line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/Exporting.h"
#include "tools/FakePeer.h"
#include "tools/OwnPublisher.h"
#include "tools/Publishing.h"
#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

// upOf() gives -1 for a scrape without hostwatch_up, so neither of these two holds then; isDown is
// not the same as not being up.
bool isUp(Scrape const& s) { return upOf(s) == 1; }
bool isDown(Scrape const& s) { return upOf(s) == 0; }

TEST(Export, ServesThePublishersCountersAndWhetherTheMirrorIsInSync) {
   SocketDir dir;
   std::string const s = dir.path("s");
   Exporter exporter(s);
   ASSERT_NE(exporter.port, 0);
   Scrape scrape = exporter.scrape();
   // No publisher has run yet: the exporter already answers, with 0 for both of its own metrics
   // and no status series.
   EXPECT_EQ(upOf(scrape), 0);
   EXPECT_EQ(scrape.samples.at("hostwatch_syncs_total"), 0);
   EXPECT_TRUE(sameSeries(statusSeries(scrape), {}));

   auto a = startPublisher(s, {"--rate", "0", "--changes", "600", "--seed", "4"});
   ASSERT_TRUE(a);
   ASSERT_TRUE(exporter.scrapeUntil(isUp, scrape)) << exporter.process.out();
   // The simulation is given interfaces, fids, 10 and the seed, then the number of changes. The
   // command line sets neither interfaces nor fids, so 8 and 4 must match the publisher's own
   // defaults.
   EXPECT_TRUE(sameSeries(statusSeries(scrape), expectedSeries(*simulated({8, 4, 10, 4}, 600))));
   EXPECT_EQ(scrape.samples.at("hostwatch_syncs_total"), 1);
   for (auto const& [family, type] : std::vector<std::pair<std::string, std::string>>{
            {"hostwatch_up", "gauge"},
            {"hostwatch_syncs_total", "counter"},
            {"hostwatch_macs", "gauge"},
            {"hostwatch_intf_macs", "gauge"},
            {"hostwatch_fid_macs", "gauge"},
            {"hostwatch_add_events_total", "counter"},
            {"hostwatch_intf_move_events_total", "counter"},
            {"hostwatch_fid_other_events_total", "counter"},
        }) {
      EXPECT_EQ(scrape.types[family], type) << family;
   }

   // Waiting for the process to end makes sure that the first publisher is gone before the
   // exporter is asked to notice it and the second takes over the path.
   a->process->signal(SIGTERM);
   EXPECT_EQ(a->process->finish().status, 0);
   ASSERT_TRUE(exporter.scrapeUntil(isDown, scrape)) << exporter.process.out();
   EXPECT_TRUE(sameSeries(statusSeries(scrape), {}));

   // A smaller tree: what the first one had beyond it must not stay behind.
   auto b = startPublisher(
       s, {"--rate", "0", "--changes", "90", "--seed", "11", "--interfaces", "3", "--fids", "2"});
   ASSERT_TRUE(b);
   ASSERT_TRUE(exporter.scrapeUntil(isUp, scrape)) << exporter.process.out();
   EXPECT_TRUE(sameSeries(statusSeries(scrape), expectedSeries(*simulated({3, 2, 10, 11}, 90))));
   // The count belongs to the exporter and goes on from 1 when another publisher comes.
   EXPECT_EQ(scrape.samples.at("hostwatch_syncs_total"), 2);

   exporter.process.signal(SIGTERM);
   ToolRun const run = exporter.process.finish();
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0);
   EXPECT_EQ(run.err, "");
   // The line of a lost publisher tells the copy's time of day, which the test cannot know.
   std::string out = run.out;
   std::string const from = "copy is from ";
   // Replaces each time of day by fixed text: in 'copy is from 12:34:56; retrying' the end is the
   // ';'. If the digits ran to the end of the output, end would be npos, and replace() cuts so
   // large a count to what is left.
   for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + 1)) {
      auto const end = out.find_first_not_of("0123456789:", at + from.size());
      out.replace(at + from.size(), end - at - from.size(), "HH:MM:SS");
   }
   // The whole output is compared, so repeated attempts may not repeat their lines: however often
   // the exporter tried before the first publisher came, there is one 'waiting' line and one
   // reason.
   EXPECT_EQ(out, "serving http://127.0.0.1:" + std::to_string(exporter.port) +
                          "/metrics\n"
                          "waiting for a publisher on " +
                          s +
                          "; trying again in 0.1 s\n"
                          "cannot connect to " +
                          s +
                          ": No such file or directory\n"
                          "live from " +
                          s + "\n" + "PUBLISHER GONE: copy is from HH:MM:SS; retrying " + s +
                          " in 0.1 s\n"
                          "the peer closed the connection\n"
                          "live from " +
                          s + "\n");
}

// While a new publisher's tree comes in, the mirror holds part of the old tree and part of the
// new: a scrape then has no status metrics at all, never a mix.
TEST(Export, AScrapeHoldsOneWholeTreeOrNone) {
   SocketDir dir;
   std::string const s = dir.path("s");
   // Large trees take longer to resend, so scrapes have a better chance to fall into it: with 18
   // counters for the root, each of 256 interfaces and each of 1024 fids, there are up to 18 *
   // 1281 = 23058 series.
   std::vector<std::string> const big = {"--rate", "0", "--interfaces", "256", "--fids", "1024"};
   // Only the seed differs, so both trees come from the same settings and a mix of the two would
   // show in the values.
   auto withSeed = [&](char const* seed) {
      std::vector<std::string> args = big;
      args.insert(args.end(), {"--changes", "3000", "--seed", seed});
      return args;
   };
   auto const treeA = expectedSeries(*simulated({256, 1024, 10, 21}, 3000));
   auto const treeB = expectedSeries(*simulated({256, 1024, 10, 22}, 3000));
   // If the two trees were equal, the scrapes below could not tell the old from the new.
   ASSERT_NE(treeA, treeB);

   auto a = startPublisher(s, withSeed("21"));
   ASSERT_TRUE(a);
   Exporter exporter(s);
   ASSERT_NE(exporter.port, 0);
   Scrape scrape;
   ASSERT_TRUE(exporter.scrapeUntil(isUp, scrape));
   EXPECT_TRUE(sameSeries(statusSeries(scrape), treeA));

   a->process->signal(SIGTERM);
   EXPECT_EQ(a->process->finish().status, 0);
   auto b = startPublisher(s, withSeed("22"));
   ASSERT_TRUE(b);
   int scrapes = 0, down = 0;
   // The predicate checks each scrape on the way and ends the wait only at the second tree. The
   // empty function passed as meanwhile replaces the 20 ms sleep, so scrapes follow each other at
   // once and more of them can fall into the resend.
   bool const sawB = exporter.scrapeUntil(
       [&](Scrape const& x) {
          ++scrapes;
          auto const series = statusSeries(x);
          if (isDown(x)) {
             ++down;
             EXPECT_EQ(series.size(), 0u);
             return false;
          }
          EXPECT_TRUE(isUp(x));
          // An up scrape may still hold the first tree, if the exporter has not yet seen its
          // publisher go; that is a whole tree too, so the wait just goes on.
          EXPECT_TRUE(series == treeA || series == treeB) << sameSeries(series, treeB).message();
          return series == treeB;
       },
       scrape, 30, [] {});
   EXPECT_TRUE(sawB) << scrapes << " scrapes";
}

TEST(Export, LabelsCarryAnyInterfaceNameAndChildrenThatGoLeaveTheScrape) {
   SocketDir dir;
   std::string const s = dir.path("s");
   OwnPublisher publisher(s);
   Hostwatch::Status& sw = *publisher.status;
   // A quote and a backslash need escaping in a label; the fourth name is valid UTF-8 beyond
   // ASCII, and the byte ff in the fifth never occurs in UTF-8.
   std::vector<std::string> const names = {"Ethernet1", "quote\"d", "back\\slash", "caf\xc3\xa9",
                                           "not\xffutf8"};
   for (std::size_t i = 0; i < names.size(); ++i) {
      auto intf = sw.intfStatusIs(Linkos::IntfId(Zel::String8(names[i])));
      // Each interface gets its own numbers, so swapped labels would show: the name with the quote
      // has index 1 and so 2 MACs, the value looked up below.
      intf->learnedDynamicMacsIs(static_cast<Zel::U32>(i + 1));
      intf->moveEventsIs(i);
   }
   sw.fdbStatusIs(Bridging::Fid(1))->peerSecureMacsIs(4294967295u);
   sw.fdbStatusIs(Bridging::Fid(4094))->addEventsIs(1);
   // The largest number that a Prometheus value (a double) holds exactly, and one past it.
   sw.addEventsIs(9007199254740992ull);
   // 2^53 + 1 becomes 2^53 as a double. expectedSeries() converts its values to double as well, so
   // both sides agree.
   sw.removeEventsIs(9007199254740993ull);

   Exporter exporter(s);
   ASSERT_NE(exporter.port, 0);
   // Given to scrapeUntil() as meanwhile, it lets the publisher in this process work between
   // scrapes, in place of the sleep.
   auto const pump = [&] { publisher.pump(0.02); };
   // Bytes that are not UTF-8 come out as U+FFFD, as in the JSON.
   auto const expected = [&] {
      std::map<std::string, double> out;
      for (auto const& [key, value] : expectedSeries(sw)) {
         std::string k = key;
         if (auto at = k.find("not\xffutf8"); at != std::string::npos) {
            // The 8 bytes are the whole name; its one bad byte turns into the three bytes ef bf
            // bd.
            k.replace(at, 8, "not\xef\xbf\xbdutf8");
         }
         out[k] = value;
      }
      return out;
   };
   Scrape scrape;
   ASSERT_TRUE(exporter.scrapeUntil(isUp, scrape, 15, pump));
   EXPECT_TRUE(sameSeries(statusSeries(scrape), expected()));
   EXPECT_EQ(scrape.samples.at(seriesKey("hostwatch_intf_macs",
                                         {{"intf", "quote\"d"}, {"kind", "learnedDynamic"}})),
             2);
   EXPECT_EQ(scrape.samples.at("hostwatch_add_events_total"), 9007199254740992.0);

   sw.intfStatusDel(Linkos::IntfId(Zel::String8("quote\"d")));
   sw.fdbStatusDel(Bridging::Fid(4094));
   // Changed after the two deletions as a mark to wait for: the test counts on a scrape that shows
   // the 7 to show the deletions too.
   sw.otherEventsIs(7);
   ASSERT_TRUE(exporter.scrapeUntil(
       [](Scrape const& x) {
          return x.samples.count("hostwatch_other_events_total") &&
                 x.samples.at("hostwatch_other_events_total") == 7;
       },
       scrape, 15, pump));
   EXPECT_TRUE(sameSeries(statusSeries(scrape), expected()));
   EXPECT_EQ(scrape.samples.count(seriesKey("hostwatch_fid_add_events_total", {{"fid", "4094"}})),
             0u);
}

TEST(Export, BadCommandLinesGiveOneLineAndStatus2) {
   // Left open at the end, because the cases go on with a reason in brackets or directly with the
   // refused text.
   std::string const listenTakes =
       "hostwatch export: option '--listen' takes HOST:PORT, an IPv4 address and a port from 0 "
       "to 65535";
   std::string const tryHelp = " (try 'hostwatch export --help')\n";
   struct Case {
      std::vector<std::string> args;
      std::string err;
   };
   std::vector<Case> const cases = {
       {{"--socket", "/tmp/s"},
        "hostwatch export: missing option '--listen HOST:PORT', the address to serve /metrics "
        "on" +
            tryHelp},
       {{"--socket", "/tmp/s", "--listen", "localhost:9100"},
        listenTakes + " (such as 127.0.0.1 or 0.0.0.0), not 'localhost:9100'" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "[::1]:9100"},
        listenTakes + " (the HTTP server has no IPv6), not '[::1]:9100'" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1"},
        listenTakes + ", not '127.0.0.1'" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:65536"},
        listenTakes + ", not '127.0.0.1:65536'" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:"},
        listenTakes + ", not '127.0.0.1:'" + tryHelp},
       // The server takes a list of ports; one option names one.
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:9100,127.0.0.1:9101"},
        listenTakes + " (such as 127.0.0.1 or 0.0.0.0), not '127.0.0.1:9100,127.0.0.1:9101'" +
            tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:9100s"},
        listenTakes + ", not '127.0.0.1:9100s'" + tryHelp},
       {{"--socket", "/tmp/s", "--listen"},
        "hostwatch export: option '--listen' needs an argument" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"},
        "hostwatch export: option '--listen' may be given once" + tryHelp},
       {{"--socket", "/tmp/s", "--socket", "/tmp/t", "--listen", "127.0.0.1:1"},
        "hostwatch export: option '--socket' may be given once" + tryHelp},
       {{"--socket", "/tmp/s", "--listen", "127.0.0.1:1", "--rate", "3"},
        "hostwatch export: unknown option '--rate'" + tryHelp},
   };
   for (Case const& c : cases) {
      std::vector<std::string> args{"export"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      ToolRun const run = runTool(args);
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 2) << c.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
   }
   // --help wins over a --listen value that would be refused by itself.
   ToolRun const help = runTool({"export", "--listen", "nonsense", "--help"});
   EXPECT_EQ(help.status, 0);
   EXPECT_TRUE(help.out.starts_with(
       "usage: hostwatch export [--socket PATH | --connect HOST:PORT TLS...] --listen HOST:PORT\n"));
}

TEST(Export, WhatCannotBeServedOrMirroredEndsItWithOneLineAndStatus1) {
   SocketDir dir;
   std::string const s = dir.path("s");
   // Takes a port so that the exporter cannot: bind() with port 0 lets the system choose a free
   // one, and getsockname() tells which. The socket stays open until the tool has ended, or the
   // port would be free again.
   int const taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t len = sizeof a;
   ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
   ASSERT_EQ(::listen(taken, 1), 0);
   ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
   std::string const busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
   ToolRun const run = runTool({"export", "--socket", s, "--listen", busy});
   ::close(taken);
   EXPECT_EQ(run.status, 1);
   EXPECT_EQ(run.out, "");
   EXPECT_EQ(run.err, "hostwatch export: cannot serve /metrics on " + busy + ": cannot bind to " +
                          busy + ": 98 (Address already in use)\n");

   // This peer sends an HTTP reply as soon as it accepts; 48 54 54 50 in the message below are the
   // first four bytes of that reply, the letters HTTP.
   FakePeer const peer(s, FakePeer::Behaviour::speaksHttp);
   ToolRun const notPublisher = runTool({"export", "--socket", s, "--listen", "127.0.0.1:0"});
   EXPECT_EQ(notPublisher.status, 1);
   EXPECT_EQ(notPublisher.err,
             "hostwatch export: the peer on " + s +
                 " is not a hostwatch publisher: attribute-log input: the peer is not an "
                 "attribute log (it sent 48 54 54 50)\n");
}

}  // namespace
