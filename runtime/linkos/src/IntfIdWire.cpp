/*
 * Encodes an interface id as one length byte followed by the bytes of its name, so 'Ethernet1'
 * becomes a 9 and nine characters. Decoding has two stages: PeerIntfName reads and checks the
 * bytes, then IntfId::fromPeer interns them against the quota of the input and fills in index and
 * hash. The reading constructor of IntfId runs both stages for a single name.
 */
#include <Linkos/IntfId.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/TextInteger.h>
#include <Zel/ValidPtr.h>

#include <vector>

namespace Linkos {

PeerIntfName::PeerIntfName(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
   // A throw before the commit at the end gives the bytes back to the input.
   Zel::ByteConnection::In::ReadScope scope(in);
   Zel::U8 length = in->nextU8();
   // This must come before nextBytes: a length byte can be as high as 255, while bytes_ holds 64.
   if (length > IntfNameTable::maxNameLength) {
      throw Zel::RangeException("interface name in the attribute log too long (" +
                                Zel::valueToStrep(unsigned(length)) + " bytes, at most " +
                                Zel::valueToStrep(IntfNameTable::maxNameLength) + ")");
   }
   in->nextBytes(bytes_, length);
   IntfNameTable::checkName(std::string_view(bytes_, length));
   length_ = length;
   scope.commit();
}

void IntfId::fromPeer(Zel::NboAttrLog::In* in, std::span<std::string_view const> names,
                      std::span<IntfId> ids) {
   Zel::validPtr(in);
   ZEL_ASSERT(names.size() == ids.size());
   // A value holds a handful of interface ids; only a longer list allocates.
   Zel::U32 local[8];
   std::vector<Zel::U32> many(names.size() > std::size(local) ? names.size() : 0);
   std::span<Zel::U32> indexes = many.empty() ? std::span(local, names.size()) : std::span(many);
   IntfNameTable& table = IntfNameTable::processTable();
   // This can raise after setting some of the indexes, so they go to scratch storage, and ids is
   // written once the call has succeeded.
   table.internFromPeer(names, indexes, in->zelNewNameQuota());
   for (std::size_t i = 0; i < ids.size(); ++i) {
      ids[i].index_ = indexes[i];
      ids[i].hash_ = table.entry(indexes[i]).hash;
   }
}

std::optional<IntfId> IntfId::known(std::string_view name) {
   std::optional<Zel::U32> const at = IntfNameTable::processTable().find(name);
   if (!at) return std::nullopt;
   IntfId id;
   id.index_ = *at;
   id.hash_ = IntfNameTable::processTable().entry(*at).hash;
   return id;
}

IntfId::IntfId(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
   // The outer scope covers the interning too, so a name refused for quota or room is not consumed
   // although PeerIntfName has committed its own read.
   Zel::ByteConnection::In::ReadScope scope(in);
   PeerIntfName name(in, Zel::StreamBogon::streamBogon);
   std::string_view view = name.view();
   fromPeer(in, std::span(&view, 1), std::span(this, 1));
   scope.commit();
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, IntfId id) {
   std::string_view name = id.nameView();
   // Both pieces or neither: a refused name must not leave its length behind.
   Zel::validPtr(out)->checkRoomFor(1 + name.size());
   // Fits in a byte, as an interned name has at most 64.
   auto length = static_cast<Zel::U8>(name.size());
   out->bytesIs(&length, 1);
   if (!name.empty()) out->bytesIs(name.data(), name.size());
   return out;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, IntfId id) {
   return out.ptr() << id;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                 PeerIntfName const& name) {
   std::string_view const view = name.view();
   Zel::validPtr(out.ptr())->checkRoomFor(1 + view.size());
   auto length = static_cast<Zel::U8>(view.size());
   out->bytesIs(&length, 1);
   if (!view.empty()) out->bytesIs(view.data(), view.size());
   return out.ptr();
}

}  // namespace Linkos
