// The agent's rtnetlink socket: subscribed to link and neighbour changes, read without blocking,
// and the one through which it asks the kernel for whole tables (dumps).
//
// The kernel drops notifications for a socket whose receive buffer is full and says so on the
// next read (ENOBUFS); receive() reports that as an overrun, after which only a fresh dump tells
// the tables again. The buffer is sized with SO_RCVBUFFORCE, which needs CAP_NET_ADMIN, so that
// a burst does not overrun it easily. The rule: one socket per thread; the socket is the
// caller's to poll (fd()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct mnl_socket;

namespace HostwatchTool {

class NetlinkSocket {
public:
   // Throws a Failure that says why when the socket cannot be had.
   explicit NetlinkSocket(int receiveBuffer);
   ~NetlinkSocket();
   NetlinkSocket(NetlinkSocket const&) = delete;
   NetlinkSocket& operator=(NetlinkSocket const&) = delete;

   int fd() const;
   // Asks for every interface, or every bridge neighbour (forwarding entries of all bridges and
   // the devices' own address lists); returns the dump's sequence number.
   std::uint32_t dumpLinks();
   std::uint32_t dumpNeighbours();

   struct Received {
      std::size_t bytes = 0;  // one datagram; 0 with neither flag when none is waiting
      bool overrun = false;   // the kernel dropped messages (or one did not fit `into`)
   };
   Received receive(std::span<std::uint8_t> into);

   // Whether `fd()` has something to read within `timeoutMs`.
   bool waitReadable(int timeoutMs) const;

private:
   std::uint32_t dump(std::uint16_t type, std::uint8_t family, std::size_t headerSize);

   mnl_socket* nl_;
   std::uint32_t seq_;
};

}  // namespace HostwatchTool
