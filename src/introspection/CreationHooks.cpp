// Entities built by the runtime: from a name, or from the constructor argument that a peer
// wrote on an attribute log. Each hook reads its argument before it creates anything, and holds
// the input's read position until the entity exists, so a short argument or a failed creation
// consumes nothing and leaves nothing behind.
#include "introspection/TypeDescriptors.h"

#include <Zel/NboAttrLog.h>

namespace Hostwatch {

namespace {

// `make` reads the argument from the input and creates the entity. A null input is refused
// with "null ValidPtr".
template <class Make>
Zel::Ptr<Zel::Entity> fromArgument(Zel::Ptr<Zel::NboAttrLog::In> const& in, Make make) {
   Zel::ByteConnection::In::ReadScope scope(in.ptr());
   Zel::Ptr<Zel::Entity> entity = make(in.ptr());
   scope.commit();
   return entity;
}

}  // namespace

Zel::Ptr<Zel::Entity> GeneralStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                      Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                      unsigned int, Zel::PtrInterface*) const {
   return fromArgument(in, [](Zel::NboAttrLog::In* in) {
      Zel::Name name(in->nextString());
      return Zel::Ptr<Zel::Entity>(new GeneralStatus(std::move(name)));
   });
}

Zel::Ptr<Zel::Entity> IntfStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                   unsigned int, Zel::PtrInterface*) const {
   return fromArgument(in, [](Zel::NboAttrLog::In* in) {
      Linkos::IntfId intfId(in, Zel::StreamBogon::streamBogon);
      return Zel::Ptr<Zel::Entity>(intfStatusFactory(intfId));
   });
}

Zel::Ptr<Zel::Entity> FdbStatus::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                                  Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                                  unsigned int, Zel::PtrInterface*) const {
   return fromArgument(in, [](Zel::NboAttrLog::In* in) {
      Bridging::Fid fid(in->nextU16());
      return Zel::Ptr<Zel::Entity>(new FdbStatus(fid));
   });
}

Zel::Ptr<Zel::Entity> Status::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
   return statusFactory(name);
}

Zel::Ptr<Zel::Entity> Status::_Type::newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                               Zel::PtrInterface::NotifieeConst::Zel_BitSet,
                                               unsigned int, Zel::PtrInterface*) const {
   return fromArgument(in, [](Zel::NboAttrLog::In* in) {
      Zel::Name name(in->nextString());
      return Zel::Ptr<Zel::Entity>(statusFactory(std::move(name)));
   });
}

}  // namespace Hostwatch
