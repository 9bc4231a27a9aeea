// Zel::ZelAttr: the descriptor of one attribute of a type: its name, id, owner, the type of its
// value and, for a collection, its key.
//
// An attribute is made by its owner's attribute table (ZelAttrTable::attrIs) or by the
// introspection reactor, and a derived type takes over its base's attributes as copies that it
// owns (copyForOwner). The flag words are the defining library's business: the runtime stores
// and hands them back unchanged.
//
// The rule: an attribute belongs to one owner type and keeps it (and its value and key types)
// alive; since descriptors are never destroyed, attributes live as long as the process too.
// Its collection properties may be set after creation, while its owner's library loads.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>
#include <Zel/ZelAttrIntrospectionFlags.h>
#include <Zel/ZelType.h>

namespace Zel {

class ZelAttr : public PtrInterface {
public:
   // Two words of attribute flags, opaque to the runtime.
   class AttrFlags {
   public:
      constexpr AttrFlags() : word_{0, 0} {}
      constexpr AttrFlags(U32 word0, U32 word1) : word_{word0, word1} {}
      constexpr U32 word(int i) const { return word_[i]; }
      friend constexpr bool operator==(AttrFlags const&, AttrFlags const&) = default;

   private:
      U32 word_[2];
   };

   // A null owner or type, or an empty name, is refused with a RangeException.
   ZelAttr(Ptr<ZelType> const& owner, Name name, Ptr<ZelType> const& type, AttributeId id,
           AttrFlags const& flags = AttrFlags(),
           ZelAttrIntrospectionFlags introspectionFlags = ZelAttrIntrospectionFlags());

   Name const& name() const { return name_; }
   AttributeId id() const { return id_; }
   ZelType* owner() const { return owner_.ptr(); }
   // The type of the value; for a collection, the type of a member.
   ZelType* type() const { return type_.ptr(); }
   AttrFlags const& flags() const { return flags_; }
   ZelAttrIntrospectionFlags introspectionFlags() const { return introspectionFlags_; }
   void introspectionFlagsIs(ZelAttrIntrospectionFlags f) { introspectionFlags_ = f; }

   // A collection is an attribute with a key type.
   bool isCollection() const { return keyType_ != nullptr; }
   ZelType* keyType() const { return keyType_.ptr(); }
   void keyTypeIs(Ptr<ZelType> const& t) { keyType_ = t; }
   // The member's attribute that holds its key ("intfId"), and that key's type as a type-name
   // string ("Linkos::IntfId"), which a peer can resolve without the key type's library.
   Name const& keyAttrName() const { return keyAttrName_; }
   void keyAttrNameIs(Name n) { keyAttrName_ = std::move(n); }
   Name const& keyTypeName() const { return keyTypeName_; }
   void keyTypeNameIs(Name n) { keyTypeName_ = std::move(n); }
   // The name under which tools address a member's index (usually the key attribute's name),
   // and the position of the key among the member's constructor arguments.
   Name const& indexName() const { return indexName_; }
   void indexNameIs(Name n) { indexName_ = std::move(n); }
   unsigned int keyArgIndex() const { return keyArgIndex_; }
   void keyArgIndexIs(unsigned int i) { keyArgIndex_ = i; }

   // The key attribute found in the owner's table when the attribute was made, and a companion
   // attribute (such as the inverse of a relation); both may be null.
   ZelAttr* keyAttr() const { return keyAttr_.ptr(); }
   void keyAttrIs(Ptr<ZelAttr> const& a) { keyAttr_ = a; }
   ZelAttr* companionAttr() const { return companionAttr_.ptr(); }
   void companionAttrIs(Ptr<ZelAttr> const& a) { companionAttr_ = a; }

   // The same attribute, owned by `owner`, a type derived from (or equal to) this attribute's
   // owner; every other property is copied. Any other owner is refused with a RangeException.
   // A derived attribute class overrides this to copy itself.
   virtual Ptr<ZelAttr> copyForOwner(Ptr<ZelType> const& owner) const;

protected:
   ZelAttr(ZelAttr const& other, Ptr<ZelType> const& owner);
   ~ZelAttr() override;

   // Throws unless `owner` may own a copy of this attribute.
   void checkCopyOwner(ZelType const* owner) const;

private:
   Name name_;
   AttributeId id_;
   Ptr<ZelType> owner_;
   Ptr<ZelType> type_;
   Ptr<ZelType> keyType_;
   Ptr<ZelAttr> keyAttr_;
   Ptr<ZelAttr> companionAttr_;
   Name keyAttrName_;
   Name keyTypeName_;
   Name indexName_;
   unsigned int keyArgIndex_ = 0;
   AttrFlags flags_;
   ZelAttrIntrospectionFlags introspectionFlags_;
};

}  // namespace Zel
