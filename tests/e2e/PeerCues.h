// What a whole-process test expects of the peer program, and how it starts one: the version that
// ends a stream, the time a step may take, the arguments of a plain reader, and the check that a
// reader dumped its copy, refused nothing and exited cleanly.
//
// The rule: every test ends its stream with doneVersion (or a value above it, one per reader),
// which no random write makes, so that a peer dumps only once it has read everything before it.
#pragma once

#include <Zel/StreamConnection.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "Publisher.h"

namespace hwe2e {

inline constexpr Zel::U64 doneVersion = 1ull << 40;
inline constexpr double timeout = 8;

// The peer dumped its copy, refused nothing of what it was sent, and exited cleanly.
inline void expectDone(PeerProcess& peer, Publisher& pub) {
   ASSERT_TRUE(peer.expectLine("done", pub.idle(), timeout));
   ASSERT_EQ(peer.waitExit(pub.idle(), timeout), 0);
   EXPECT_THAT(peer.lines(), ::testing::Contains("refused 0"));
}

// Makes the accepted socket's kernel buffer small, so a resend takes many rounds.
inline std::function<void(Zel::StreamConnection&)> smallSocketBuffer() {
   return [](Zel::StreamConnection& c) {
      int const size = 4096;
      ::setsockopt(c.transport().fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
   };
}

inline std::vector<std::string> readerArgs(TempDir const& tmp, Zel::U64 version,
                                           std::string const& dump) {
   return {"--connect", tmp.path("pub.sock"), "--until-version", std::to_string(version),
           "--dump",    tmp.path(dump)};
}

// Two dumps are equal; if not, the failure shows where they part (a tree's dump is too long to
// print whole).
inline ::testing::AssertionResult sameDump(std::string const& copy, std::string const& source) {
   if (copy == source) return ::testing::AssertionSuccess();
   auto lines = [](std::string const& text) {
      std::vector<std::string> v;
      std::istringstream s(text);
      for (std::string line; std::getline(s, line);) v.push_back(line);
      return v;
   };
   auto const a = lines(copy), b = lines(source);
   std::size_t at = 0;
   while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
   auto show = [&](std::vector<std::string> const& v) {
      std::string text;
      for (std::size_t i = at >= 6 ? at - 6 : 0; i < std::min(v.size(), at + 3); ++i) {
         text += (i == at ? "  > " : "    ") + v[i] + "\n";
      }
      return text;
   };
   return ::testing::AssertionFailure()
          << "the copy (" << a.size() << " lines) differs from the source (" << b.size()
          << " lines) at line " << at + 1 << "\ncopy:\n"
          << show(a) << "source:\n"
          << show(b);
}

}  // namespace hwe2e
