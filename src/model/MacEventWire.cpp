#include <Hostwatch/MacEvent.h>

#include "model/MacEventWire.h"

#include <Zel/NboAttrLog.h>
#include <Zel/ValidPtr.h>

#include <bit>
#include <cstring>

namespace Hostwatch {

namespace {

template <class T>
Zel::U8* put(Zel::U8* p, T v) {
   for (std::size_t i = 0; i < sizeof(T); ++i)
      p[i] = static_cast<Zel::U8>(v >> (8 * (sizeof(T) - 1 - i)));
   return p + sizeof(T);
}

Zel::U8* putName(Zel::U8* p, std::string_view name) {
   *p++ = static_cast<Zel::U8>(name.size());
   if (!name.empty()) std::memcpy(p, name.data(), name.size());
   return p + name.size();
}

}  // namespace

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MacEvent const& e) {
   // The fields' encodings (those of the number, address and interface-id encoders) laid out in
   // one buffer and written at once, so that a refused event leaves no field behind.
   Zel::U8 b[8 + 2 + Linkos::EthAddr::length + 2 * (1 + Linkos::IntfNameTable::maxNameLength) + 8];
   Zel::U8* p = b;
   p = put(p, std::bit_cast<Zel::U64>(static_cast<double>(e.time())));
   p = put(p, static_cast<Zel::U16>(e.fid()));
   std::memcpy(p, e.address().data(), Linkos::EthAddr::length);
   p += Linkos::EthAddr::length;
   p = putName(p, e.intf().nameView());
   p = putName(p, e.oldIntf().nameView());
   p = put(p, static_cast<Zel::U32>(e.etype()));
   p = put(p, static_cast<Zel::U32>(e.oldEtype()));
   Zel::validPtr(out)->bytesIs(b, static_cast<std::size_t>(p - b));
   return out.ptr();
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, MacEvent const& e) {
   return Zel::Ptr<Zel::NboAttrLog::Out>(Zel::validPtr(out)) << e;
}

namespace {

// The fields as they came, the interface names not interned yet.
struct Fields {
   explicit Fields(Zel::NboAttrLog::In* in)
       : time(in->nextSeconds()),
         fid(in->nextU16()),
         address(in, Zel::StreamBogon::streamBogon),
         intf(in, Zel::StreamBogon::streamBogon),
         oldIntf(in, Zel::StreamBogon::streamBogon),
         etype(Bridging::EntryTypeInstance(in->nextU32())),
         oldEtype(Bridging::EntryTypeInstance(in->nextU32())) {}
   Zel::Seconds time;
   Bridging::Fid fid;
   Linkos::EthAddr address;
   Linkos::PeerIntfName intf;
   Linkos::PeerIntfName oldIntf;
   Bridging::EntryType etype;
   Bridging::EntryType oldEtype;
};

// Every field is read and checked before the two interface names are interned, so an event
// refused on a late field consumes nothing and leaves no name in the process's table.
MacEvent decoded(Zel::NboAttrLog::In* in) {
   Zel::ByteConnection::In::ReadScope scope(in);
   Fields const f(in);
   std::string_view const names[] = {f.intf.view(), f.oldIntf.view()};
   Linkos::IntfId ids[2];
   Linkos::IntfId::fromPeer(in, names, ids);
   scope.commit();
   return MacEvent(f.time, f.fid, f.address, ids[0], ids[1], f.etype, f.oldEtype);
}

}  // namespace

MacEvent::MacEvent(Zel::NboAttrLog::In* in, Zel::StreamBogon) : MacEvent(decoded(in)) {}

void skipMacEvent(Zel::NboAttrLog::In* in) {
   Zel::ByteConnection::In::ReadScope scope(in);
   Fields const f(in);
   scope.commit();
}

}  // namespace Hostwatch
