// Hostwatch::MacEvent: one event of the MAC address table.
//
// A plain 40-byte value: when it happened, in which forwarding database, for which address, on
// which interface and with which entry type, and the interface and entry type the address had
// before (for moves and changes). It has no invariants between its fields; copy, comparison and
// encoding allocate nothing. Two events are equal when all seven fields are equal, comparing the
// time as a floating-point number: an event with a NaN time equals nothing, itself included.
#pragma once

#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Zel/Ptr.h>
#include <Zel/StreamBogon.h>
#include <Zel/String8.h>
#include <Zel/TextWhole.h>
#include <Zel/Types.h>

#include <ostream>

namespace Zel {
class ZelType;
namespace NboAttrLog {
class Out;
class In;
}  // namespace NboAttrLog
}  // namespace Zel

namespace Hostwatch {

class MacEvent {
public:
   class _Type;
   class GenericIf_;  // GenericIf.h
   // Ids of the fields as attributes of the value type.
   static constexpr Zel::AttributeId timeAttrId = 2;
   static constexpr Zel::AttributeId fidAttrId = 3;
   static constexpr Zel::AttributeId addressAttrId = 4;
   static constexpr Zel::AttributeId intfAttrId = 5;
   static constexpr Zel::AttributeId oldIntfAttrId = 6;
   static constexpr Zel::AttributeId etypeAttrId = 7;
   static constexpr Zel::AttributeId oldEtypeAttrId = 8;

   MacEvent();
   MacEvent(Zel::Seconds time, Bridging::Fid fid, Linkos::EthAddr address, Linkos::IntfId intf,
            Linkos::IntfId oldIntf, Bridging::EntryType etype, Bridging::EntryType oldEtype);
   // Reads a value written by operator<<(Ptr<Out> const&, MacEvent const&).
   MacEvent(Zel::NboAttrLog::In* in, Zel::StreamBogon);
   // Parses a text form starting at `it`; leaves `it` after the consumed text.
   MacEvent(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

   Zel::Seconds time() const { return time_; }
   void timeIs(Zel::Seconds v) { time_ = v; }
   Bridging::Fid fid() const { return fid_; }
   void fidIs(Bridging::Fid v) { fid_ = v; }
   Linkos::EthAddr const& address() const { return address_; }
   void addressIs(Linkos::EthAddr const& v) { address_ = v; }
   Linkos::IntfId intf() const { return intf_; }
   void intfIs(Linkos::IntfId v) { intf_ = v; }
   Linkos::IntfId oldIntf() const { return oldIntf_; }
   void oldIntfIs(Linkos::IntfId v) { oldIntf_ = v; }
   Bridging::EntryType etype() const { return etype_; }
   void etypeIs(Bridging::EntryType v) { etype_ = v; }
   Bridging::EntryType oldEtype() const { return oldEtype_; }
   void oldEtypeIs(Bridging::EntryType v) { oldEtype_ = v; }

   bool operator==(MacEvent const& o) const;
   bool operator!=(MacEvent const& o) const { return !(*this == o); }
   // Whether this is the default event.
   bool operator!() const;

   static Zel::ZelType* _fwkType();
   // Not virtual: the value stays 40 bytes of plain data.
   Zel::ZelType* fwkType() const { return _fwkType(); }

private:
   Zel::Seconds time_ = 0.0;
   Bridging::Fid fid_;
   Linkos::EthAddr address_;
   Linkos::IntfId intf_;
   Linkos::IntfId oldIntf_;
   Bridging::EntryType etype_ = Bridging::EntryType{};
   Bridging::EntryType oldEtype_ = Bridging::EntryType{};
};

static_assert(sizeof(MacEvent) == 40);

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MacEvent const& e);
Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, MacEvent const& e);

// The text form: "Value('Hostwatch::MacEvent', ** {'time': 0, 'fid': 0, ...})". The parser (the
// text constructor, and Zel::strepToValue<MacEvent> for a whole string) takes the entries in any
// order, with any omitted or repeated, and reads back exactly what this writes.
Zel::String8 valueToStrep(MacEvent const& e);
std::ostream& operator<<(std::ostream& os, MacEvent const& e);

}  // namespace Hostwatch
