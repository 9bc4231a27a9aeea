/*
 * Translates in both directions between the parser's callbacks and plain values that can be
 * compared. Each callback appends one Heard, so the vector keeps the order of the calls, and the
 * strings are copied because the messages only refer to them. datagramOf() walks such a vector in
 * order and calls the builder method that fits each kind. The output operator prints one record as
 * a line of words.
 */
#include "agent/NetlinkRecorder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace AgentTest {

std::ostream& operator<<(std::ostream& o, Heard const& h) {
   switch (h.kind) {
      case Heard::Kind::neigh: {
         NeighFields const& n = h.neigh;
         // The flags are a std::uint8_t, which a stream would print as a character, hence the int.
         // std::hex stays set on the stream until std::dec undoes it.
         return o << (n.deleted ? "del" : "new") << "neigh ifindex " << n.ifindex << " master "
                  << n.master << " address " << std::hex << n.address << std::dec << " vlan "
                  << n.vlan << " state " << n.state << " flags " << int(n.flags) << " ext "
                  << n.extFlags << " destination of " << n.destination.size() << " bytes";
      }
      case Heard::Kind::link: {
         LinkFields const& l = h.link;
         // An absent value prints as "unsaid", which keeps it apart from a bridge that says "off".
         return o << (l.deleted ? "del" : "new") << "link ifindex " << l.ifindex << " '" << l.name
                  << "' master " << l.master << " kind '" << l.kind << "' vlan filtering "
                  << (l.vlanFiltering ? (*l.vlanFiltering ? "on" : "off") : "unsaid");
      }
      case Heard::Kind::done:
         return o << "done " << h.seq;
      case Heard::Kind::interrupted:
         return o << "interrupted " << h.seq;
      case Heard::Kind::failed:
         return o << "failed " << h.seq << " error " << h.error;
   }
   return o;
}

void NetlinkRecorder::neighIs(HostwatchTool::NeighMessage const& m) {
   std::uint64_t address = 0;
   // The first byte ends up highest: 02 aa 00 00 00 01 becomes 0x02aa00000001, the form
   // NeighFields keeps.
   for (std::uint8_t b : m.address) address = address << 8 | b;
   // The sequence number stays 0, which is also what the builder writes when datagramOf() gives it
   // none.
   Heard h{Heard::Kind::neigh};
   h.neigh = NeighFields{m.ifindex, m.master, address,    m.vlan,
                       m.state,   m.flags,  m.extFlags, std::string(m.destination),
                       m.deleted};
   heard.push_back(h);
}

void NetlinkRecorder::linkIs(HostwatchTool::LinkMessage const& m) {
   Heard h{Heard::Kind::link};
   h.link = LinkFields{m.ifindex,           std::string(m.name), m.master,
                     std::string(m.kind), m.vlanFiltering,     m.deleted};
   heard.push_back(h);
}

void NetlinkRecorder::dumpDone(std::uint32_t seq) {
   // The values go by position (kind, neigh, link, seq, error), so reordering the fields of Heard
   // breaks these calls.
   heard.push_back({Heard::Kind::done, {}, {}, seq});
}

void NetlinkRecorder::dumpInterrupted(std::uint32_t seq) {
   heard.push_back({Heard::Kind::interrupted, {}, {}, seq});
}

void NetlinkRecorder::requestFailed(std::uint32_t seq, int error) {
   heard.push_back({Heard::Kind::failed, {}, {}, seq, error});
}

Datagram datagramOf(std::vector<Heard> const& heard) {
   Datagram d;
   for (Heard const& h : heard) {
      switch (h.kind) {
         case Heard::Kind::neigh:
            d.neigh(h.neigh);
            break;
         case Heard::Kind::link:
            d.link(h.link);
            break;
         case Heard::Kind::done:
            d.done(h.seq);
            break;
         case Heard::Kind::interrupted:
            d.interrupted(h.seq);
            break;
         case Heard::Kind::failed:
            d.error(h.seq, h.error);
            break;
      }
   }
   return d;
}

}  // namespace AgentTest
