// The two child collections of a Status as the stream adapter sees them: one description per
// collection, so that every rule of child streaming is written once for both.
#pragma once

#include <Hostwatch/KeyedStatusStreamAdapters.h>
#include <Hostwatch/Status.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/StreamBogon.h>

#include <optional>

namespace Hostwatch {

struct IntfStatusCollection {
   using Key = Linkos::IntfId;
   using Child = IntfStatus;
   using ChildSa = IntfStatus::ZelNboAttrLogSa;
   static constexpr Zel::AttributeId id = Status::intfStatusAttrId;
   static constexpr int bit = 0;
   static constexpr char const* name = "intfStatus";

   static Zel::Ptr<Child> find(Status const& s, Key k) { return s.intfStatus(k); }
   static Zel::Ptr<Child> is(Status& s, Key k) { return s.intfStatusIs(k); }
   static Zel::Ptr<Child> del(Status& s, Key k) { return s.intfStatusDel(k); }
   static Status::IntfStatusIterator first(Status& s) { return s.intfStatusIterator(); }
   static Status::IntfStatusIterator at(Status& s, Key k) { return s.intfStatusIterator(k); }
   static Zel::U32 modCount(Status const& s) { return s.intfStatusModCount(); }
   static Key keyOf(Child const& c) { return c.intfId(); }
   static Key readKey(Zel::NboAttrLog::In* in) {
      return Linkos::IntfId(in, Zel::StreamBogon::streamBogon);
   }
   // A key that is only asked about, or deleted: read without interning its name, and the key
   // it is here, if any.
   using PeerKey = Linkos::PeerIntfName;
   static PeerKey readPeerKey(Zel::NboAttrLog::In* in) {
      return Linkos::PeerIntfName(in, Zel::StreamBogon::streamBogon);
   }
   static std::optional<Key> known(PeerKey const& k) { return Linkos::IntfId::known(k.view()); }
};

struct FdbStatusCollection {
   using Key = Bridging::Fid;
   using Child = FdbStatus;
   using ChildSa = FdbStatus::ZelNboAttrLogSa;
   static constexpr Zel::AttributeId id = Status::fdbStatusAttrId;
   static constexpr int bit = 1;
   static constexpr char const* name = "fdbStatus";

   static Zel::Ptr<Child> find(Status const& s, Key k) { return s.fdbStatus(k); }
   static Zel::Ptr<Child> is(Status& s, Key k) { return s.fdbStatusIs(k); }
   static Zel::Ptr<Child> del(Status& s, Key k) { return s.fdbStatusDel(k); }
   static Status::FdbStatusIterator first(Status& s) { return s.fdbStatusIterator(); }
   static Status::FdbStatusIterator at(Status& s, Key k) { return s.fdbStatusIterator(k); }
   static Zel::U32 modCount(Status const& s) { return s.fdbStatusModCount(); }
   static Key keyOf(Child const& c) { return c.fid(); }
   static Key readKey(Zel::NboAttrLog::In* in) { return Bridging::Fid(in->nextU16()); }
   using PeerKey = Key;
   static PeerKey readPeerKey(Zel::NboAttrLog::In* in) { return readKey(in); }
   static std::optional<Key> known(PeerKey const& k) { return k; }
};

}  // namespace Hostwatch
