// The library's five types as they are documented: names, bases, constructor arguments and each
// type's own attribute rows in registration order. Written out by hand from the documented
// attribute table, so that a test compares the library against the documentation and not against
// itself. Both the in-process tests and the load tests (which link the runtime only) use it,
// hence types are named by the registered names of their descriptors.
#pragma once

#include <Zel/Types.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace hwtest {

enum class Ty {
   none,
   boolean,
   u32,
   u64,
   seconds,
   fid,
   entryType,
   ethAddr,
   intfId,
   macEvent,
   intfStatus,
   fdbStatus,
};

// The name under which the descriptor of `t` is registered, for look-up with typeNode().
inline char const* registeredName(Ty t) {
   switch (t) {
      case Ty::none:
         return "";
      case Ty::boolean:
         return "bool";
      case Ty::u32:
         return "Zel::U32";
      case Ty::u64:
         return "Zel::U64";
      case Ty::seconds:
         return "Zel::Seconds";
      case Ty::fid:
         return "Bridging::Fid";
      case Ty::entryType:
         return "Bridging::EntryType";
      case Ty::ethAddr:
         return "Linkos::EthAddr";
      case Ty::intfId:
         return "Linkos::IntfId";
      case Ty::macEvent:
         return "Hostwatch::MacEvent";
      case Ty::intfStatus:
         return "Hostwatch::IntfStatus";
      case Ty::fdbStatus:
         return "Hostwatch::FdbStatus";
   }
   return "";
}

struct AttrRow {
   char const* name;
   Zel::AttributeId id;
   Ty type;
   Ty key;
   Zel::U32 flags0;
   Zel::U32 flags1;
   Zel::U32 introspection;
   // Set only for the child collections of Status, which the library builds itself instead of
   // having the reactor define them.
   char const* keyAttrName = nullptr;
   char const* keyTypeName = nullptr;

   bool builtByLibrary() const { return keyAttrName != nullptr; }
};

struct CtorArg {
   char const* name;
   char const* typeName;
};

struct TypeRow {
   char const* shortName;
   char const* fullName;
   // Null for the value type.
   char const* baseFullName;
   bool isValue;
   std::vector<CtorArg> ctorArgs;
   std::vector<AttrRow> own;

   // Whether the base is the runtime's entity type, whose attributes are taken over as the
   // runtime defines them.
   bool baseIsRuntimeEntity() const {
      return baseFullName && std::strcmp(baseFullName, "Zel::Entity") == 0;
   }
};

namespace documented {

inline constexpr Zel::U32 scalar0 = 0x00222143, scalar1 = 0x01000400;

inline std::vector<AttrRow> macEventRows() {
   Zel::U32 const f0 = 0x0022010f, f1 = 0x00000400, in = 0x02;
   return {
       {"time", 2, Ty::seconds, Ty::none, f0, f1, in},
       {"fid", 3, Ty::fid, Ty::none, f0, f1, in},
       {"address", 4, Ty::ethAddr, Ty::none, f0, f1, in},
       {"intf", 5, Ty::intfId, Ty::none, f0, f1, in},
       {"oldIntf", 6, Ty::intfId, Ty::none, f0, f1, in},
       {"etype", 7, Ty::entryType, Ty::none, f0, f1, in},
       {"oldEtype", 8, Ty::entryType, Ty::none, f0, f1, in},
   };
}

inline AttrRow zelHasAttrLogInterfaceRow() {
   return {"zelHasAttrLogInterface", 154, Ty::boolean, Ty::none, 0x00022001, 0x00000400, 0x08};
}

inline std::vector<AttrRow> generalStatusRows() {
   std::vector<AttrRow> rows = {
       {"isNondestructing", 6, Ty::boolean, Ty::none, 0x00002043, 0x01000000, 0x00},
       zelHasAttrLogInterfaceRow(),
   };
   char const* const counters[] = {
       "learnedDynamicMacs",       "learnedSecureMacs",      "configuredDynamicMacs",
       "configuredSecureMacs",     "configuredStaticMacs",   "peerDynamicMacs",
       "peerStaticMacs",           "peerSecureMacs",         "learnedRemoteMacs",
       "configuredRemoteMacs",     "receivedRemoteMacs",     "peerLearnedRemoteMacs",
       "peerConfiguredRemoteMacs", "peerReceivedRemoteMacs",
   };
   Zel::AttributeId id = 258;
   for (char const* name : counters) {
      rows.push_back({name, id++, Ty::u32, Ty::none, scalar0, scalar1, 0x02});
   }
   for (char const* name : {"addEvents", "removeEvents", "moveEvents", "otherEvents"}) {
      rows.push_back({name, id++, Ty::u64, Ty::none, scalar0, scalar1, 0x02});
   }
   rows.push_back({"macEventLog", 276, Ty::macEvent, Ty::u32, 0x01a22143, 0x01000400, 0x02});
   rows.push_back({"logFirst", 277, Ty::u32, Ty::none, scalar0, scalar1, 0x02});
   rows.push_back({"logLast", 278, Ty::u32, Ty::none, scalar0, scalar1, 0x02});
   rows.push_back({"logMax", 279, Ty::u32, Ty::none, 0x00220001, 0x40000410, 0x00});
   rows.push_back({"version", 280, Ty::u64, Ty::none, scalar0, scalar1, 0x02});
   return rows;
}

inline std::vector<AttrRow> childRows(char const* key, Ty keyType) {
   return {
       zelHasAttrLogInterfaceRow(),
       {key, 386, keyType, Ty::none, 0x00220109, 0x40000400, 0x02},
       {"fwkKey", 0, keyType, Ty::none, 0x00200001, 0x00000400, 0x00},
   };
}

inline std::vector<AttrRow> statusRows() {
   return {
       zelHasAttrLogInterfaceRow(),
       {"intfStatus", 386, Ty::intfStatus, Ty::intfId, 0x09a20143, 0x11000400, 0x22, "intfId",
        "Linkos::IntfId"},
       {"fdbStatus", 387, Ty::fdbStatus, Ty::fid, 0x09a20143, 0x11000400, 0x22, "fid",
        "Bridging::Fid"},
   };
}

}  // namespace documented

// In the order the library registers them.
inline std::vector<TypeRow> const& documentedTypes() {
   static std::vector<TypeRow> const types = {
       {"MacEvent",
        "Hostwatch::MacEvent",
        nullptr,
        true,
        {{"time", "Zel::Seconds"},
         {"fid", "Bridging::Fid"},
         {"address", "Linkos::EthAddr"},
         {"intf", "Linkos::IntfId"},
         {"oldIntf", "Linkos::IntfId"},
         {"etype", "Bridging::EntryType"},
         {"oldEtype", "Bridging::EntryType"}},
        documented::macEventRows()},
       {"GeneralStatus",
        "Hostwatch::GeneralStatus",
        "Zel::Entity",
        false,
        {{"name", "Zel::Name"}},
        documented::generalStatusRows()},
       {"IntfStatus",
        "Hostwatch::IntfStatus",
        "Hostwatch::GeneralStatus",
        false,
        {{"intfId", "Linkos::IntfId"}},
        documented::childRows("intfId", Ty::intfId)},
       {"FdbStatus",
        "Hostwatch::FdbStatus",
        "Hostwatch::GeneralStatus",
        false,
        {{"fid", "Bridging::Fid"}},
        documented::childRows("fid", Ty::fid)},
       {"Status",
        "Hostwatch::Status",
        "Hostwatch::GeneralStatus",
        false,
        {{"name", "Zel::Name"}},
        documented::statusRows()},
   };
   return types;
}

inline TypeRow const& documentedType(std::string const& shortName) {
   for (auto const& t : documentedTypes()) {
      if (shortName == t.shortName) return t;
   }
   throw std::logic_error("no documented type " + shortName);
}

}  // namespace hwtest
