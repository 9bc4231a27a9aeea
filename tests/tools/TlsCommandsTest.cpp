// publish over TCP with TLS and show connecting to it, as separate processes on loopback: show
// prints the tree the publisher printed, and each way it can go wrong (a TLS file, a certificate
// the other side refuses, nobody there, a bad address) is one line and its exit status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tlscerts/TestCertificates.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

using namespace ToolTest;
using Words = std::vector<std::string>;

namespace {

// A loopback port nobody listens on now.
std::string freePort() {
   // The socket only reserves a number for a moment. Binding with port 0 makes the kernel pick an
   // unused port, getsockname() reads back which one, and closing the socket frees it again for a
   // publisher to listen on, or for a connection that should be refused.
   int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   // Zeroing the structure leaves sin_port at 0, which is what asks the kernel to choose.
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   // getsockname() reads this as the size of the buffer, so it must be set before the call.
   socklen_t length = sizeof a;
   ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
   ::close(fd);
   // The kernel fills in the port in network byte order; ntohs() turns it into the number that
   // goes on the command line.
   return std::to_string(ntohs(a.sin_port));
}

// Takes `a` by value, so it can append to its own copy and leave the caller's list alone. Calls
// nest to build a command line in order: with(with({"get"}, tls(sub_)), read) gives the verb, then
// the TLS options, then the words of `read`.
Words with(Words a, Words const& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

class TlsCommands : public ::testing::Test {
protected:
   // Members are initialised in the order they are declared, not the order of this list, so the
   // certs directory is already there when the authorities get its path.
   TlsCommands()
       : ca_(dir_.path("certs"), "lan"),
         other_(dir_.path("certs"), "other"),
         pub_(ca_.issue("pub", {"publisher", {"127.0.0.1"}})),
         sub_(ca_.issue("sub", {"collector", {}})),
         stranger_(other_.issue("stranger", {"collector", {}})),
         controller_(ca_.issue("controller", {"controller", {}})),
         port_(freePort()) {}

   // Returns the result of mkdir() only so that a member initialiser can call it; no code looks at
   // the value.
   static int made(std::string const& dir) { return ::mkdir(dir.c_str(), 0700); }
   // The authority is ca_ whichever certificate is passed. A test that needs another combination
   // of files, such as one with stranger_, spells the options out itself.
   Words tls(TlsTest::Issued const& i) const {
      return {"--tls-cert", i.certificate, "--tls-key", i.key, "--tls-ca", ca_.caFile()};
   }

   SocketDir dir_;
   // Exists for its initialiser. It must stay between dir_, whose path it uses, and ca_ and
   // other_, which are given the directory it makes.
   int madeCerts_ = made(dir_.path("certs"));
   TlsTest::CertificateAuthority ca_, other_;
   TlsTest::Issued pub_, sub_, stranger_, controller_;
   std::string port_;
};

// The publisher makes its 300 changes at rate 0 and prints its tree, so the output of show can be
// compared byte for byte with publisher->tree, first over TLS and then over the Unix socket.
TEST_F(TlsCommands, ShowOverTlsPrintsTheTreeThePublisherPrinted) {
   auto const publisher = startPublisher(
       dir_.path("s"), with({"--rate", "0", "--changes", "300", "--start-time", fixedStart,
                             "--print", "--listen", "127.0.0.1:" + port_},
                            tls(pub_)));
   ASSERT_TRUE(publisher);
   ToolRun const shown =
       runTool(with({"show", "--json", "--connect", "127.0.0.1:" + port_}, tls(sub_)));
   EXPECT_EQ(shown.status, 0) << shown.err;
   EXPECT_EQ(shown.out, publisher->tree);
   // The Unix socket serves beside it, as before.
   ToolRun const local = runTool({"show", "--json", "--socket", dir_.path("s")});
   EXPECT_EQ(local.out, publisher->tree);
}

// The generic commands reach the publisher over TLS too, and --tls-writer lets exactly the
// certificates it names write: the change reaches a watcher on another connection.
TEST_F(TlsCommands, OnlyACertificateNamedAsWriterMaySetAndAWatcherSeesTheChange) {
   // Inside the counting lambda below, `at` is a position that hides this address.
   std::string const at = "127.0.0.1:" + port_;
   auto const publisher =
       startPublisher(dir_.path("s"), with({"--rate", "0", "--changes", "20", "--print", "--listen",
                                            at, "--tls-writer", "CN=controller"},
                                           tls(pub_)));
   ASSERT_TRUE(publisher);
   ToolProcess watcher(with({"watch", "--json", "--connect", at}, tls(sub_)));
   // Counts occurrences, not lines. The search resumes one character after each hit, so
   // overlapping matches count too: "42424242" holds "424242" twice.
   auto const lines = [](std::string const& out, std::string const& value) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = out.find(value, at)) != std::string::npos; ++at) ++n;
      return n;
   };
   // Waits for the watcher's first output before anything is set. Without this the watcher might
   // connect after the change and find it in its first copy, and the test would not show an update
   // reaching an open connection.
   ASSERT_TRUE(watcher.waitForOutput([&](std::string const& out) {
      return lines(out, "\"learnedDynamicMacs\"") > 0;
   })) << watcher.err();
   // One value serves the refused and the accepted attempt, so the only difference between the two
   // set commands is the certificate.
   Words const change = {"sw", "learnedDynamicMacs", "424242"};
   Words const read = {"sw", "learnedDynamicMacs"};

   // sub_ comes from the trusted authority and may read, but it is not the name given to
   // --tls-writer, so the connection works and only the write is refused.
   ToolRun const refused = runTool(with(with({"set", "--connect", at}, tls(sub_)), change));
   EXPECT_EQ(refused.status, 1) << refused.err;
   EXPECT_NE(refused.err.find("refused the change: "), std::string::npos) << refused.err;
   EXPECT_NE(refused.err.find("write-update from readonly proxy: sw"), std::string::npos)
       << refused.err;
   // An error message alone would not prove that the tree kept its value, so a separate connection
   // reads it back.
   ToolRun const unchanged = runTool(with(with({"get", "--connect", at}, tls(sub_)), read));
   EXPECT_EQ(unchanged.status, 0) << unchanged.err;
   EXPECT_EQ(unchanged.out.find("424242"), std::string::npos) << unchanged.out;

   // controller_ was issued with the name that --tls-writer lists as CN=controller.
   ToolRun const taken = runTool(with(with({"set", "--connect", at}, tls(controller_)), change));
   EXPECT_EQ(taken.status, 0) << taken.err;
   ToolRun const got = runTool(with(with({"get", "--connect", at}, tls(sub_)), read));
   EXPECT_EQ(got.out, "424242\n") << got.err;
   // The watcher is a separate process and may print the change after get has returned, so this
   // polls its output instead of reading it once.
   EXPECT_TRUE(watcher.waitForOutput([&](std::string const& out) {
      return lines(out, "424242") > 0;
   })) << watcher.out();
   EXPECT_EQ(lines(watcher.out(), "424242"), 1u);
}

// Both sides are given --insecure and no TLS files. The failure test covers the mixed case, where
// only show has it.
TEST_F(TlsCommands, PlainTcpServesOnLoopbackWhenAskedTo) {
   auto const publisher =
       startPublisher(dir_.path("s"), {"--rate", "0", "--changes", "50", "--print", "--listen",
                                       "127.0.0.1:" + port_, "--insecure"});
   ASSERT_TRUE(publisher);
   ToolRun const shown =
       runTool({"show", "--json", "--connect", "127.0.0.1:" + port_, "--insecure"});
   EXPECT_EQ(shown.status, 0) << shown.err;
   EXPECT_EQ(shown.out, publisher->tree);
}

// One TLS publisher serves the whole table. Each case runs a command to its end and expects
// nothing on standard output and a single line on standard error. Status 1 goes with a command
// that could not do its work, status 2 with an option value of the wrong form.
TEST_F(TlsCommands, EveryFailureIsOneLineWithItsExitStatus) {
   auto const publisher = startPublisher(
       dir_.path("s"),
       with({"--rate", "0", "--print", "--listen", "127.0.0.1:" + port_}, tls(pub_)));
   ASSERT_TRUE(publisher);
   std::string const at = "127.0.0.1:" + port_;
   std::string const missing = dir_.path("certs/missing.pem");
   // A second port that no process is started on, so connecting to it is refused.
   std::string const nobody = "127.0.0.1:" + freePort();
   struct Case {
      Words args;
      int status;
      std::string err;  // the start of its one line
   } const cases[] = {
       {with({"show", "--connect", at},
             {"--tls-cert", missing, "--tls-key", sub_.key, "--tls-ca", ca_.caFile()}),
        1,
        "hostwatch show: cannot read the certificate " + missing + ": No such file or directory"},
       {with({"publish", "--socket", dir_.path("t"), "--listen", nobody},
             {"--tls-cert", pub_.certificate, "--tls-key", sub_.key, "--tls-ca", ca_.caFile()}),
        1,
        "hostwatch publish: the key " + sub_.key + " does not match the certificate " +
            pub_.certificate},
       {with({"show", "--connect", at}, {"--tls-cert", stranger_.certificate, "--tls-key",
                                         stranger_.key, "--tls-ca", ca_.caFile()}),
        1,
        "hostwatch show: the publisher on " + at +
            " went away before it sent a full copy: the connection failed: the TLS handshake "
            "failed: the peer does not trust this side's certificate"},
       {with({"show", "--connect", "localhost:" + port_}, tls(sub_)), 1,
        "hostwatch show: the publisher on localhost:" + port_ +
            " went away before it sent a full copy: the connection failed: the TLS handshake "
            "failed: the peer's certificate is not for the name connected to"},
       {with({"show", "--connect", nobody}, tls(sub_)), 1,
        "hostwatch show: cannot connect to " + nobody +
            ": Connection refused; is `hostwatch "
            "publish --listen " +
            nobody + "` running?"},
       {with({"show", "--connect", "127.0.0.1"}, tls(sub_)), 2,
        "hostwatch show: option '--connect' takes HOST:PORT"},
       {{"show", "--connect", at, "--insecure"},
        1,
        "hostwatch show: the publisher on " + at + " went away before it sent a full copy"},
   };
   // The words of the command are joined into a label, because the cases share one loop and a
   // failure would otherwise not tell which one it was.
   for (Case const& c : cases) {
      std::string label;
      for (auto const& w : c.args) label += w + " ";
      ToolRun const run = runTool(c.args);
      EXPECT_EQ(run.status, c.status) << label << run.err;
      EXPECT_EQ(run.out, "") << label;
      // Compares only the start, so a message may go on with further detail. If the output is
      // shorter than expected, substr() returns what there is and the comparison fails without
      // throwing.
      EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << label;
      EXPECT_EQ(linesOf(run.err).size(), 1u) << label << run.err;
   }
}

}  // namespace
