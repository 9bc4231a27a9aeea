/*
 * Records one pcapng file of TCP traffic for dissector tests, together with the trees to compare
 * it against. Small builders turn numbers into big-endian fields, wrap values in tokens and prefix
 * whole frames with their length; the malformed and random byte streams are made from them. The
 * capture step starts a publisher, then tshark inside a network namespace, then a relay, and sends
 * the connections one after another, since their order fixes the stream numbers. The processes are
 * stopped only after the last connection, and the result keeps the directory that holds the file.
 */
#include "tools/StreamCapture.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "agent/NetnsLab.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"

namespace ToolTest {

namespace {

// Takes the highest of the `bytes` low-order bytes first, so bigEndian(258, 4) gives 00 00 01 02.
// Higher bits of `v` are dropped when `bytes` is too small for them.
std::string bigEndian(std::uint64_t v, int bytes) {
   std::string out;
   for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
   return out;
}

std::string const preamble = std::string("ZEL\n") + bigEndian(1, 4);

// One frame: its length, the header's six fields, the payload as given.
std::string frame(std::uint64_t entity, std::int32_t attr, int variableLength,
                  std::uint32_t payloadLength, std::uint32_t aux, int auxFlag,
                  std::string const& payload) {
   // A negative `attr` goes out as its two's complement. `payloadLength` is written as given and
   // not compared with `payload`, which lets a caller make a header that contradicts its payload.
   std::string header = bigEndian(entity, 8) + bigEndian(static_cast<std::uint32_t>(attr), 4) +
                        static_cast<char>(variableLength) + bigEndian(payloadLength, 4) +
                        bigEndian(aux, 4) + static_cast<char>(auxFlag);
   // The length leaves out its own 4 bytes. The header is 8+4+1+4+4+1 = 22 bytes, so an empty
   // payload gives 22, and one 4-byte value between its two tokens gives 28.
   return bigEndian(header.size() + payload.size(), 4) + header + payload;
}

std::string tokens(std::string const& values) { return "\x01" + values + "\x03"; }

// One value of a whole state: attribute id, length, the value's bytes, token 3.
std::string wholeValue(std::int32_t attr, std::uint64_t v, int bytes) {
   return bigEndian(static_cast<std::uint32_t>(attr), 4) + static_cast<char>(bytes) +
          bigEndian(v, bytes) + "\x03";
}

// Connects to the Unix socket `path`, sends `bytes`, ends its side, and reads until the other
// side ends too (at most 5 s), so that everything it sent has crossed the relay.
bool sendThrough(std::string const& path, std::string const& bytes) {
   int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   // `a` starts zeroed and the copy stops one byte short of the array, so the path stays
   // null-terminated; a longer path is cut.
   std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
   bool ok =
       ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
       ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
   ::shutdown(fd, SHUT_WR);
   // What arrives is read and thrown away; only the end of the stream matters. The 100 ms poll
   // lets the loop look at the deadline while the other side is silent. Reaching the deadline
   // leaves the result as it was, since it tells only whether connecting and sending worked.
   auto const deadline = deadlineAfter(5);
   char buf[4096];
   while (ok && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t const n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
   }
   ::close(fd);
   return ok;
}

}  // namespace

std::vector<MalformedFrame> malformedFrames() {
   // The error expected for this event has 1 byte left, which is the closing token 3 that tokens()
   // adds.
   std::string const cutEvent = bigEndian(7, 4) + std::string(10, '\x02');  // key, then 10 bytes
   return {
       {frame(5, 258, 0, 4, 0, 7, tokens(bigEndian(9, 4))), "auxFlag is neither 0 nor 1"},
       {frame(5, 258, 0, 8, 0, 0, tokens(bigEndian(9, 4))),
        "learnedDynamicMacs is 4 bytes, the header says 8"},
       {frame(5, 276, 1, 0, 0, 0, tokens(cutEvent)),
        "address needs 6 bytes, the message has 1 left"},
       {frame(1, 135, 0, 4, 0, 0, tokens(bigEndian(9, 4))), "sync mode 9 (0 to 3)"},
       {frame(5, 258, 0, 4, 0, 0, "\x02" + bigEndian(9, 4) + "\x03"), "token 2 where 1 belongs"},
       {frame(5, 145, 1, 0, 0, 0,
              tokens("\x03" + wholeValue(258, 9, 4) + wholeValue(259, 2, 4))),
        "value 3 of 3 attribute id needs 4 bytes, the message has 1 left"},
       {frame(5, 145, 1, 0, 0, 0, tokens("\x02" + wholeValue(258, 9, 8) + wholeValue(259, 2, 4))),
        "value 1 of 2 is 8 bytes, learnedDynamicMacs takes 4"},
       {frame(5, 145, 1, 0, 0, 0,
              tokens("\x02" + wholeValue(258, 9, 4) + wholeValue(259, 2, 4).substr(0, 9) +
                     std::string(1, '\0'))),
        "token 0 where 3 belongs"},
       {frame(5, 145, 1, 0, 0, 0,
              tokens("\x02" + wholeValue(258, 9, 4) + wholeValue(259, 2, 4)) + "\x07\x07"),
        "2 bytes after the end token"},
       {frame(5, 145, 1, 0, 0, 0, tokens("\x02" + wholeValue(259, 2, 4) + wholeValue(258, 9, 4))),
        "a whole state lists attribute 258 after 259"},
       {frame(5, 145, 1, 0, 0, 0, tokens("\x01" + bigEndian(258, 4) + "\x04" + bigEndian(9, 2))),
        "value 1 of 1 (attribute 258, 4 bytes) runs past the message"},
       {frame(5, 145, 1, 0, 0, 0, tokens(std::string(1, '\0'))), "a whole state of no values"},
       {bigEndian(5, 4) + "\x01\x02\x03\x04\x05", "frame length 5 is outside 22 to 16777216"},
   };
}

// Values listed more than once are drawn more often: aux is 0 in three of six draws. frame()
// computes the length from the finished payload, so a reader can step from each frame to the next
// however wrong the contents are.
std::string randomFrames() {
   std::mt19937 random(20240305);
   auto pick = [&](auto const& choices) { return choices[random() % std::size(choices)]; };
   std::int32_t const attrs[] = {6,    135,  136,  -136, 137, 138,  139,  144,  -144, 258,
                                 272,  276,  -276, 277,  279, 280,  386,  387,  -386, -387,
                                 9999, -258, 0,    128,  130, -137, 1000, -999, 2,    154,
                                 140,  141,  145,  145};
   std::uint64_t const entities[] = {0, 1, 3, 5, 9, 13, 17, 0x2b, 0xffffffffffffffff};
   std::uint32_t const auxes[] = {0, 0, 0, 2, 151, 7};
   std::uint32_t const lengths[] = {0, 1, 4, 8, 3, 0xffffffff};
   std::string out;
   for (int i = 0; i < 400; ++i) {
      // Mostly tokens where they belong, and bytes that look like the values between them:
      // small numbers, lengths, section markers.
      std::string payload;
      // 0 to 47 bytes; with both tokens a payload has at most 49, which makes the largest frame
      // length 71.
      std::size_t const n = random() % 48;
      if (random() % 8) payload += '\x01';
      for (std::size_t k = 0; k < n; ++k) {
         char const bytes[] = {0, 0, 0, 1, 3, 4, 9, 0x15, 'E', 'x', static_cast<char>(0xff)};
         payload += random() % 3 ? pick(bytes) : static_cast<char>(random());
      }
      if (random() % 8) payload += '\x03';
      // About one frame in nine gets a variableLength of 2, and one in nine an auxFlag of 3; the
      // others stay within 0 and 1.
      out += frame(pick(entities), pick(attrs), random() % 9 ? random() % 2 : 2, pick(lengths),
                   pick(auxes), random() % 9 ? 0 : 3, payload);
   }
   return out;
}

// The directories are tried in PATH order and the first executable match wins. The built-in list
// serves only when PATH is unset.
std::string programOnPath(std::string const& program) {
   char const* path = std::getenv("PATH");
   std::istringstream dirs(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
   for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string const candidate = dir + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
   }
   return "";
}

std::optional<std::string> StreamCapture::unavailable() {
   if (std::string(HOSTWATCH_WIRESHARK_TYPES).empty()) {
      return "this build makes no table of types for the dissector";
   }
   for (char const* program : {"tshark", "dumpcap", "editcap"}) {
      if (programOnPath(program).empty()) {
         return std::string("needs ") + program + " (Debian's tshark; scripts/setup installs it)";
      }
   }
   return AgentTest::NetnsLab::unavailable();
}

std::unique_ptr<StreamCapture> StreamCapture::make() {
   auto c = std::make_unique<StreamCapture>();
   c->dir = std::make_shared<SocketDir>();
   c->file = c->dir->path("stream.pcapng");
   std::string const publisherSocket = c->dir->path("publisher.sock");
   std::string const relaySocket = c->dir->path("relay.sock");

   auto publisher = startPublisher(
       publisherSocket, {"--rate", "0", "--changes", "400", "--seed", "11", "--interfaces", "5",
                         "--fids", "3", "--start-time", fixedStart, "--print"});
   if (!publisher) return nullptr;
   c->published = publisher->tree;

   // Declared before the two processes that run in its namespace, so it is destroyed after them on
   // every return.
   AgentTest::NetnsLab lab;
   std::string const ns = lab.netns("capture");
   std::string const ip = programOnPath("ip");
   // tshark captures (through dumpcap) and, with -P -l, prints each packet once it is in the
   // file. Capturing starts a while after dumpcap says it does, so the connections wait until
   // a probe sent into the namespace shows.
   ToolProcess capturer(ToolProcess::Program{
       {ip, "netns", "exec", ns, programOnPath("tshark"), "-i", "lo", "-w", c->file, "-P", "-l"}});
   bool live = false;
   for (auto const deadline = deadlineAfter(20);
        !live && std::chrono::steady_clock::now() < deadline;) {
      // UDP needs no listener, so the probe can be sent before anything else runs in the
      // namespace. /dev/udp is a feature of bash, not of every shell. The probe is repeated
      // because one sent too early is not recorded.
      AgentTest::NetnsLab::tryRun("ip netns exec " + ns +
                                  " bash -c 'echo probe >/dev/udp/127.0.0.1/9'");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      live = capturer.out().find(" UDP ") != std::string::npos;
   }
   if (!live) {
      // ADD_FAILURE records the failure and lets the function go on; FAIL() would not compile
      // here, as it returns from a void function. Each failure therefore needs its own return of
      // null.
      ADD_FAILURE() << "the capture did not start: " << capturer.err();
      return nullptr;
   }
   ToolProcess relay(ToolProcess::Program{
       {ip, "netns", "exec", ns, UNIX_TCP_RELAY, relaySocket, publisherSocket, "9700"}});
   if (!relay.waitForOutput(
           [](std::string const& out) { return out.find("relaying on") != std::string::npos; })) {
      ADD_FAILURE() << "the relay did not start: " << relay.err();
      return nullptr;
   }

   // Runs to its end before the other clients start, which makes it stream 0.
   ToolRun const show = runTool({"show", "--socket", relaySocket, "--json"});
   if (!show.exited || show.status != 0) {
      ADD_FAILURE() << "hostwatch show through the relay failed: " << show.err;
      return nullptr;
   }
   c->shown = show.out;
   std::string malformed = preamble;
   for (MalformedFrame const& m : malformedFrames()) malformed += m.bytes;
   // The && chain keeps the connections in order and stops at the first failure. The third one
   // announces a frame of 200 bytes but sends 26, so 174 never come.
   bool const sent =
       sendThrough(relaySocket, "GET / HTTP/1.1\r\nHost: sw\r\n\r\n") &&
       sendThrough(relaySocket, malformed) &&
       sendThrough(relaySocket, preamble + bigEndian(200, 4) + std::string(26, '\0')) &&
       sendThrough(relaySocket, preamble + randomFrames());
   if (!sent) {
      ADD_FAILURE() << "could not send through the relay: " << std::strerror(errno);
      return nullptr;
   }
   // The last packets reach the capture's socket before it is told to stop.
   std::this_thread::sleep_for(std::chrono::milliseconds(300));
   // The relay ends first, while tshark is still recording. SIGINT is tshark's normal way to stop:
   // it finishes the file and exits with 0, which the check below requires.
   relay.signal(SIGTERM);
   relay.finish();
   capturer.signal(SIGINT);
   ToolRun const captured = capturer.finish();
   if (!captured.exited || captured.status != 0 || !std::filesystem::exists(c->file)) {
      ADD_FAILURE() << "the capture failed: " << captured.err;
      return nullptr;
   }
   return c;
}

}  // namespace ToolTest
