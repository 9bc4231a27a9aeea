// Writes the seed corpus of every fuzz target, made by the project's own code: what a real
// publisher sends (the resync of the small tree, then its incremental changes, and other roots
// and flow-out modes), what a real subscriber sends and what a subscriber could try (sync modes,
// queries, writes, markers, announcements), each value codec's encodings and text forms, and
// the datagrams the bridge agent reads (a dump's parts and its end, notifications of entries,
// ports and bridges coming and going, VLANs, a VXLAN remote, an error).
//
//    fuzz_seeds DIR     writes DIR/<target>/<seed>, replacing seeds of the same names
//
// scripts/fuzz --seeds runs it into fuzz/corpus; the files are committed, so that a change of
// the wire shows as a change of the seeds.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLog.h>
#include <Zel/NboAttrLogMessages.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <linux/neighbour.h>

#include "PeerLink.h"
#include "SmallTree.h"
#include "ValueCodecs.h"
#include "agent/NetlinkBuilder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<Zel::U8>;
using Zel::Ptr;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;
using Role = Zel::NboAttrLog::Demuxer::Role;

fs::path root;
int written = 0;

void save(char const* target, std::string const& name, Bytes const& bytes) {
   fs::path const dir = root / target;
   fs::create_directories(dir);
   std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
   f.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
   if (!f) throw std::runtime_error("cannot write " + (dir / name).string());
   ++written;
}

Bytes operator+(Bytes a, Bytes const& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

Bytes preamble() {
   Ptr<Out> out = Out::outIs();
   out->preambleIs();
   auto b = out->flushableBytes();
   return Bytes(b.begin(), b.end());
}

// One message written with the runtime's own encoders, between tokens 1 and 3.
Bytes message(Zel::U64 eid, Zel::AttributeId attr, bool variableLength, Zel::U32 payloadLength,
              std::function<void(Ptr<Out> const&)> const& body, Zel::U32 auxCode = 0) {
   Ptr<Out> out = Out::outIs();
   MsgHeader h;
   h.entityId = Zel::EntityId(eid);
   h.attrId = attr;
   h.variableLength = variableLength;
   h.payloadLength = payloadLength;
   h.auxCode = auxCode;
   {
      Out::Frame frame(out.ptr(), h);
      out << Out::tokenBegin;
      body(out);
      out << Out::tokenEnd;
   }
   auto b = out->flushableBytes();
   return Bytes(b.begin(), b.end());
}

Bytes syncMode(Zel::U64 eid, Zel::U32 mode) {
   return message(eid, Zel::NboAttrLog::syncModeAttrId, false, 4,
                  [&](auto const& o) { o << mode; });
}

Bytes marker(Zel::U64 eid, Zel::AttributeId attr, Zel::U8 type) {
   return message(eid, Zel::NboAttrLog::transactionMarkerAttrId, true, 0, [&](auto const& o) {
      o << attr;
      o << type;
      o << Zel::U32{0};
   });
}

// What a subscriber that takes whole states sends after its preamble.
Bytes offer() {
   return message(1, Zel::NboAttrLog::roundTripAttrId, false, 8, [](auto const& o) {
      o << Zel::NboAttrLog::offerToken(Zel::NboAttrLog::capabilityWholeState);
   });
}

// A publisher of `dir` on a link whose peer has sent a subscriber's preamble (and, when both
// offer, its offer of whole states).
struct Publisher {
   explicit Publisher(Ptr<Zel::Dir> const& dir, Zel::StreamConnection::Options const& o = {})
       : link(Role::roleAccepting, o) {
      link.demuxer().publishedDirIs(dir);
      link.send(o.demuxer.offeredCapabilities ? preamble() + offer() : preamble());
   }
   Zel::U64 idOf(Zel::Entity& e) const {
      auto sa = e.zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(link.connection().out()));
      return sa ? sa->entityId().value() : 0;
   }
   Bytes stream() const { return link.written(); }
   hwfuzz::PeerLink link;
};

Ptr<Zel::Dir> dirOf(std::vector<Ptr<Zel::Entity>> const& roots) {
   Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   for (auto const& r : roots) dir->entryIs(r->keyString(), r);
   return dir;
}

void mirrorSeeds() {
   char const* const t = "mirror_inbound";
   {
      Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
      Publisher p(dirOf({sw}));
      save(t, "resync", p.stream());
      for (int step = 0; step < hwfuzz::smallTreeChangeSteps; ++step) {
         hwfuzz::changeSmallTree(*sw, step);
         p.link.settle();
      }
      save(t, "resync-then-changes", p.stream());
   }
   {
      // The same to a mirror that offered whole states, with changes coalesced as well.
      Zel::StreamConnection::Options o = Zel::StreamConnection::Options::offering();
      o.demuxer.scheduledFlowOut = true;
      Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
      Publisher p(dirOf({sw}), o);
      p.link.settle();
      save(t, "resync-whole-states", p.stream());
      for (int step = 0; step < hwfuzz::smallTreeChangeSteps; ++step) {
         hwfuzz::changeSmallTree(*sw, step);
         if (step % 3 == 2) p.link.settle();
      }
      p.link.settle();
      save(t, "whole-states-then-changes", p.stream());
   }
   {
      // Changes coalesced by the scheduled flow-outs, as a loaded publisher sends them.
      Zel::StreamConnection::Options o;
      o.demuxer.scheduledFlowOut = true;
      Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
      Publisher p(dirOf({sw}), o);
      for (int step = 0; step < hwfuzz::smallTreeChangeSteps; ++step) {
         hwfuzz::changeSmallTree(*sw, step);
         if (step % 3 == 2) p.link.settle();
      }
      p.link.settle();
      save(t, "scheduled-changes", p.stream());
   }
   {
      Ptr<Hostwatch::GeneralStatus> gs(new Hostwatch::GeneralStatus("gs"));
      gs->learnedSecureMacsIs(2);
      gs->macEventLogIs(1, Hostwatch::MacEvent());
      gs->logFirstIs(1);
      gs->logLastIs(1);
      Ptr<Hostwatch::IntfStatus> intf = Hostwatch::intfStatusFactory(Linkos::IntfId("Ethernet9"));
      intf->moveEventsIs(5);
      Ptr<Hostwatch::FdbStatus> fdb(new Hostwatch::FdbStatus(Bridging::Fid(7)));
      fdb->versionIs(3);
      Publisher p(dirOf({gs, intf, fdb}));
      gs->isNondestructingIs(true);
      gs->macEventLogDel(1);
      p.link.settle();
      gs->isNondestructingIs(false);  // the pin would keep it past its last reference
      p.link.settle();
      save(t, "other-roots", p.stream());
   }
   {
      // The wrapped form, which a channel may use for child announcements and deletions:
      // written here with the codec, after a real resync.
      Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
      Publisher p(dirOf({sw}));
      Zel::U64 const root = p.idOf(*sw);
      Zel::U64 const child = 0x101;  // an unused id of the publishing side
      Bytes const announce =
          message(root, Zel::NboAttrLog::wrappedAttrId, true, 0, [&](auto const& o) {
             o << Zel::U16{20};  // the region: its lengths, a word of the channel's, 386, the id
             o << Zel::U16{12};
             o << 7;
             o << Hostwatch::Status::intfStatusAttrId;
             o << Zel::EntityId(child);
             o << Zel::NboAttrLog::childAnnouncementAuxCode;
             o << Linkos::IntfId("Ethernet7");
          });
      Bytes const state = message(child, 259, false, 4, [](auto const& o) { o << Zel::U32{6}; });
      Bytes const remove =
          message(root, -Zel::NboAttrLog::wrappedAttrId, true, 0, [](auto const& o) {
             o << Zel::U16{8};
             o << Zel::U16{0};
             o << -Hostwatch::Status::fdbStatusAttrId;
             o << Bridging::Fid(10);
          });
      save(t, "wrapped-children", p.stream() + announce + state + remove);
      // A query (which a mirror answers with its own value) and a resend of the log.
      Bytes const query = message(
          root, 258, false, 4, [](auto const& o) { o << Zel::U32{1}; },
          Zel::NboAttrLog::queryAuxCode);
      Bytes const resend = marker(root, 276, 0) + marker(root, 276, 2) + syncMode(root, 2);
      save(t, "query-and-resend", p.stream() + query + resend);
   }
}

void publisherSeeds() {
   char const* const t = "publisher_inbound";
   Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
   Publisher p(dirOf({sw}));
   // What a real subscriber sends while it takes the tree.
   hwfuzz::PeerLink subscriber(Role::roleConnecting, {});
   subscriber.send(p.stream());
   save(t, "subscriber", subscriber.written());

   Zel::U64 const root = p.idOf(*sw);
   Zel::U64 const intf = p.idOf(*sw->intfStatus(Linkos::IntfId("Ethernet1")));
   Zel::U64 const fdb = p.idOf(*sw->fdbStatus(Bridging::Fid(10)));
   Bytes const start = preamble();
   save(t, "sync-modes",
        start + syncMode(1, 1) + syncMode(root, 2) + syncMode(root, 1) + syncMode(intf, 3));
   Zel::U32 const query = Zel::NboAttrLog::queryAuxCode;
   save(t, "queries",
        start +
            message(
                root, 258, false, 4, [](auto const& o) { o << Zel::U32{0}; }, query) +
            message(
                root, 276, true, 0,
                [](auto const& o) {
                   o << Zel::U32{1};
                   o << Hostwatch::MacEvent();
                },
                query) +
            message(
                root, Hostwatch::Status::intfStatusAttrId, true, 0,
                [](auto const& o) { o << Linkos::IntfId("Ethernet42"); }, query) +
            message(
                fdb, 280, false, 8, [](auto const& o) { o << Zel::U64{0}; }, query));
   save(t, "writes",
        start + message(root, 258, false, 4, [](auto const& o) { o << Zel::U32{99}; }) +
            message(intf, 276, true, 0,
                    [](auto const& o) {
                       o << Zel::U32{8};
                       o << Hostwatch::MacEvent();
                    }) +
            message(root, -276, true, 0, [](auto const& o) { o << Zel::U32{1}; }) +
            message(root, -Hostwatch::Status::fdbStatusAttrId, true, 0,
                    [](auto const& o) { o << Bridging::Fid(10); }) +
            message(root, Zel::Entity::isNondestructingAttrId, false, 1,
                    [](auto const& o) { o << true; }) +
            marker(root, 276, 0) + marker(root, 276, 2));
   save(t, "announcement",
        start + message(1, Zel::NboAttrLog::announcementAttrId, true, 0, [](auto const& o) {
           o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionTypeIds);
           o << Zel::TypeId("Hostwatch::GeneralStatus");
           o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionConstructorArgs);
           o << Zel::String8("intruder");
           o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionEntityId);
           o << Zel::EntityId(3);
        }));
}

void valueSeeds(char const* target, std::vector<hwfuzz::ValueCodec> const& rows) {
   for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string slug;
      for (char const* c = rows[i].name; *c; ++c) {
         if (std::isalnum(static_cast<unsigned char>(*c))) {
            slug += *c;
         } else if (!slug.ends_with('-')) {
            slug += '-';
         }
      }
      int n = 0;
      for (Bytes const& s : rows[i].seeds()) {
         save(target, std::to_string(i) + "-" + slug + "-" + std::to_string(n++),
              Bytes{static_cast<Zel::U8>(i)} + s);
      }
   }
}

// The messages are written as short aggregates that leave the rarely used fields at their
// defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The interfaces are those the target sets up (agent_netlink.cpp): br0 (10) with v1, v2 and vx0
// (11 to 13), br1 (20) with w1 (21), and eth0 (30), which is no port.
void agentSeeds() {
   using AgentTest::Datagram;
   auto const save = [](std::string const& name, Datagram const& d) {
      auto const b = d.bytes();
      ::save("agent_netlink", name, Bytes(b.begin(), b.end()));
   };
   save("dump", Datagram()
                    .link({10, "br0", 0, "bridge", false}, 5)
                    .link({11, "v1", 10, "veth"}, 5)
                    .done(5)
                    .neigh({11, 10, 0x020000000009}, 6)
                    .neigh({10, 10, 0x020000000b00, 0, NUD_PERMANENT}, 6)
                    .done(6));
   save("entries", Datagram()
                       .neigh({11, 10, 0x020000000005})
                       .neigh({12, 10, 0x020000000001})
                       .neigh({12, 10, 0x020000000002, 0, NUD_NOARP, 0x04, 0, "", true})
                       .neigh({11, 10, 0x020000000006, 0, NUD_NOARP, 0x04 | 0x40})
                       .neigh({12, 10, 0x020000000007, 0, NUD_REACHABLE, 0x04 | 0x10})
                       .neigh({11, 10, 0x020000000008, 0, NUD_STALE, 0x04, 0x01}));
   save("ports", Datagram()
                     .link({12, "v2", 0, "veth"})
                     .link({30, "eth0", 10, "veth"})
                     .link({11, "v1renamed", 10, "veth"})
                     .link({21, "w1", 0, "veth", std::nullopt, true}));
   save("bridges", Datagram()
                       .link({10, "br0", 0, "bridge", false, true})
                       .link({40, "br0", 0, "bridge", true})
                       .link({20, "br1", 0, "bridge", false}));
   save("vlans", Datagram()
                     .neigh({21, 20, 0x020000000004, 20, NUD_NOARP, 0x04, 0, "", true})
                     .neigh({21, 20, 0x02000000000a, 30})
                     .neigh({21, 20, 0x02000000000b}));
   save("vxlan",
        Datagram()
            .neigh({13, 0, 0x020000000003, 0, NUD_REACHABLE, 0, 0, std::string("\x0a\0\0\x01", 4),
                    true})
            .neigh({13, 0, 0x02000000000c, 0, NUD_REACHABLE, 0, 0, std::string(16, '\x01')})
            .neigh({13, 10, 0x02000000000c}));
   save("errors", Datagram().error(5, 105).interrupted(6).error(7, 0).done(8));
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv) {
   if (argc != 2) {
      std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
      return 2;
   }
   root = argv[1];
   mirrorSeeds();
   publisherSeeds();
   valueSeeds("wire_values", hwfuzz::wireCodecs());
   valueSeeds("text_values", hwfuzz::textCodecs());
   agentSeeds();
   std::printf("wrote %d seeds under %s\n", written, root.c_str());
   return 0;
}
