// The descriptor classes of the library's five types.
//
// Each is created once by its type's _fwkType(), marked nondestructing and never destroyed. The
// entity descriptors override the runtime's creation hooks: they build a detached entity from the
// constructor argument that a peer wrote on an attribute log, reading that argument and nothing
// more, and refuse (with whatever the reader raises) before creating anything. All five make
// generic interfaces (src/introspection/GenericIfMakers.cpp).
#pragma once

#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/MacEvent.h>
#include <Hostwatch/Status.h>
#include <Zel/ZelType.h>

namespace Hostwatch {

class MacEvent::_Type : public Zel::ZelType {
public:
   _Type() : Zel::ZelType("MacEvent", nullptr, nullptr) {}
   // Generic interfaces (GenericIf.h): of a copy of the event at `value` (null: the default
   // event), of one built from the seven fields, and of one read from its text form.
   Zel::Ptr<Zel::GenericIf> genericIf(void const* value, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text,
                                               bool isConst) const override;
};

class GeneralStatus::_Type : public Zel::ZelType {
public:
   explicit _Type(Zel::ZelType* base, char const* name = "GeneralStatus")
       : Zel::ZelType(name, nullptr, base) {}
   Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                   unsigned int channel, Zel::PtrInterface* context) const override;
   using Zel::ZelType::newEntity;
   // Generic interfaces (GenericIf.h).
   Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* entity, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text,
                                               bool isConst) const override;
};

class IntfStatus::_Type : public Zel::ZelType {
public:
   explicit _Type(Zel::ZelType* base) : Zel::ZelType("IntfStatus", nullptr, base) {}
   Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                   unsigned int channel, Zel::PtrInterface* context) const override;
   using Zel::ZelType::newEntity;
   // Generic interfaces (GenericIf.h).
   Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* entity, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text,
                                               bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool isConst) const override;
   using Zel::ZelType::genericIf;
};

class FdbStatus::_Type : public Zel::ZelType {
public:
   explicit _Type(Zel::ZelType* base) : Zel::ZelType("FdbStatus", nullptr, base) {}
   Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                   unsigned int channel, Zel::PtrInterface* context) const override;
   using Zel::ZelType::newEntity;
   // Generic interfaces (GenericIf.h).
   Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* entity, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text,
                                               bool isConst) const override;
};

class Status::_Type : public Zel::ZelType {
public:
   explicit _Type(Zel::ZelType* base) : Zel::ZelType("Status", nullptr, base) {}
   Zel::Ptr<Zel::Entity> newEntity(Zel::Name const& name, Zel::Dir* dir) const override;
   Zel::Ptr<Zel::Entity> newEntity(Zel::Ptr<Zel::NboAttrLog::In> const& in,
                                   Zel::PtrInterface::NotifieeConst::Zel_BitSet flags,
                                   unsigned int channel, Zel::PtrInterface* context) const override;
   // A child of intfStatus or fdbStatus gets its own adapter on `out`, an output its parent
   // streams on, and is announced there.
   void childAttrLogIs(Zel::Ptr<Zel::ZelAttr const> const& attr,
                       Zel::Ptr<Zel::Entity> const& child,
                       Zel::Ptr<Zel::NboAttrLog::Out> const& out) const override;
   // Generic interfaces (GenericIf.h).
   Zel::Ptr<Zel::GenericIf> genericIf_(Zel::PtrInterface* entity, bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIfFromStrep(Zel::String8 const& text,
                                               bool isConst) const override;
   Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool isConst) const override;
   using Zel::ZelType::genericIf;
};

// After a description that came later than the load (the reactor was inactive then), the
// attribute handles are looked up again; before the load has registered the types, nothing.
void lookUpAttributeHandlesAgain();

}  // namespace Hostwatch
