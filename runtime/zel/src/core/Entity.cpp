/*
 * Gives an object a name, a place under a parent and an anchor for weak references. Full names are
 * built by recursion up the parents, and the anchor is made on first request.
 */
#include <Zel/Entity.h>

namespace Zel {

Entity::Entity(Name name) : name_(std::move(name)) {}

Entity::~Entity() {
   // Holders of the anchor may outlive the entity, so the target is cleared before the entity's
   // own count is returned.
   if (WeakAnchor* a = weakAnchor_.load(std::memory_order_acquire)) {
      a->targetIs(nullptr);
      a->deleteRef();
   }
}

String8 Entity::fullName() const {
   if (!parent_) return name_;
   return parent_->childFullName(*this);
}

String8 Entity::childFullName(Entity const& child) const {
   // With parent "r", attribute "x" and key "k" this gives "r/x/k".
   return fullName() + "/" + attributeString(child.parentAttrId()) + "/" + child.keyString();
}

void Entity::parentIs(Ptr<Entity> const& parent) { parent_ = parent.ptr(); }

void Entity::parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }

String8 Entity::keyString() const { return name_; }

WeakAnchor* Entity::zelWeakAnchor() const {
   WeakAnchor* a = weakAnchor_.load(std::memory_order_acquire);
   if (a) return a;
   // An anchor made during the teardown starts out cleared.
   auto* fresh = new WeakAnchor(isTornDown() ? nullptr : this);
   fresh->newRef();  // the entity's
   // If another thread wins, the failed exchange loads its anchor into a, which is returned below.
   if (weakAnchor_.compare_exchange_strong(a, fresh, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      return fresh;
   }
   fresh->deleteRef();  // another thread's anchor came first
   return a;
}

void Entity::zelWeakAnchorTargetIs(bool live) const {
   if (WeakAnchor* a = weakAnchor_.load(std::memory_order_acquire))
      a->targetIs(live ? this : nullptr);
}

Name Entity::NotifieeConst::name() const {
   auto* e = dynamic_cast<Entity const*>(rawNotifier());
   return e ? e->name() : Name();
}

}  // namespace Zel
