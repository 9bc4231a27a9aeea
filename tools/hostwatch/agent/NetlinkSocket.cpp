/*
 * Opens a non-blocking rtnetlink socket that carries both change notifications and the replies to
 * dump requests. The constructor subscribes before any dump can be asked for, so a change made
 * while a dump runs is queued on the same socket. A dump call only sends its request and returns;
 * the answer comes through later receive() calls, matched by sequence number. Failures other than
 * an empty read, an interruption or lost data are thrown.
 */
#include "agent/NetlinkSocket.h"

#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

// Reads errno, so it must run before any call that may change it.
std::string failure(char const* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

NetlinkSocket::NetlinkSocket(int receiveBuffer)
    : nl_(mnl_socket_open2(NETLINK_ROUTE, SOCK_NONBLOCK | SOCK_CLOEXEC)),
      seq_(static_cast<std::uint32_t>(std::time(nullptr))) {
   if (!nl_) throw Failure(failure("cannot open a netlink socket"));
   int const fd = mnl_socket_get_fd(nl_);
   if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0) {
      // The text is built before the close, which may overwrite errno. The close is explicit
      // because a constructor that throws never reaches the destructor.
      std::string const why = failure("cannot size the netlink receive buffer");
      mnl_socket_close(nl_);
      throw Failure(why + " (needs CAP_NET_ADMIN)");
   }
   if (mnl_socket_bind(nl_, RTMGRP_LINK | RTMGRP_NEIGH, MNL_SOCKET_AUTOPID) < 0) {
      std::string const why = failure("cannot subscribe to link and neighbour changes");
      mnl_socket_close(nl_);
      throw Failure(why);
   }
}

NetlinkSocket::~NetlinkSocket() { mnl_socket_close(nl_); }

int NetlinkSocket::fd() const { return mnl_socket_get_fd(nl_); }

std::uint32_t NetlinkSocket::dump(std::uint16_t type, std::uint8_t family,
                                  std::size_t headerSize) {
   alignas(nlmsghdr) char buf[256];
   nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
   nlh->nlmsg_type = type;
   nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
   // Incremented first: with seq_ at 1000, the request carries 1001 and so does the returned
   // value.
   nlh->nlmsg_seq = ++seq_;
   // The family is the first byte of both ifinfomsg and ndmsg.
   auto* header = static_cast<std::uint8_t*>(mnl_nlmsg_put_extra_header(nlh, headerSize));
   header[0] = family;
   if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) {
      throw Failure(failure("cannot ask the kernel for its tables"));
   }
   return seq_;
}

std::uint32_t NetlinkSocket::dumpLinks() {
   return dump(RTM_GETLINK, AF_UNSPEC, sizeof(ifinfomsg));
}

std::uint32_t NetlinkSocket::dumpNeighbours() {
   return dump(RTM_GETNEIGH, AF_BRIDGE, sizeof(ndmsg));
}

NetlinkSocket::Received NetlinkSocket::receive(std::span<std::uint8_t> into) {
   Received r;
   ssize_t const n = mnl_socket_recvfrom(nl_, into.data(), into.size());
   if (n >= 0) {
      r.bytes = static_cast<std::size_t>(n);
      return r;
   }
   switch (errno) {
      case EAGAIN:
      case EINTR:
         return r;
      case ENOBUFS:
      case ENOSPC:  // the datagram did not fit, so it is lost as an overrun is
         r.overrun = true;
         return r;
      default:
         throw Failure(failure("cannot read from the netlink socket"));
   }
}

bool NetlinkSocket::waitReadable(int timeoutMs) const {
   pollfd p{fd(), POLLIN, 0};
   // A pending socket error also makes poll() return 1, so an overrun wakes the caller too; a
   // timeout or a failed poll gives false.
   return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace HostwatchTool
