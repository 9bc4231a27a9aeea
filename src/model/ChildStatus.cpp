/*
 * Builds the two child statuses, each with an empty name and identified by the key given at
 * construction; keyString() turns that key into the text that parentIs uses to find an entity's
 * entry in a directory.
 */
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/Status.h>

#include <Zel/ZelType.h>

#include <string>

namespace Hostwatch {

FdbStatus::FdbStatus(Bridging::Fid fid) : GeneralStatus(Zel::Name()), fid_(fid) {}

FdbStatus::~FdbStatus() = default;

Zel::ZelType* FdbStatus::fwkType() const { return _fwkType(); }

// The key is printed as a decimal number: Fid 10 gives "10".
Zel::String8 FdbStatus::keyString() const { return std::to_string(static_cast<Zel::U16>(fid_)); }

IntfStatus::IntfStatus(Linkos::IntfId intfId) : GeneralStatus(Zel::Name()), intfId_(intfId) {}

IntfStatus::~IntfStatus() = default;

Zel::Ptr<IntfStatus> intfStatusFactory(Linkos::IntfId intfId) {
   return Zel::Ptr<IntfStatus>(new IntfStatus(intfId));
}

Zel::ZelType* IntfStatus::fwkType() const { return _fwkType(); }

Zel::String8 IntfStatus::keyString() const { return intfId_.name(); }

}  // namespace Hostwatch
