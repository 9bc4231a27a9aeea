/*
 * Keeps a type's place in its hierarchy, its flags, constructor arguments and attributes, and
 * refuses changes that break the rules between them. The flag setters go through typeFlagIs, which
 * tries a change and takes it back if a rule fails. Constructor arguments arrive in turn, a name
 * and then its type.
 */
#include <Zel/Exception.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

#include <algorithm>

namespace Zel {

ZelType::ZelType(Name name, ZelType* scope, ZelType* base, ZelTypeFlags flags)
    : name_(std::move(name)), scope_(scope), base_(base), flags_(flags) {
   if (name_.empty()) throw RangeException("a type needs a name");
   checkRuntimeFlagRules();
   attrTable_ = new ZelAttrTable(this);
}

ZelType::~ZelType() = default;

bool ZelType::isA(ZelType const* t) const {
   // The walk starts at this type, so a type is its own isA. A null argument matches nothing and
   // gives false.
   for (ZelType const* x = this; x; x = x->base_) {
      if (x == t) return true;
   }
   return false;
}

void ZelType::isValueIs(bool b) {
   typeFlagIs(ZelTypeFlags::isValueWord, ZelTypeFlags::isValueBit, b);
}

void ZelType::isEntityIs(bool b) {
   typeFlagIs(ZelTypeFlags::isEntityWord, ZelTypeFlags::isEntityBit, b);
}

void ZelType::hasGenericIfSupportIs(bool b) {
   typeFlagIs(ZelTypeFlags::hasGenericIfSupportWord, ZelTypeFlags::hasGenericIfSupportBit, b);
}

void ZelType::typeFlagIs(int word, int bit, bool b) {
   if (flags_.bit(word, bit) == b) return;
   // The rules judge the type as it stands, so the bit is set first. The whole flag word is kept
   // to restore it when they throw, and the caller then sees the old flags and the exception.
   ZelTypeFlags const old = flags_;
   flags_.bitIs(word, bit, b);
   try {
      typeFlagsDoEmbeddedWriteConstraints();
   } catch (...) {
      flags_ = old;
      throw;
   }
}

void ZelType::typeFlagsDoEmbeddedWriteConstraints() { checkRuntimeFlagRules(); }

void ZelType::checkRuntimeFlagRules() const {
   if (isValue() && isEntity()) {
      throw RangeException("type " + fullName() + " cannot be both a value and an entity");
   }
   // An entity needs an entity as its base, while a value just must not have one. A type that is
   // neither may derive from an entity.
   if (base_ && isEntity() && !base_->isEntity()) {
      throw RangeException("entity type " + fullName() + " cannot derive from " +
                           base_->fullName() + ", which is not an entity type");
   }
   if (base_ && isValue() && base_->isEntity()) {
      throw RangeException("value type " + fullName() + " cannot derive from entity type " +
                           base_->fullName());
   }
}

void ZelType::sizeIs(unsigned int size) { size_ = size; }

unsigned int ZelType::size() const { return size_; }

void ZelType::constructorArgNameQEnq(Name name) {
   if (name.empty())
      throw RangeException("a constructor argument of " + fullName() + " needs a name");
   // Names are level with types or one ahead. After a first name without its type the sizes are 1
   // and 0, so this throws; the name list cannot be empty then, which makes back() valid.
   if (ctorArgNames_.size() != ctorArgTypes_.size()) {
      throw RangeException("constructor argument " + ctorArgNames_.back() + " of " + fullName() +
                           " has no type yet; cannot add " + name);
   }
   ctorArgNames_.push_back(std::move(name));
}

void ZelType::constructorArgTypeQEnq(Name typeName) {
   // Exactly one name must be waiting: 2 names and 1 type pass, 1 and 1 throw. The empty type name
   // is tested afterwards because its message uses the waiting name.
   if (ctorArgNames_.size() != ctorArgTypes_.size() + 1) {
      throw RangeException("type " + typeName + " for a constructor argument of " + fullName() +
                           " that has no name");
   }
   if (typeName.empty()) {
      throw RangeException("constructor argument " + ctorArgNames_.back() + " of " + fullName() +
                           " needs a type name");
   }
   ctorArgTypes_.push_back(std::move(typeName));
}

void ZelType::attributeQEnq(Ptr<ZelAttr> const& attr) {
   attrTable_->attrIs(attr);  // checks the attribute before anything changes
   attributeQ_.push_back(attr);
}

void ZelType::derivedTypeQEnq(Ptr<ZelType> const& derived) {
   if (!derived) throw RangeException("null derived type for " + fullName());
   // Just direct children are taken; a grandchild is refused, although isA would hold for it.
   if (derived->base_ != this) {
      throw RangeException("type " + derived->fullName() + " does not derive directly from " +
                           fullName());
   }
   // Queuing the same type again changes nothing.
   if (std::find(derivedTypeQ_.begin(), derivedTypeQ_.end(), derived) != derivedTypeQ_.end()) {
      return;
   }
   derivedTypeQ_.push_back(derived);
}

Ptr<Entity> ZelType::newEntity(Name const& name, Dir*) const {
   throw RangeException("type " + fullName() + " cannot be created by name (entity '" + name +
                        "')");
}

Ptr<Entity> ZelType::newEntity(Ptr<NboAttrLog::In> const&, PtrInterface::NotifieeConst::Zel_BitSet,
                               unsigned int, PtrInterface*) const {
   throw RangeException("type " + fullName() + " cannot be created from an attribute log");
}

void ZelType::childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<Entity> const& child,
                             Ptr<NboAttrLog::Out> const& out) const {
   // The request climbs the base chain; a type without a base does nothing with it.
   if (base_) base_->childAttrLogIs(attr, child, out);
}

}  // namespace Zel
