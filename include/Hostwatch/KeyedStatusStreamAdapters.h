// FdbStatus::ZelNboAttrLogSa and IntfStatus::ZelNboAttrLogSa: the stream adapters of the keyed
// statuses, twins of GeneralStatus::ZelNboAttrLogSa.
//
// They stream and apply exactly what a GeneralStatus adapter does; they differ in the notifiee
// they register on their entity (one of the entity's own Notifiee class) and in the announcement
// of their entity, which names the type and carries the key as its constructor argument. The key
// never travels as an attribute: it is the child's identity.
#pragma once

#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/IntfStatus.h>

namespace Hostwatch {

class FdbStatus::ZelNboAttrLogSa : public GeneralStatus::ZelNboAttrLogSa {
public:
   class ZelNboAttrLogSaAdapter_ : public StatusNotifieeAdapter<FdbStatus::Notifiee> {};

   ZelNboAttrLogSa(Zel_BitSet bits, Zel::Ptr<FdbStatus> const& entity, unsigned int n,
                   Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);
   Zel::Ptr<FdbStatus> notifier() const;
   void doSerializeOrphan() override;

protected:
   ~ZelNboAttrLogSa() override;
};

class IntfStatus::ZelNboAttrLogSa : public GeneralStatus::ZelNboAttrLogSa {
public:
   class ZelNboAttrLogSaAdapter_ : public StatusNotifieeAdapter<IntfStatus::Notifiee> {};

   ZelNboAttrLogSa(Zel_BitSet bits, Zel::Ptr<IntfStatus> const& entity, unsigned int n,
                   Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);
   Zel::Ptr<IntfStatus> notifier() const;
   void doSerializeOrphan() override;

protected:
   ~ZelNboAttrLogSa() override;
};

}  // namespace Hostwatch
