// The TCP and TLS options of the serving and subscribing commands: what each takes, what goes
// with what, and plain TCP kept to loopback unless asked twice.
#include <gtest/gtest.h>

#include <functional>

#include "ToolError.h"
#include "Endpoint.h"
#include "status/StatusOptions.h"

namespace {

using namespace HostwatchTool;
using Args = std::vector<std::string>;

// What TLS needs on either side: certificate, key and CA. A case adds them to its endpoint option
// with with(), or writes out only some of them to see which one is reported missing.
Args const tls = {"--tls-cert", "c.pem", "--tls-key", "k.pem", "--tls-ca", "ca.pem"};

// Takes a by value, so the copy grows and the shared tls list stays as it is. The arguments of b
// come after those of a: a case that gives --tls-ca itself and then adds tls has the option twice,
// which the refusal of repeats needs.
Args with(Args a, Args const& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

TEST(EndpointOptions, ListenAndConnectTakeHostPortWithTlsOrPlainOnLoopback) {
   // --listen may be repeated and may be written with a space or with '='; the endpoints keep the
   // order of the command line.
   PublishOptions const p = parsePublishOptions(
       with({"--listen", "0.0.0.0:7000", "--listen=[::1]:7001", "--tls-writer", "CN=ctl,O=net"},
            tls));
   ASSERT_EQ(p.serve.network.listen.size(), 2u);
   EXPECT_EQ(p.serve.network.listen[0].text(), "0.0.0.0:7000");
   // The brackets only part an IPv6 address from its port: host holds ::1, and text() puts them
   // back to give [::1]:7001.
   EXPECT_EQ(p.serve.network.listen[1].host, "::1");
   EXPECT_EQ(p.serve.network.listen[1].text(), "[::1]:7001");
   EXPECT_EQ(p.serve.network.tls.certificate, "c.pem");
   // The comma belongs to the certificate's subject and does not split it, so one option gives one
   // writer.
   EXPECT_EQ(p.serve.network.tls.writers, Args{"CN=ctl,O=net"});
   // TCP alone, unless a socket is asked for too.
   EXPECT_EQ(p.serve.socket, "");
   EXPECT_EQ(parsePublishOptions(with({"--listen", "h:1", "--socket", "/a"}, tls)).serve.socket, "/a");

   ShowOptions const s = parseShowOptions(with({"--connect", "switch7.example:7000"}, tls));
   ASSERT_TRUE(s.publisher.connect);
   EXPECT_EQ(s.publisher.text(), "switch7.example:7000");
   // servedBy() names the option that the other side would use for this endpoint, so --connect
   // turns into --listen.
   EXPECT_EQ(s.publisher.servedBy(), "--listen switch7.example:7000");
   EXPECT_EQ(s.publisher.tls.ca, "ca.pem");

   MirrorOptions const m = parseMirrorOptions({"--connect", "127.0.0.1:7000", "--insecure"});
   EXPECT_TRUE(m.publisher.tls.insecure);
   EXPECT_TRUE(parseMirrorOptions({"--connect", "10.1.2.3:7000", "--insecure",
                                   "--insecure-anywhere"})
                   .publisher.tls.insecureAnywhere);
}

TEST(EndpointOptions, BadCombinationsAreRefusedWithWhatToDo) {
   using Parse = std::function<void(Args const&)>;
   // The parsers return different types; these wrappers drop the result, so one table can point to
   // all three. The table holds their addresses, so they must outlive it.
   Parse const publish = [](Args const& a) { parsePublishOptions(a); };
   Parse const show = [](Args const& a) { parseShowOptions(a); };
   Parse const mirror = [](Args const& a) { parseMirrorOptions(a); };
   // Starts by closing the quote round the option's name and ends by opening the one round the
   // refused text, so a case puts the name before it and the value with a last quote after it.
   std::string const hostPort = "' takes HOST:PORT (a host name, an IPv4 address or an [IPv6] "
                                "address, and a port from 1 to 65535), not '";
   struct Case {
      Parse const* parse;
      Args args;
      std::string message;
   } const cases[] = {
       {&publish, with({"--listen", "7000"}, tls), "option '--listen" + hostPort + "7000'"},
       {&publish, with({"--listen", "h:0"}, tls), "option '--listen" + hostPort + "h:0'"},
       {&show, with({"--connect", "h:65536"}, tls), "option '--connect" + hostPort + "h:65536'"},
       {&show, with({"--connect", "::1:7000"}, tls), "option '--connect" + hostPort + "::1:7000'"},
       {&show, with({"--connect", "a b:7000"}, tls), "option '--connect" + hostPort + "a b:7000'"},
       {&mirror, with({"--connect", ":7000"}, tls), "option '--connect" + hostPort + ":7000'"},
       {&show,
        with({"--connect", "h:1", "--connect", "h:2"}, tls),
        "option '--connect' may be given once"},
       {&show,
        with({"--connect", "h:1", "--socket", "/a"}, tls),
        "give '--socket PATH' or '--connect HOST:PORT', not both"},
       {&show,
        {"--connect", "h:1", "--tls-cert", "c", "--tls-key", "k"},
        "missing option '--tls-ca FILE': '--connect' speaks TLS, with --tls-cert, --tls-key and "
        "--tls-ca (or plain TCP on loopback with --insecure)"},
       {&publish,
        {"--listen", "h:1"},
        "missing option '--tls-cert FILE': '--listen' speaks TLS, with --tls-cert, --tls-key and "
        "--tls-ca (or plain TCP on loopback with --insecure)"},
       {&show, {"--socket", "/a", "--tls-ca", "ca"}, "option '--tls-ca' goes with '--connect HOST:PORT'"},
       {&publish, {"--insecure"}, "option '--insecure' goes with '--listen HOST:PORT'"},
       {&show,
        with({"--connect", "127.0.0.1:1", "--insecure"}, {"--tls-cert", "c"}),
        "option '--tls-cert' is for TLS, which '--insecure' leaves out; give one or the other"},
       {&mirror,
        {"--connect", "10.1.2.3:7000", "--insecure"},
        "plain TCP (--insecure) is only for a loopback address such as 127.0.0.1, not "
        "'10.1.2.3': anyone on the path could read it; use TLS, or add --insecure-anywhere"},
       {&publish,
        {"--listen", "0.0.0.0:7000", "--insecure"},
        "plain TCP (--insecure) is only for a loopback address such as 127.0.0.1, not "
        "'0.0.0.0': anyone on the path could read it; use TLS, or add --insecure-anywhere"},
       {&show,
        {"--connect", "127.0.0.1:7000", "--insecure-anywhere"},
        "option '--insecure-anywhere' goes with '--insecure'"},
       {&publish,
        {"--listen", "127.0.0.1:7000", "--insecure", "--tls-writer", "CN=x"},
        "option '--tls-writer' is for TLS, which '--insecure' leaves out; give one or the other"},
       {&show, with({"--connect", "h:1", "--tls-ca", "x"}, tls), "option '--tls-ca' may be given once"},
       {&show, with({"--connect", "h:1", "--tls-writer", "CN=x"}, tls),
        "unknown option '--tls-writer'"},
       {&mirror, {"--listen", "h:1"}, "unknown option '--listen'"},
   };
   for (auto const& c : cases) {
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      try {
         (*c.parse)(c.args);
         // Only reached if the parser did not throw. This failure does not end the test, so the
         // cases after it still run.
         ADD_FAILURE() << label << "was accepted";
      } catch (UsageError const& e) {
         // The whole message is compared, so a reworded refusal must be changed here too. An
         // exception of another type is not caught here and fails the test.
         EXPECT_EQ(e.what(), c.message) << label;
      }
   }
}

TEST(EndpointOptions, OnlyTheListedSubjectsMayWrite) {
   Args const writers = {"CN=controller,O=Example", "CN=ops"};
   EXPECT_TRUE(certificateMayWrite("CN=controller,O=Example", writers));
   EXPECT_TRUE(certificateMayWrite("CN=ops", writers));
   // Subjects match only as a whole: the start of a listed one is not enough, and neither is a
   // listed one with more after it.
   EXPECT_FALSE(certificateMayWrite("CN=controller", writers));
   EXPECT_FALSE(certificateMayWrite("CN=ops,O=Example", writers));
   EXPECT_FALSE(certificateMayWrite("", {""}));
   // With no writers listed, nobody may write.
   EXPECT_FALSE(certificateMayWrite("CN=ops", {}));
}

}  // namespace
