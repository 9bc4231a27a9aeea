#include <Hostwatch/GeneralStatus.h>

#include "model/Dispatch.h"

#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

namespace Hostwatch {

GeneralStatus::GeneralStatus(Zel::Name name) : Zel::Entity(std::move(name)) {}

GeneralStatus::~GeneralStatus() {
   // Nobody is told of a teardown: unlink whoever is still registered (only weak notifiees can
   // be), then let the log go.
   for (NotifieeConst* n = notifiees_.head; n;) {
      n->zelListedIn_ = nullptr;
      n = std::exchange(n->zelNext_, nullptr);
   }
   notifiees_ = NotifieeList();
   macEventLog_.deleteAll();
}

void GeneralStatus::zelNotify(Zel::AttributeId id, void (NotifieeConst::*callback)()) {
   zelDispatch(id, [callback](NotifieeConst& n) { (n.*callback)(); });
}

// The writers are instantiated per attribute, so that each calls its callback directly.
template <auto callback, class Width>
void GeneralStatus::zelScalarIs(Width& field, Width value, Zel::AttributeId id) {
   if (field == value) return;
   zelCheckWritable(id);
   field = value;
   if (notifiees_.count) zelDispatch(id, [](NotifieeConst& n) { (n.*callback)(); });
}

template <auto callback, class Width>
Width GeneralStatus::zelScalarInc(Width& field, Width delta, Zel::AttributeId id) {
   Width const old = field;
   Width const value = static_cast<Width>(old + delta);
   if (value != old) zelCheckWritable(id);
   field = value;
   if (value != old && notifiees_.count) {
      zelDispatch(id, [](NotifieeConst& n) { (n.*callback)(); });
   }
   return value;
}

#define HOSTWATCH_DEFINE_Inc(name, Name, id, width)                                  \
   Zel::width GeneralStatus::name##Inc(HOSTWATCH_ARG_##width delta) {                \
      return zelScalarInc<&NotifieeConst::on##Name, Zel::width>(name##_, delta, id); \
   }
#define HOSTWATCH_DEFINE_NoInc(name, Name, id, width)
#define HOSTWATCH_DEFINE(name, Name, id, width, inc, bit)                                    \
   HOSTWATCH_DEFINE_##inc(name, Name, id,                                                    \
                          width) void GeneralStatus::name##Is(HOSTWATCH_ARG_##width value) { \
      zelScalarIs<&NotifieeConst::on##Name, Zel::width>(name##_, value, id);                 \
   }
HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_DEFINE)
#undef HOSTWATCH_DEFINE
#undef HOSTWATCH_DEFINE_Inc
#undef HOSTWATCH_DEFINE_NoInc

void GeneralStatus::isNondestructingIs(bool b) {
   if (b == isNondestructing()) return;
   zelCheckWritable(isNondestructingAttrId);
   // Clearing the state may release the last count; keep the entity alive through the news.
   Zel::Ptr<GeneralStatus> self(this);
   Zel::Entity::isNondestructingIs(b);
   if (notifiees_.count) zelNotify(isNondestructingAttrId, &NotifieeConst::onIsNondestructing);
}

void GeneralStatus::zeroReferencesIs(bool) {
   if (notifiees_.count) zelNotify(zeroReferencesAttrId, &NotifieeConst::onZeroReferences);
}

Zel::ZelType* GeneralStatus::fwkType() const { return _fwkType(); }

// A name is written once, in the rows of the namespace's description, which fill every type's
// table; the runtime's levels keep their own ids.
Zel::String8 GeneralStatus::attributeString(Zel::AttributeId id) const {
   if (id >= firstDerivedAttrId) {
      if (Zel::Ptr<Zel::ZelAttr> a = fwkType()->attrTable()->attrById(id)) return a->name();
   }
   return Zel::Entity::attributeString(id);
}

void GeneralStatus::zelNotifieeLink(NotifieeConst* n) const {
   if (n->isTornDown()) return;  // a destructor that registers again is not heard
   Zel::PtrInterface::NotifieeConst* reactor = n->zelRawReactor();
   if (reactor && reactor->isStreamAdapter()) {
      n->zelNext_ = notifiees_.head;
      notifiees_.head = n;
      if (!notifiees_.tail) notifiees_.tail = n;
   } else {
      n->zelNext_ = nullptr;
      if (notifiees_.tail) {
         notifiees_.tail->zelNext_ = n;
      } else {
         notifiees_.head = n;
      }
      notifiees_.tail = n;
   }
   n->zelListedIn_ = this;
   ++notifiees_.modCount;
   ++notifiees_.count;
}

void GeneralStatus::zelNotifieeUnlink(NotifieeConst* n) const {
   NotifieeConst* prev = nullptr;
   for (NotifieeConst* x = notifiees_.head; x; prev = x, x = x->zelNext_) {
      if (x != n) continue;
      (prev ? prev->zelNext_ : notifiees_.head) = n->zelNext_;
      if (notifiees_.tail == n) notifiees_.tail = prev;
      n->zelNext_ = nullptr;
      n->zelListedIn_ = nullptr;
      ++notifiees_.modCount;
      --notifiees_.count;
      return;
   }
}

}  // namespace Hostwatch
