// A small status tree and the generic values that tests of the generic interfaces pass in: a
// root "sw" mounted in a directory that is the process's reference directory, with one interface
// and one fid child, a few counters and two events in its log.
#pragma once

#include <Hostwatch/GenericIf.h>
#include <Hostwatch/Status.h>
#include <Zel/Builtin.h>
#include <Zel/Dir.h>
#include <Zel/EntityRef.h>
#include <Zel/GenericIf.h>
#include <Zel/GenericIfList.h>

#include <functional>
#include <string>

#include "e2e/StatusDump.h"

namespace hwtest {

using Zel::Ptr;
using Gi = Ptr<Zel::GenericIf>;
using Op = Zel::GenericIf::AttributeOp;

inline Hostwatch::MacEvent event(double time, Zel::U16 fid, char const* intf) {
   return Hostwatch::MacEvent(time, Bridging::Fid(fid), Linkos::EthAddr(2, 0, 0, 0, 0, 1),
                              Linkos::IntfId(Zel::String8(intf)), Linkos::IntfId(),
                              Bridging::EntryType::learnedDynamic, Bridging::EntryType::unknown);
}

struct StatusTree {
   Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   Ptr<Hostwatch::IntfStatus> eth1;
   Ptr<Hostwatch::FdbStatus> fid2;

   StatusTree() {
      dir->entryIs("sw", sw);
      Zel::entityRefDirIs(dir.ptr());
      eth1 = sw->intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet1")));
      fid2 = sw->fdbStatusIs(Bridging::Fid(2));
      sw->learnedDynamicMacsIs(7);
      sw->versionIs(12);
      sw->macEventLogIs(1, event(1.5, 2, "Ethernet1"));
      sw->macEventLogIs(2, event(2.5, 2, "Ethernet1"));
      eth1->addEventsIs(3);
   }
   ~StatusTree() { Zel::entityRefDirIs(nullptr); }

   std::string dump() const { return hwe2e::dumpStatus(*sw); }
};

// A generic value of type `t` read from `text`.
inline Gi val(Zel::ZelType* t, char const* text) { return t->genericIfFromStrep(text, true); }
inline Gi u32(char const* text) { return val(Zel::Builtin<unsigned int>::_fwkType(), text); }
inline Gi u64(char const* text) { return val(Zel::Builtin<unsigned long long>::_fwkType(), text); }
inline Gi fid(char const* text) { return val(Bridging::Fid::_fwkType(), text); }
inline Gi intf(char const* text) { return val(Linkos::IntfId::_fwkType(), text); }
inline Gi macEvent(Hostwatch::MacEvent const& e) {
   return Hostwatch::MacEvent::_fwkType()->genericIf(static_cast<void const*>(&e), true);
}
inline Gi list(std::initializer_list<Gi> elements) {
   return Zel::GenericIf::List::listIs(elements);
}

// What an operation gave: the result's text form ("null" for none), or the error's kind and
// name.
inline std::string outcome(std::function<Gi()> const& op) {
   try {
      Gi r = op();
      return r ? r->strRep().stdString() : "null";
   } catch (Zel::GenericIfException const& e) {
      static char const* const kinds[] = {"type",           "constant",   "badIndex",
                                          "opNotSupported", "unknownArg", "unknownAttr",
                                          "nullEntity"};
      return std::string("error ") + kinds[e.kind()] + " " + e.name().stdString();
   }
}

}  // namespace hwtest
