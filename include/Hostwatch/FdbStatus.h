// Hostwatch::FdbStatus: the statistics of one forwarding database, keyed by its fid.
//
// A child of Status, held in its fdbStatus collection; its key never changes and its name is
// empty. Created by Status::fdbStatusIs() (or, on a receiving process, from a constructor
// argument read from the attribute log); detached while it is in no collection.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>

namespace Hostwatch {

class FdbStatus : public GeneralStatus {
public:
   class _Type;
   class NotifieeConst;
   class Notifiee;
   class ZelNboAttrLogSa;
   class GenericIf_;  // GenericIf.h
   static constexpr Zel::AttributeId fidAttrId = 386;

   explicit FdbStatus(Bridging::Fid fid);

   Bridging::Fid fid() const { return fid_; }
   FdbStatus* fwkHmNext() const { return fwkHmNext_.get(); }

   Zel::ZelType* fwkType() const override;
   static Zel::ZelType* _fwkType();
   Zel::String8 keyString() const override;
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(
       Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) override;

   struct MapTraits {
      using Member = FdbStatus;
      using Key = Bridging::Fid;
      static Zel::U32 hash(Bridging::Fid k) { return static_cast<Zel::U16>(k); }
      static bool keyEquals(Bridging::Fid a, Bridging::Fid b) { return a == b; }
      static bool keyLessThan(Bridging::Fid a, Bridging::Fid b) {
         return static_cast<Zel::U16>(a) < static_cast<Zel::U16>(b);
      }
      static Bridging::Fid const& key(FdbStatus const& m) { return m.fid_; }
      static Zel::HashMapLink<FdbStatus>& link(FdbStatus& m) { return m.fwkHmNext_; }
   };

protected:
   ~FdbStatus() override;

private:
   Bridging::Fid fid_;
   Zel::HashMapLink<FdbStatus> fwkHmNext_;
};

class FdbStatus::NotifieeConst : public GeneralStatus::NotifieeConst {
protected:
   NotifieeConst() = default;
};

class FdbStatus::Notifiee : public FdbStatus::NotifieeConst {
public:
   FdbStatus* rawNotifier() const {
      return dynamic_cast<FdbStatus*>(const_cast<GeneralStatus*>(NotifieeConst::rawNotifier()));
   }
   Zel::Ptr<FdbStatus> notifier() const { return Zel::Ptr<FdbStatus>(rawNotifier()); }

protected:
   Notifiee() = default;
};

}  // namespace Hostwatch
