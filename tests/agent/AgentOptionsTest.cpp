// The agent serves where publish does: its default socket, or TCP alone when given --listen only.
#include <gtest/gtest.h>

#include "SocketPath.h"
#include "ToolError.h"
#include "agent/AgentOptions.h"
#include "status/StatusServer.h"

namespace {

using namespace HostwatchTool;

TEST(AgentOptions, ListenServesOnTcpAloneUnlessASocketIsGivenToo) {
   // The expected default comes from the same socketOption call, not a written path, so the check
   // holds whatever path that call picks.
   EXPECT_EQ(parseAgentOptions({"--bridge", "br0"}).serve.socket,
             socketOption(std::nullopt, "the Unix socket to serve on"));
   AgentOptions const tcp =
       parseAgentOptions({"--bridge", "br0", "--listen", "127.0.0.1:7000", "--insecure"});
   // An empty socket is how the options say that no Unix socket is served, and servedOn then names
   // the TCP address alone.
   EXPECT_EQ(tcp.serve.socket, "");
   ASSERT_EQ(tcp.serve.network.listen.size(), 1u);
   EXPECT_EQ(tcp.serve.network.listen[0].text(), "127.0.0.1:7000");
   EXPECT_EQ(servedOn(tcp.serve), "127.0.0.1:7000");
   AgentOptions const both = parseAgentOptions(
       {"--bridge", "br0", "--socket", "/a", "--listen", "[::1]:7000", "--tls-cert", "c",
        "--tls-key", "k", "--tls-ca", "ca"});
   EXPECT_EQ(servedOn(both.serve), "/a, [::1]:7000 (TLS)");
   try {
      parseAgentOptions({"--bridge", "br0", "--listen", "10.0.0.1:7000", "--insecure"});
      ADD_FAILURE() << "plain TCP off loopback was accepted";
   } catch (UsageError const& e) {
      EXPECT_NE(std::string(e.what()).find("--insecure-anywhere"), std::string::npos) << e.what();
   }
}

}  // namespace
