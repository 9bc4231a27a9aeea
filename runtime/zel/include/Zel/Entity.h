// Zel::Entity: a named runtime object that lives in a tree of entities.
//
// An entity has a name, an uncounted link to its parent (the parent owns the child, never the
// other way round) and the attribute id under which the parent holds it. Its full name is the
// path from the root: the root's name, then for each level the parent's collection name and the
// child's key text, separated by '/'. Entities support weak references (Zel::WeakPtr and weak
// notifiees), which read as null from the moment the entity's count reaches 0.
#pragma once

#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <atomic>

namespace Zel {

class ZelType;
namespace NboAttrLog {
class Out;
}

class Entity : public PtrInterface {
public:
   class NotifieeConst;
   class Notifiee;
   // The stream adapter of an entity on one attribute-log output (EntityStreamAdapter.h).
   class ZelNboAttrLogSa;

   // Ids of the attributes that every entity has.
   static constexpr AttributeId zeroReferencesAttrId = 5;
   static constexpr AttributeId isNondestructingAttrId = 6;
   static constexpr AttributeId zelHasAttrLogInterfaceAttrId = 154;
   // Ids from here on belong to the types built on Entity; the lower ones to the runtime.
   static constexpr AttributeId firstDerivedAttrId = 256;

   Name const& name() const { return name_; }
   String8 fullName() const;

   Entity* rawParent() const { return parent_; }
   Ptr<Entity> parent() const { return Ptr<Entity>(parent_); }
   virtual void parentIs(Ptr<Entity> const& parent);
   AttributeId parentAttrId() const { return parentAttrId_; }
   virtual void parentAttrIdIs(AttributeId id);

   // The name of attribute `id` of this entity's type. The runtime answers for the attributes
   // that every entity has, and "unknown attribute N" for any other id.
   virtual String8 attributeString(AttributeId id) const;

   // The text that identifies this entity among its siblings in the parent's collection; the
   // name unless the type is keyed by something else.
   virtual String8 keyString() const;
   // The full name of `child`, one of this entity's children: this entity's full name, the
   // collection's name and the child's key text. A directory overrides it.
   virtual String8 childFullName(Entity const& child) const;

   virtual ZelType* fwkType() const;
   static ZelType* _fwkType();

   // Streaming on attribute-log outputs (EntityStreamAdapter.h). The runtime's versions stream
   // nothing; an entity type that can be streamed overrides them all.
   // The adapter of this entity on `out`, made if there is none; null `out` is refused with a
   // RangeException.
   virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet flags,
                                                  unsigned int n, Ptr<NboAttrLog::Out> const& out,
                                                  PtrInterface* entry);
   // The adapter of this entity on `out`, or null.
   virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out);
   Ptr<ZelNboAttrLogSa> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
   // Takes the adapter on `out` out of its demuxer and returns it, or null.
   virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);
   // Another adapter of this entity on the message channel of `other`, or null.
   virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(
       Ptr<ZelNboAttrLogSa> const& other) const;
   virtual bool zelHasAttrLogInterface() const { return false; }

   WeakAnchor* zelWeakAnchor() const override;

protected:
   explicit Entity(Name name);
   ~Entity() override;
   void zelWeakAnchorTargetIs(bool live) const override;

private:
   Name name_;
   Entity* parent_ = nullptr;
   AttributeId parentAttrId_ = 0;
   // Made by the first weak reference, possibly on two threads at once; one of them wins.
   mutable std::atomic<WeakAnchor*> weakAnchor_{nullptr};
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
public:
   // The notifier entity's name; empty without a notifier.
   virtual Name name() const;
   virtual void onParent() {}

protected:
   NotifieeConst() = default;
};

class Entity::Notifiee : public Entity::NotifieeConst {
protected:
   Notifiee() = default;
};

}  // namespace Zel

#include <Zel/StreamAdapter.h>
