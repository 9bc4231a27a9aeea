#include <Zel/Entity.h>

namespace Zel {

Entity::Entity(Name name) : name_(std::move(name)) {}

Entity::~Entity() {
   if (weakAnchor_) {
      weakAnchor_->targetDel();
      weakAnchor_->deleteRef();
   }
}

String8 Entity::fullName() const {
   if (!parent_) return name_;
   return parent_->childFullName(*this);
}

String8 Entity::childFullName(Entity const& child) const {
   return fullName() + "/" + attributeString(child.parentAttrId()) + "/" + child.keyString();
}

void Entity::parentIs(Ptr<Entity> const& parent) { parent_ = parent.ptr(); }

void Entity::parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }

String8 Entity::keyString() const { return name_; }

WeakAnchor* Entity::zelWeakAnchor() const {
   if (!weakAnchor_) {
      weakAnchor_ = new WeakAnchor(this);
      weakAnchor_->newRef();
   }
   return weakAnchor_;
}

Name Entity::NotifieeConst::name() const {
   auto* e = dynamic_cast<Entity const*>(rawNotifier());
   return e ? e->name() : Name();
}

}  // namespace Zel
