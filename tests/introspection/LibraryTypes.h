// The documented types joined with what only a program linked with the library can know: the
// descriptor functions, the instance sizes and the descriptor classes.
#pragma once

#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/MacEvent.h>
#include <Hostwatch/Status.h>
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Zel/Builtin.h>
#include <Zel/ZelType.h>

#include <ostream>
#include <string>
#include <vector>

#include "introspection/DocumentedTypes.h"

namespace hwtest {

// The descriptor of `t` as its own library hands it out; null for Ty::none.
inline Zel::ZelType* descriptorOf(Ty t) {
   // There is no default label, so a compiler that warns about unhandled enumerators can point at
   // a Ty added without a case.
   switch (t) {
      case Ty::none:
         return nullptr;
      case Ty::boolean:
         return Zel::Builtin<bool>::_fwkType();
      case Ty::u32:
         return Zel::Builtin<unsigned int>::_fwkType();
      case Ty::u64:
         return Zel::Builtin<unsigned long long>::_fwkType();
      // Seconds have no descriptor of their own here and use that of double.
      case Ty::seconds:
         return Zel::Builtin<double>::_fwkType();
      case Ty::fid:
         return Bridging::Fid::_fwkType();
      // This descriptor comes from a free function of the namespace, where the class types use a
      // static member.
      case Ty::entryType:
         return Bridging::_fwkType_EntryType();
      case Ty::ethAddr:
         return Linkos::EthAddr::_fwkType();
      case Ty::intfId:
         return Linkos::IntfId::_fwkType();
      case Ty::macEvent:
         return Hostwatch::MacEvent::_fwkType();
      case Ty::intfStatus:
         return Hostwatch::IntfStatus::_fwkType();
      case Ty::fdbStatus:
         return Hostwatch::FdbStatus::_fwkType();
   }
   // Only a value outside the listed cases gets here, and it is answered like Ty::none.
   return nullptr;
}

// Pairs a row of the documented table, which is borrowed and not owned, with what the compiled
// types say.
struct LibraryType {
   TypeRow const* row;
   // A function and not its result, so a test can ask several times and compare the answers.
   Zel::ZelType* (*fwkType)();
   unsigned int size;
   // What typeid of the descriptor object must demangle to.
   char const* descriptorClass;
};

// Built on the first call, so it is ready even when another static initialiser asks for it. The
// parameterised tests run over this list, so a type added here is covered by them.
inline std::vector<LibraryType> const& libraryTypes() {
   using namespace Hostwatch;
   static std::vector<LibraryType> const types = {
       {&documentedType("MacEvent"), &MacEvent::_fwkType, sizeof(MacEvent),
        "Hostwatch::MacEvent::_Type"},
       {&documentedType("GeneralStatus"), &GeneralStatus::_fwkType, sizeof(GeneralStatus),
        "Hostwatch::GeneralStatus::_Type"},
       {&documentedType("IntfStatus"), &IntfStatus::_fwkType, sizeof(IntfStatus),
        "Hostwatch::IntfStatus::_Type"},
       {&documentedType("FdbStatus"), &FdbStatus::_fwkType, sizeof(FdbStatus),
        "Hostwatch::FdbStatus::_Type"},
       {&documentedType("Status"), &Status::_fwkType, sizeof(Status), "Hostwatch::Status::_Type"},
   };
   return types;
}

// Readable names for parameterised tests.
inline std::string typeParamName(LibraryType const& t) { return t.row->shortName; }

// Makes failure messages show the type's full name.
inline std::ostream& operator<<(std::ostream& os, LibraryType const& t) {
   return os << t.row->fullName;
}

}  // namespace hwtest
