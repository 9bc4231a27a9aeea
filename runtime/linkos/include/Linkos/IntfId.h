// Linkos::IntfId: the id of a network interface, such as 'Ethernet1' or 'eth0'.
//
// An IntfId is 8 bytes: the index of its name in the process-wide IntfNameTable and the name's
// hash. It copies like an integer and compares equal by index, but everything that another
// process can observe derives from the name alone: hash(), the order of operator<, the text form
// and the attribute-log form. Two processes whose tables hold the names in different orders
// therefore hash, order and encode the same interfaces alike. The one rule: building an IntfId
// from a name that is new to the process takes a table slot for good, and the table is bounded
// (IntfNameTable::processCapacity), so build ids from names you mean to keep. Names decoded from
// a peer are charged to the input they came from and cannot take the slots kept for local ids.
//
// A reader of a value that holds interface ids (a record, a message) reads each name as a
// PeerIntfName, reads and checks the value's other fields, and interns the names last with
// IntfId::fromPeer(), so that a value refused on a later field leaves no name behind.
#pragma once

#include <Linkos/IntfNameTable.h>
#include <Zel/Ptr.h>
#include <Zel/StreamBogon.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <compare>
#include <optional>
#include <span>
#include <string_view>

namespace Zel::NboAttrLog {
class Out;
class In;
}  // namespace Zel::NboAttrLog

namespace Zel {
class ZelType;
}

namespace Linkos {

class IntfId {
public:
   // The descriptor of the type, registered as "Linkos::IntfId".
   static Zel::ZelType* _fwkType();

   // The interface with the empty name.
   constexpr IntfId() noexcept = default;
   // Raises a RangeException for a malformed name or a full table (IntfNameTable::intern).
   explicit IntfId(Zel::String8 const& name) { handleInitialized(name); }
   // Reads the name written by operator<<, as PeerIntfName and fromPeer() do. A length beyond
   // IntfNameTable::maxNameLength, a short message, a malformed name, a spent name quota or a
   // table with no room for peers raises a RangeException and consumes nothing.
   IntfId(Zel::NboAttrLog::In* in, Zel::StreamBogon);

   // Sets ids[i] to the id of names[i], names a peer sent through `in`: all of them, or none
   // and a RangeException. Names new to the process are charged to in->newNameQuota() and
   // limited to the table's peerCapacity(); known names cost nothing, and take no lock.
   static void fromPeer(Zel::NboAttrLog::In* in, std::span<std::string_view const> names,
                        std::span<IntfId> ids);

   // The id of a name the process knows already, or none: a look-up that never interns, for
   // names a peer only asks about.
   static std::optional<IntfId> known(std::string_view name);

   // Makes this the id of `name`; on error this id is unchanged.
   void handleInitialized(Zel::String8 const& name);

   Zel::String8 name() const { return Zel::String8(nameView()); }
   // Valid for the life of the process: table entries never move or die.
   std::string_view nameView() const {
      return index_ == 0 ? std::string_view() : IntfNameTable::processTable().entry(index_).name();
   }
   bool empty() const { return index_ == 0; }
   Zel::U32 hash() const { return hash_; }

   friend bool operator==(IntfId const& a, IntfId const& b) { return a.index_ == b.index_; }
   // Byte-wise by name.
   friend std::strong_ordering operator<=>(IntfId const& a, IntfId const& b) {
      if (a.index_ == b.index_) return std::strong_ordering::equal;
      return a.nameView() <=> b.nameView();
   }

private:
   Zel::U32 index_ = 0;
   Zel::U32 hash_ = IntfNameTable::nameHash(std::string_view());
};

static_assert(sizeof(IntfId) == 8);

// An interface name as it came off the attribute log: read and checked, not interned yet.
class PeerIntfName {
public:
   // Reads a name written by operator<<(Out*, IntfId). A length beyond
   // IntfNameTable::maxNameLength, a short message or a malformed name raises a RangeException
   // and consumes nothing.
   PeerIntfName(Zel::NboAttrLog::In* in, Zel::StreamBogon);

   std::string_view view() const { return std::string_view(bytes_, length_); }

private:
   Zel::U8 length_ = 0;
   char bytes_[IntfNameTable::maxNameLength];
};

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, IntfId id);
Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, IntfId id);
// A name as it was read, in the same encoding as an IntfId of that name.
Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                 PeerIntfName const& name);

// The name as a quoted string: 'Ethernet1', and '' for the empty name.
Zel::String8 valueToStrep(IntfId id);

// Reads a quoted name, or a bare name made of letters, digits and "_-./@". Whitespace before
// it is skipped. A malformed name raises a RangeException and leaves `it` alone.
IntfId sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                       IntfId*);
// Reads a whole text as sequenceToValue does, without interning: the id when the process knows
// the name, none when it does not (no interface of this process can have it). A malformed text
// raises the same errors, junk after the name included.
std::optional<IntfId> knownFromStrep(Zel::String8 const& text);

}  // namespace Linkos
