// References to status entities in text, and the text readers of MacEvent's fields.
//
// Zel::strepToValue<Zel::Ptr<T>>(text), for T = GeneralStatus, Status, FdbStatus or IntfStatus,
// reads a whole text as a reference to a live entity of type T, or to one derived from it (a
// reference to a Status reads as a GeneralStatus, and fails as an FdbStatus with the runtime's
// conversion error); anything after the reference, even a blank, fails with "junk at column N
// deserializing TEXT". Zel::sequenceToValue reads one reference within a longer text. The syntax
// is the runtime's (Zel/EntityRefText.h): `sw`, `sw/intfStatus/Ethernet3`, `sw/fdbStatus/2`,
// `null`, resolved under the process's reference directory (Zel::entityRefDirIs). The text form
// of a reference to an entity is what its generic interface's strRep() gives.
#pragma once

#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/Status.h>
#include <Zel/EntityRef.h>
#include <Zel/TextAttr.h>
#include <Zel/TextWhole.h>

namespace Zel {

#define HOSTWATCH_ENTITY_REF(T)                                                       \
   extern template Ptr<T> sequenceToValue<T>(String8::IteratorConst&,                 \
                                             String8::IteratorConst const&, Ptr<T>*); \
   extern template Ptr<T> sequenceToValue<Ptr<T>, String8::IteratorConst>(            \
       String8::IteratorConst&, String8::IteratorConst const&);                       \
   extern template Ptr<T> strepToValue<Ptr<T>>(String8 const&, Ptr<T>*);
HOSTWATCH_ENTITY_REF(Hostwatch::GeneralStatus)
HOSTWATCH_ENTITY_REF(Hostwatch::Status)
HOSTWATCH_ENTITY_REF(Hostwatch::FdbStatus)
HOSTWATCH_ENTITY_REF(Hostwatch::IntfStatus)
#undef HOSTWATCH_ENTITY_REF

extern template Linkos::EthAddr deserializeAttr<Linkos::EthAddr>(String8::IteratorConst&,
                                                                 String8::IteratorConst const&,
                                                                 Linkos::EthAddr*, String8);
extern template Linkos::IntfId deserializeAttr<Linkos::IntfId>(String8::IteratorConst&,
                                                               String8::IteratorConst const&,
                                                               Linkos::IntfId*, String8);
extern template Bridging::EntryType deserializeAttr<Bridging::EntryType>(
    String8::IteratorConst&, String8::IteratorConst const&, Bridging::EntryType*, String8);

}  // namespace Zel
