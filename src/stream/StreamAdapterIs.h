// How every status type attaches its stream adapter to an output (zelNboAttrLogSaIs): one
// definition for the four types, each with its own adapter class.
#pragma once

#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogOut.h>

namespace Hostwatch {

template <class Sa, class Self>
Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> GeneralStatus::zelStreamAdapterIs(
    Self* self, Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
    Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) {
   if (!out) Zel::throwRangeException("null ValidPtr");
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> existing =
       zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(out));
   if (existing) {
      if (dynamic_cast<Sa*>(existing.ptr())) {
         // Reconfigured: only what a caller may set changes.
         existing->zelCallerFlagsIs(bits);
         return existing;
      }
      // One of another class gives way, and stops hearing of changes.
      zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const>(out));
      existing->hasNotificationActiveIs(false);
   }
   Zel::Ptr<Sa> sa(new Sa(bits, Zel::Ptr<Self>(self), n, out, entry));
   sa->hasNotificationActiveIs(true);
   return sa;
}

}  // namespace Hostwatch
