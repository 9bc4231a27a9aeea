// A capture of real attribute-log connections over TCP, for the Wireshark dissector's tests.
//
// Our transports are Unix sockets, so the capture carries them over TCP: a publisher serves on
// a Unix socket, unix_tcp_relay (tests/tools/relay) carries each connection made to its own
// Unix socket over TCP on the loopback of a network namespace of the capture's own, and
// tshark (dumpcap) records that loopback, so that nothing else is in the file but the UDP
// probes that tell the capture has started. The connections, in this
// order (tshark numbers them as TCP streams 0 to 3):
//   0  hostwatch show: the publisher's whole tree to a real subscriber
//   1  a client that sends bytes of another protocol
//   2  a client that sends the preamble and then malformed frames (malformedFrames())
//   3  a client that sends the preamble and half a frame, and closes
//   4  a client that sends the preamble and randomFrames(): frames of every kind with random
//      fields and payloads, mostly wrong
//
// The rule: unavailable() says why no capture can be made here (not root, no namespaces, no
// tshark); a test asks it first and skips with that reason.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolTest {

class SocketDir;

struct StreamCapture {
   std::shared_ptr<SocketDir> dir;  // holds the file while the capture lives
   std::string file;                // the pcapng file
   std::string published;           // the tree that the publisher printed (--print)
   std::string shown;               // the tree that `hostwatch show --json` received over TCP

   static std::optional<std::string> unavailable();
   // Makes the capture; fails the test and answers null if any step does.
   static std::unique_ptr<StreamCapture> make();
};

// What connection 2 sends after the preamble, and a part of the error that each of its frames
// must be shown with, in order.
struct MalformedFrame {
   std::string bytes;
   std::string error;
};
std::vector<MalformedFrame> malformedFrames();

// Frames of sound length whose headers and payloads are drawn at random (from a fixed seed)
// around the ids, tokens and lengths that the stream uses.
std::string randomFrames();

// The path of `program` on PATH, or "" when there is none.
std::string programOnPath(std::string const& program);

}  // namespace ToolTest
