#include <Hostwatch/MacEvent.h>

#include <Zel/NboAttrLog.h>
#include <Zel/ValidPtr.h>

namespace Hostwatch {

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MacEvent const& e) {
   // Checked as a whole first, so that a refused event leaves no field behind in the message.
   Zel::validPtr(out)->checkRoomFor(8 + 2 + Linkos::EthAddr::length + 1 +
                                    e.intf().nameView().size() + 1 + e.oldIntf().nameView().size() +
                                    4 + 4);
   out << static_cast<double>(e.time());
   out << e.fid();
   out << e.address();
   out << e.intf();
   out << e.oldIntf();
   out << e.etype();
   out << e.oldEtype();
   return out.ptr();
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, MacEvent const& e) {
   return Zel::Ptr<Zel::NboAttrLog::Out>(Zel::validPtr(out)) << e;
}

namespace {

// Every field is read and checked before the two interface names are interned, so an event
// refused on a late field consumes nothing and leaves no name in the process's table.
MacEvent decoded(Zel::NboAttrLog::In* in) {
   Zel::ByteConnection::In::ReadScope scope(in);
   Zel::Seconds time = in->nextSeconds();
   Bridging::Fid fid(in->nextU16());
   Linkos::EthAddr address(in, Zel::StreamBogon::streamBogon);
   Linkos::PeerIntfName intf(in, Zel::StreamBogon::streamBogon);
   Linkos::PeerIntfName oldIntf(in, Zel::StreamBogon::streamBogon);
   Bridging::EntryType etype = Bridging::EntryTypeInstance(in->nextU32());
   Bridging::EntryType oldEtype = Bridging::EntryTypeInstance(in->nextU32());
   std::string_view const names[] = {intf.view(), oldIntf.view()};
   Linkos::IntfId ids[2];
   Linkos::IntfId::fromPeer(in, names, ids);
   scope.commit();
   return MacEvent(time, fid, address, ids[0], ids[1], etype, oldEtype);
}

}  // namespace

MacEvent::MacEvent(Zel::NboAttrLog::In* in, Zel::StreamBogon) : MacEvent(decoded(in)) {}

}  // namespace Hostwatch
