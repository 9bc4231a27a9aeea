// The announcements of the status types (an orphan: a root the peer mounts), and the adapters of
// the keyed statuses, whose only own work is theirs.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/KeyedStatusStreamAdapters.h>
#include <Zel/NboAttrLogMessages.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/TypeId.h>

#include "stream/StreamAdapterIs.h"

namespace Hostwatch {

using Sa = GeneralStatus::ZelNboAttrLogSa;
using Zel::Ptr;

// Announces a status to the peer as a root. A type's doSerializeOrphan supplies its type names,
// the derived one first, and the one argument that identifies it; zelSerializeOrphan puts these
// and the entity id into a single connection-level message and lets doThis follow with the
// entity's state. For FdbStatus and IntfStatus there are also the factory and constructor that
// pair an adapter with a notifiee on its entity, and the typed notifier that their announcements
// read through.
template <class Args>
void Sa::zelSerializeOrphan(std::initializer_list<char const*> typeNames, Args const& args) {
   if (!rawEntity()) return;
   Zel::EntityId const eid = zelAssignedEntityId();
   Zel::NboAttrLog::MsgHeader h;
   // Addressed to the connection and not to the entity, whose id is only being introduced: it
   // travels in the last payload section.
   h.entityId = Zel::NboAttrLog::connectionEntityId;
   h.attrId = Zel::NboAttrLog::announcementAttrId;
   h.variableLength = true;
   bool const written = zelWriteMessage(h, [&](Ptr<Zel::NboAttrLog::Out> const& o) {
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionTypeIds);
      for (char const* name : typeNames) o << Zel::TypeId(name);
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionConstructorArgs);
      o << args;
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionEntityId);
      o << eid;
   });
   // The state follows only an announcement that went out; sent without one, it would reach a peer
   // that has no entity to put it on.
   if (written) doThis();
}

// The root types' announcements carry the name (Status's is written in its own file).
template void Sa::zelSerializeOrphan<Zel::String8>(std::initializer_list<char const*>,
                                                   Zel::String8 const&);

void Sa::doSerializeOrphan() {
   if (GeneralStatus* e = rawEntity()) {
      zelSerializeOrphan({"Hostwatch::GeneralStatus"}, Zel::String8(e->name()));
   }
}

// ---- FdbStatus

Ptr<Zel::Entity::ZelNboAttrLogSa> FdbStatus::zelNboAttrLogSaIs(
    Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) {
   return zelStreamAdapterIs<ZelNboAttrLogSa>(this, bits, n, out, entry);
}

FdbStatus::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet bits, Ptr<FdbStatus> const& entity,
                                            unsigned int n, Ptr<Zel::NboAttrLog::Out> const& out,
                                            Zel::PtrInterface* entry)
    : GeneralStatus::ZelNboAttrLogSa(DerivedTag(), bits, n, out, entry) {
   // The base was built with DerivedTag and so attached nothing. Attaching here makes a single
   // notifiee, of FdbStatus's own adapter type, once virtual calls reach this class's overrides.
   zelAttach(entity, zelNotifieeAdapterIs<ZelNboAttrLogSaAdapter_>(entity, this));
}

FdbStatus::ZelNboAttrLogSa::~ZelNboAttrLogSa() = default;

Ptr<FdbStatus> FdbStatus::ZelNboAttrLogSa::notifier() const {
   // Unchecked cast, which relies on this adapter being attached to FdbStatus entities alone:
   // notifierIs tests for GeneralStatus and no further. Without an entity the result is a null
   // Ptr.
   return Ptr<FdbStatus>(static_cast<FdbStatus*>(rawEntity()));
}

void FdbStatus::ZelNboAttrLogSa::doSerializeOrphan() {
   if (FdbStatus* e = notifier().ptr()) {
      zelSerializeOrphan({"Hostwatch::FdbStatus", "Hostwatch::GeneralStatus"}, e->fid());
   }
}

// ---- IntfStatus

Ptr<Zel::Entity::ZelNboAttrLogSa> IntfStatus::zelNboAttrLogSaIs(
    Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
    Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) {
   return zelStreamAdapterIs<ZelNboAttrLogSa>(this, bits, n, out, entry);
}

IntfStatus::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet bits, Ptr<IntfStatus> const& entity,
                                             unsigned int n, Ptr<Zel::NboAttrLog::Out> const& out,
                                             Zel::PtrInterface* entry)
    : GeneralStatus::ZelNboAttrLogSa(DerivedTag(), bits, n, out, entry) {
   zelAttach(entity, zelNotifieeAdapterIs<ZelNboAttrLogSaAdapter_>(entity, this));
}

IntfStatus::ZelNboAttrLogSa::~ZelNboAttrLogSa() = default;

Ptr<IntfStatus> IntfStatus::ZelNboAttrLogSa::notifier() const {
   return Ptr<IntfStatus>(static_cast<IntfStatus*>(rawEntity()));
}

// The key intfId is the constructor argument, as fid is for FdbStatus; a plain GeneralStatus sends
// its name instead.
void IntfStatus::ZelNboAttrLogSa::doSerializeOrphan() {
   if (IntfStatus* e = notifier().ptr()) {
      zelSerializeOrphan({"Hostwatch::IntfStatus", "Hostwatch::GeneralStatus"}, e->intfId());
   }
}

}  // namespace Hostwatch
