/*
 * Builds attribute descriptors and re-issues them for other owner types. A new descriptor is
 * refused unless it has a name, an owner and a type. A copy takes over everything but the owner,
 * and copyForOwner makes one just for a type that is, or derives from, the present owner.
 */
#include <Zel/Exception.h>
#include <Zel/ZelAttr.h>

namespace Zel {

ZelAttr::ZelAttr(Ptr<ZelType> const& owner, Name name, Ptr<ZelType> const& type, AttributeId id,
                 AttrFlags const& flags, ZelAttrIntrospectionFlags introspectionFlags)
    : name_(std::move(name)),
      id_(id),
      owner_(owner),
      type_(type),
      flags_(flags),
      introspectionFlags_(introspectionFlags) {
   if (name_.empty()) throw RangeException(format("attribute %d needs a name", id));
   // The checks run in this order because the next one puts owner_->fullName() into its message
   // and so needs an owner that is not null.
   if (!owner_) throw RangeException("attribute " + name_ + " needs an owner type");
   if (!type_) {
      throw RangeException("attribute " + owner_->fullName() + "::" + name_ + " needs a type");
   }
}

ZelAttr::ZelAttr(ZelAttr const& other, Ptr<ZelType> const& owner)
    : PtrInterface(other),
      name_(other.name_),
      id_(other.id_),
      owner_(owner),
      type_(other.type_),
      keyType_(other.keyType_),
      keyAttr_(other.keyAttr_),
      companionAttr_(other.companionAttr_),
      keyAttrName_(other.keyAttrName_),
      keyTypeName_(other.keyTypeName_),
      indexName_(other.indexName_),
      keyArgIndex_(other.keyArgIndex_),
      flags_(other.flags_),
      introspectionFlags_(other.introspectionFlags_) {}

ZelAttr::~ZelAttr() = default;

void ZelAttr::checkCopyOwner(ZelType const* owner) const {
   if (!owner) throw RangeException("attribute " + name_ + " cannot be copied for a null owner");
   // isA also holds for the type itself, so a copy for the present owner passes; a base of the
   // owner or an unrelated type throws.
   if (!owner->isA(owner_.ptr())) {
      throw RangeException("attribute " + owner_->fullName() + "::" + name_ +
                           " cannot be copied for " + owner->fullName() +
                           ", which does not derive from " + owner_->fullName());
   }
}

Ptr<ZelAttr> ZelAttr::copyForOwner(Ptr<ZelType> const& owner) const {
   checkCopyOwner(owner.ptr());
   return Ptr<ZelAttr>(new ZelAttr(*this, owner));
}

}  // namespace Zel
