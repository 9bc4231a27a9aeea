#include "agent/NetlinkMessages.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace HostwatchTool {

namespace {

// What an attribute of a type the parser reads must be; a type without a check is not read.
using Check = bool (*)(nlattr const*);

template <mnl_attr_data_type type>
bool is(nlattr const* a) {
   return mnl_attr_validate(a, type) >= 0;
}

template <std::size_t... lengths>
bool sized(nlattr const* a) {
   return ((mnl_attr_get_payload_len(a) == lengths) || ...);
}

// What mnl_attr_parse collects: each attribute that has a check, once, checked.
template <int Max>
struct Attrs {
   explicit Attrs(std::initializer_list<std::pair<int, Check>> rules) {
      for (auto const& [type, check] : rules) checks[type] = check;
   }
   Check checks[Max + 1] = {};
   nlattr const* at[Max + 1] = {};
   bool bad = false;
};

template <int Max>
int collect(nlattr const* a, void* data) {
   auto& out = *static_cast<Attrs<Max>*>(data);
   int const type = mnl_attr_get_type(a);
   if (type > Max || !out.checks[type]) return MNL_CB_OK;  // not ours to read
   if (!out.checks[type](a) || out.at[type]) {
      out.bad = true;
      return MNL_CB_ERROR;
   }
   out.at[type] = a;
   return MNL_CB_OK;
}

std::string_view stringOf(nlattr const* a) {
   if (!a) return {};
   char const* s = static_cast<char const*>(mnl_attr_get_payload(a));
   return std::string_view(s, ::strnlen(s, mnl_attr_get_payload_len(a)));
}

// Tells the sink that the message's dump was interrupted (NLM_F_DUMP_INTR), once the message
// has turned out readable: one that is skipped as malformed says nothing.
struct Interruption {
   nlmsghdr const* nlh;
   NetlinkSink& sink;
   void operator()() const {
      if ((nlh->nlmsg_flags & NLM_F_DUMP_INTR) != 0) sink.dumpInterrupted(nlh->nlmsg_seq);
   }
};

// Whether the message was well formed.
bool parseNeigh(nlmsghdr const* nlh, NetlinkSink& sink, Interruption const& interrupted) {
   if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ndmsg)) return false;
   auto const* ndm = static_cast<ndmsg const*>(mnl_nlmsg_get_payload(nlh));
   if (ndm->ndm_family != AF_BRIDGE) {
      interrupted();
      return true;  // an IP neighbour: not a forwarding entry
   }
   Attrs<NDA_MAX> attrs{{NDA_LLADDR, sized<6>},
                        {NDA_MASTER, is<MNL_TYPE_U32>},
                        {NDA_FLAGS_EXT, is<MNL_TYPE_U32>},
                        {NDA_VLAN, is<MNL_TYPE_U16>},
                        {NDA_DST, sized<4, 16>}};
   if (mnl_attr_parse(nlh, sizeof(ndmsg), collect<NDA_MAX>, &attrs) < 0 || attrs.bad) return false;
   if (!attrs.at[NDA_LLADDR]) return false;
   NeighMessage m;
   m.deleted = nlh->nlmsg_type == RTM_DELNEIGH;
   m.ifindex = ndm->ndm_ifindex;
   m.state = ndm->ndm_state;
   m.flags = ndm->ndm_flags;
   std::memcpy(m.address, mnl_attr_get_payload(attrs.at[NDA_LLADDR]), 6);
   if (attrs.at[NDA_MASTER]) m.master = static_cast<int>(mnl_attr_get_u32(attrs.at[NDA_MASTER]));
   if (attrs.at[NDA_VLAN]) m.vlan = mnl_attr_get_u16(attrs.at[NDA_VLAN]);
   if (attrs.at[NDA_FLAGS_EXT]) m.extFlags = mnl_attr_get_u32(attrs.at[NDA_FLAGS_EXT]);
   if (nlattr const* d = attrs.at[NDA_DST]) {
      m.destination = std::string_view(static_cast<char const*>(mnl_attr_get_payload(d)),
                                       mnl_attr_get_payload_len(d));
   }
   interrupted();
   sink.neighIs(m);
   return true;
}

bool parseLink(nlmsghdr const* nlh, NetlinkSink& sink, Interruption const& interrupted) {
   if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return false;
   auto const* ifi = static_cast<ifinfomsg const*>(mnl_nlmsg_get_payload(nlh));
   // A bridge also reports its ports' bridging state as AF_BRIDGE link messages; the interface
   // itself is what the AF_UNSPEC ones say.
   if (ifi->ifi_family != AF_UNSPEC) {
      interrupted();
      return true;
   }
   Attrs<IFLA_MAX> attrs{{IFLA_IFNAME, is<MNL_TYPE_NUL_STRING>},
                         {IFLA_MASTER, is<MNL_TYPE_U32>},
                         {IFLA_LINKINFO, is<MNL_TYPE_NESTED>}};
   if (mnl_attr_parse(nlh, sizeof(ifinfomsg), collect<IFLA_MAX>, &attrs) < 0 || attrs.bad) {
      return false;
   }
   LinkMessage m;
   m.deleted = nlh->nlmsg_type == RTM_DELLINK;
   m.ifindex = ifi->ifi_index;
   m.name = stringOf(attrs.at[IFLA_IFNAME]);
   if (attrs.at[IFLA_MASTER]) m.master = static_cast<int>(mnl_attr_get_u32(attrs.at[IFLA_MASTER]));
   if (nlattr const* li = attrs.at[IFLA_LINKINFO]) {
      Attrs<IFLA_INFO_MAX> info{{IFLA_INFO_KIND, is<MNL_TYPE_NUL_STRING>},
                                {IFLA_INFO_DATA, is<MNL_TYPE_NESTED>}};
      if (mnl_attr_parse_nested(li, collect<IFLA_INFO_MAX>, &info) < 0 || info.bad) return false;
      m.kind = stringOf(info.at[IFLA_INFO_KIND]);
      if (info.at[IFLA_INFO_DATA] && m.kind == "bridge") {
         Attrs<IFLA_BR_MAX> br{{IFLA_BR_VLAN_FILTERING, is<MNL_TYPE_U8>}};
         if (mnl_attr_parse_nested(info.at[IFLA_INFO_DATA], collect<IFLA_BR_MAX>, &br) < 0 ||
             br.bad) {
            return false;
         }
         if (nlattr const* f = br.at[IFLA_BR_VLAN_FILTERING]) {
            m.vlanFiltering = mnl_attr_get_u8(f) != 0;
         }
      }
   }
   interrupted();
   sink.linkIs(m);
   return true;
}

bool parseOne(nlmsghdr const* nlh, NetlinkSink& sink) {
   // Told before the message itself, so that a dump's end marked interrupted is not taken
   // for a whole dump.
   Interruption const interrupted{nlh, sink};
   switch (nlh->nlmsg_type) {
      case NLMSG_DONE:
         interrupted();
         sink.dumpDone(nlh->nlmsg_seq);
         return true;
      case NLMSG_ERROR: {
         if (mnl_nlmsg_get_payload_len(nlh) < sizeof(nlmsgerr)) return false;
         auto const* e = static_cast<nlmsgerr const*>(mnl_nlmsg_get_payload(nlh));
         // The kernel's error numbers run to 4095.
         if (e->error < -4095) return false;
         interrupted();
         if (e->error < 0) sink.requestFailed(nlh->nlmsg_seq, -e->error);
         return true;
      }
      case RTM_NEWNEIGH:
      case RTM_DELNEIGH:
         return parseNeigh(nlh, sink, interrupted);
      case RTM_NEWLINK:
      case RTM_DELLINK:
         return parseLink(nlh, sink, interrupted);
      default:
         interrupted();
         return true;  // NLMSG_NOOP and what the agent did not subscribe to
   }
}

}  // namespace

ParseCounts parseDatagram(std::span<std::uint8_t const> bytes, NetlinkSink& sink) {
   // Headers and attributes are read in place, which needs their alignment; a receive buffer has
   // it, bytes from elsewhere (a recording, a fuzzer) may not.
   std::vector<std::uint32_t> aligned;
   if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(nlmsghdr) != 0) {
      aligned.resize((bytes.size() + 3) / 4);
      std::memcpy(aligned.data(), bytes.data(), bytes.size());
      bytes = std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(aligned.data()),
                                            bytes.size());
   }
   ParseCounts counts;
   // Framed here rather than with mnl_nlmsg_ok, which takes a length past 2^31 for a negative
   // one and so for one that fits. A message whose length does not fit in what is left ends the
   // datagram, since nothing after it can be framed.
   std::size_t left = bytes.size();
   std::uint8_t const* at = bytes.data();
   while (left >= sizeof(nlmsghdr)) {
      auto const* nlh = reinterpret_cast<nlmsghdr const*>(at);
      if (nlh->nlmsg_len < sizeof(nlmsghdr) || nlh->nlmsg_len > left) break;
      if (parseOne(nlh, sink)) {
         ++counts.messages;
      } else {
         ++counts.malformed;
      }
      std::size_t const step = std::min<std::size_t>(NLMSG_ALIGN(nlh->nlmsg_len), left);
      at += step;
      left -= step;
   }
   if (left > 0) ++counts.malformed;
   return counts;
}

}  // namespace HostwatchTool
