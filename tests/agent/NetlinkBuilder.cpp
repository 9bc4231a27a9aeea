/*
 * Writes rtnetlink messages with libmnl, so that a parser can be fed them without a kernel. Each
 * message is put together in a Scratch of its own, then appended to the datagram through room, and
 * the returned reference lets calls be chained. The order of the calls is thus the order of the
 * messages in the bytes. For links and neighbours a nonzero seq also sets NLM_F_MULTI, as on a
 * message that is part of a dump.
 */
#include "agent/NetlinkBuilder.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace AgentTest {

// The pointer holds only until the next call, since resize may move the words. The word count is
// rounded up with one to spare: 20 bytes from empty take (20 + 3) / 4 + 1 = 6 words.
void* Datagram::room(std::size_t bytes) {
   std::size_t const start = size_;
   size_ += bytes;
   words_.resize((size_ + 3) / 4 + 1, 0);
   return reinterpret_cast<std::uint8_t*>(words_.data()) + start;
}

namespace {

// A message is built in a scratch buffer, then copied whole into the datagram.
struct Scratch {
   // The order of these members matters: buf points into words, and nlh is the header written at
   // buf. A copy of a Scratch would still point into the first one's words.
   std::vector<std::uint32_t> words = std::vector<std::uint32_t>(64 * 1024 / 4);
   char* buf = reinterpret_cast<char*>(words.data());
   nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
};

}  // namespace

Datagram& Datagram::link(LinkFields const& l, std::uint32_t seq) {
   Scratch s;
   s.nlh->nlmsg_type = l.deleted ? RTM_DELLINK : RTM_NEWLINK;
   s.nlh->nlmsg_seq = seq;
   if (seq != 0) s.nlh->nlmsg_flags = NLM_F_MULTI;
   auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(s.nlh, sizeof(ifinfomsg)));
   ifi->ifi_family = AF_UNSPEC;
   ifi->ifi_index = l.ifindex;
   mnl_attr_put_strz(s.nlh, IFLA_IFNAME, l.name.c_str());
   if (l.master != 0) mnl_attr_put_u32(s.nlh, IFLA_MASTER, static_cast<std::uint32_t>(l.master));
   if (!l.kind.empty()) {
      nlattr* info = mnl_attr_nest_start(s.nlh, IFLA_LINKINFO);
      mnl_attr_put_strz(s.nlh, IFLA_INFO_KIND, l.kind.c_str());
      // Unset leaves the attribute out, which differs from false, written as 0. Without a kind
      // nothing is written either, as this nest lies inside IFLA_LINKINFO.
      if (l.vlanFiltering) {
         nlattr* data = mnl_attr_nest_start(s.nlh, IFLA_INFO_DATA);
         mnl_attr_put_u32(s.nlh, IFLA_BR_AGEING_TIME, 30000);
         mnl_attr_put_u8(s.nlh, IFLA_BR_VLAN_FILTERING, *l.vlanFiltering ? 1 : 0);
         mnl_attr_nest_end(s.nlh, data);
      }
      mnl_attr_nest_end(s.nlh, info);
   }
   // Room is taken for the aligned length, so the next message starts on a four-byte boundary.
   std::memcpy(room(NLMSG_ALIGN(s.nlh->nlmsg_len)), s.buf, s.nlh->nlmsg_len);
   return *this;
}

Datagram& Datagram::neigh(NeighFields const& n, std::uint32_t seq) {
   Scratch s;
   s.nlh->nlmsg_type = n.deleted ? RTM_DELNEIGH : RTM_NEWNEIGH;
   s.nlh->nlmsg_seq = seq;
   if (seq != 0) s.nlh->nlmsg_flags = NLM_F_MULTI;
   auto* ndm = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(s.nlh, sizeof(ndmsg)));
   ndm->ndm_family = AF_BRIDGE;
   ndm->ndm_ifindex = n.ifindex;
   ndm->ndm_state = n.state;
   ndm->ndm_flags = n.flags;
   std::uint8_t mac[6];
   // The highest of the 48 bits go first: 0x020000000001 is shifted by 40 for the first byte,
   // 0x02, and by 0 for the last, 0x01.
   for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(n.address >> (40 - 8 * i));
   mnl_attr_put(s.nlh, NDA_LLADDR, 6, mac);
   // Zero stands for "not given" in the master, the VLAN and the extended flags, so none of these
   // can be sent as an explicit 0.
   if (n.master != 0) mnl_attr_put_u32(s.nlh, NDA_MASTER, static_cast<std::uint32_t>(n.master));
   if (n.vlan != 0) mnl_attr_put_u16(s.nlh, NDA_VLAN, n.vlan);
   if (!n.destination.empty()) {
      mnl_attr_put(s.nlh, NDA_DST, n.destination.size(), n.destination.data());
   }
   if (n.extFlags != 0) mnl_attr_put_u32(s.nlh, NDA_FLAGS_EXT, n.extFlags);
   nda_cacheinfo ci{};
   mnl_attr_put(s.nlh, NDA_CACHEINFO, sizeof ci, &ci);
   std::memcpy(room(NLMSG_ALIGN(s.nlh->nlmsg_len)), s.buf, s.nlh->nlmsg_len);
   return *this;
}

Datagram& Datagram::interrupted(std::uint32_t seq) {
   Scratch s;
   s.nlh->nlmsg_type = NLMSG_NOOP;
   s.nlh->nlmsg_seq = seq;
   s.nlh->nlmsg_flags = NLM_F_MULTI | NLM_F_DUMP_INTR;
   std::memcpy(room(NLMSG_ALIGN(s.nlh->nlmsg_len)), s.buf, s.nlh->nlmsg_len);
   return *this;
}

Datagram& Datagram::error(std::uint32_t seq, int error) {
   Scratch s;
   s.nlh->nlmsg_type = NLMSG_ERROR;
   s.nlh->nlmsg_seq = seq;
   auto* e = static_cast<nlmsgerr*>(mnl_nlmsg_put_extra_header(s.nlh, sizeof(nlmsgerr)));
   // Netlink carries errors as negative numbers: a caller passes 4095 and the message holds -4095.
   // Passing 0 would make an acknowledgement.
   e->error = -error;
   std::memcpy(room(NLMSG_ALIGN(s.nlh->nlmsg_len)), s.buf, s.nlh->nlmsg_len);
   return *this;
}

Datagram& Datagram::done(std::uint32_t seq) {
   Scratch s;
   s.nlh->nlmsg_type = NLMSG_DONE;
   s.nlh->nlmsg_seq = seq;
   s.nlh->nlmsg_flags = NLM_F_MULTI;
   int zero = 0;
   // The end of a dump carries an int status. libmnl zeroes the room it reserves, so the status
   // reads 0, success.
   mnl_nlmsg_put_extra_header(s.nlh, sizeof zero);
   std::memcpy(room(NLMSG_ALIGN(s.nlh->nlmsg_len)), s.buf, s.nlh->nlmsg_len);
   return *this;
}

}  // namespace AgentTest
