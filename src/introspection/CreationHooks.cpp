// Entities built by the runtime: from a name, or from the constructor argument that a peer
// wrote on an attribute log. Each hook reads its argument before it creates anything, so a short
// input leaves nothing behind.
#include "introspection/TypeDescriptors.h"

#include <Zel/NboAttrLog.h>

namespace Hostwatch {

namespace {

Zel::NboAttrLog::In* input(Zel::Ptr<Zel::NboAttrLog::In> const& in) {
   if (!in) Zel::throwRangeException("null ValidPtr");
   return in.ptr();
}

}  // namespace

Zel::Ptr<Zel::Entity> GeneralStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                      Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                      unsigned int, Zel::PtrInterface*) const {
   Zel::Name name(input(in)->nextString());
   return Zel::Ptr<Zel::Entity>(new GeneralStatus(std::move(name)));
}

Zel::Ptr<Zel::Entity> IntfStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                   unsigned int, Zel::PtrInterface*) const {
   Linkos::IntfId intfId(input(in), Zel::StreamBogon::streamBogon);
   return intfStatusFactory(intfId);
}

Zel::Ptr<Zel::Entity> FdbStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                  Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                  unsigned int, Zel::PtrInterface*) const {
   Bridging::Fid fid(input(in)->nextU16());
   return Zel::Ptr<Zel::Entity>(new FdbStatus(fid));
}

Zel::Ptr<Zel::Entity> Status::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
   return statusFactory(name);
}

Zel::Ptr<Zel::Entity> Status::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                               Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                               unsigned int, Zel::PtrInterface*) const {
   Zel::Name name(input(in)->nextString());
   return statusFactory(std::move(name));
}

}  // namespace Hostwatch
