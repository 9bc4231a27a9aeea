/*
 * Checks that introspection announcements come in a proper order and passes them on to a handler.
 * scopes_ is the stack of open namespaces and types, where an entry with a null type is a
 * namespace, and attrContext_ tells whether an announced attribute is still open. A type is opened
 * with handleType(), its attributes follow while it is the innermost scope, and handleScopeExit()
 * closes it. Each handleAttr() needs a handleAttrContextExit() before any other announcement.
 * Checks throw before the state changes, and the handler is called with the mutex held.
 */
#include <Zel/Exception.h>
#include <Zel/IntrospectionDescriber.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttrTable.h>

namespace Zel {

IntrospectionReactor::Handler::~Handler() = default;

IntrospectionReactor::IntrospectionReactor(Ptr<Handler> const& handler) : handler_(handler) {}

IntrospectionReactor::~IntrospectionReactor() = default;

// Each call returns the same describer, so what was announced through it can be read here later.
Ptr<IntrospectionDescriber> IntrospectionReactor::defaultHandler() {
   // Never destroyed, like the reactor that holds it.
   static IntrospectionDescriber* d = [] {
      auto* h = new IntrospectionDescriber;
      h->isNondestructingIs(true);
      return h;
   }();
   return Ptr<IntrospectionDescriber>(d);
}

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
   // Never destroyed: libraries describe themselves from static initialisers and may ask for
   // the reactor from static destructors, in any order relative to this file's.
   static IntrospectionReactor* r = [] {
      auto* reactor = new IntrospectionReactor(defaultHandler());
      reactor->isNondestructingIs(true);
      return reactor;
   }();
   return Ptr<IntrospectionReactor>(r);
}

Ptr<IntrospectionReactor::Handler> IntrospectionReactor::handler() const {
   std::lock_guard lock(mutex_);
   return handler_;
}

bool IntrospectionReactor::hasActiveHandler() const {
   std::lock_guard lock(mutex_);
   return handler_ != nullptr;
}

// Changing the handler midway would leave the old one with scopes that never close and send the
// new one exits for scopes it never saw open.
void IntrospectionReactor::handlerIs(Ptr<Handler> const& h) {
   std::lock_guard lock(mutex_);
   if (!scopes_.empty() || attrContext_) {
      throw RangeException("cannot change the introspection handler inside an open scope");
   }
   handler_ = h;
}

std::size_t IntrospectionReactor::scopeDepth() const {
   std::lock_guard lock(mutex_);
   return scopes_.size();
}

bool IntrospectionReactor::hasAttrContext() const {
   std::lock_guard lock(mutex_);
   return attrContext_;
}

void IntrospectionReactor::checkNoAttrContext(char const* what) const {
   if (attrContext_) {
      throw RangeException(String8(what) + " while an attribute context is open");
   }
}

// An attribute may be announced only directly inside its owner's scope, not in a type nested in
// it. The empty and namespace cases are ruled out before the innermost type is compared. For
// attribute x of N::A defined with no scope open, the message reads "attribute defined N::A::x
// outside the scope of its type".
void IntrospectionReactor::checkAttrScope(ZelType const* owner, Name const& name,
                                          char const* what) const {
   checkNoAttrContext(what);
   if (!owner) throw RangeException(String8(what) + " " + name + " without an owner type");
   if (scopes_.empty() || !scopes_.back().type) {
      throw RangeException(String8(what) + " " + owner->fullName() + "::" + name +
                           " outside the scope of its type");
   }
   if (scopes_.back().type.ptr() != owner) {
      throw RangeException(String8(what) + " " + owner->fullName() + "::" + name +
                           " inside the scope of " + scopes_.back().type->fullName());
   }
}

void IntrospectionReactor::handleNameSpace(char const* name) {
   std::lock_guard lock(mutex_);
   if (!name || !*name) throw RangeException("a namespace needs a name");
   checkNoAttrContext("namespace announced");
   // Namespaces may nest in namespaces but not in types.
   if (!scopes_.empty() && scopes_.back().type) {
      throw RangeException(String8("namespace ") + name + " announced inside type " +
                           scopes_.back().type->fullName());
   }
   scopes_.push_back({nullptr});
   if (handler_) handler_->onNameSpace(name);
}

void IntrospectionReactor::handleType(Ptr<ZelType const> const& type,
                                      Ptr<ZelType const> const& base) {
   std::lock_guard lock(mutex_);
   if (!type) throw RangeException("null type announced");
   checkNoAttrContext("type announced");
   // The announced base has to be the very descriptor the type holds; for a type without a base
   // both are null and the check passes.
   if (base.ptr() != type->base()) {
      throw RangeException("type " + type->fullName() + " announced with base " +
                           (base ? base->fullName() : Name("(none)")) + ", but its base is " +
                           (type->base() ? type->base()->fullName() : Name("(none)")));
   }
   scopes_.push_back({type});
   if (handler_) handler_->onType(type, base);
}

// Creates the attribute and enters it in its owner, where handleAttr() expects the attribute to
// exist already. It opens no attribute context, so no handleAttrContextExit() belongs to it.
Ptr<ZelAttr> IntrospectionReactor::defNoninstantiatingAttr(
    Ptr<ZelType> const& owner, Name name, Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
    ZelAttr::AttrFlags const& flags, ZelAttrIntrospectionFlags introspectionFlags, AttributeId id) {
   std::lock_guard lock(mutex_);
   checkAttrScope(owner.ptr(), name, "attribute defined");
   Ptr<ZelAttr> attr(new ZelAttr(owner, std::move(name), attrType, id, flags, introspectionFlags));
   // The key type is set before the attribute is entered in its owner and shown to the handler, so
   // both get it complete.
   attr->keyTypeIs(keyType);
   owner->attributeQEnq(attr);
   if (handler_) handler_->onAttrDef(attr);
   return attr;
}

void IntrospectionReactor::handleAttr(Ptr<ZelAttr> const& attr) {
   std::lock_guard lock(mutex_);
   if (!attr) throw RangeException("null attribute announced");
   checkAttrScope(attr->owner(), attr->name(), "attribute announced");
   // Compares identity and not just the name: another attribute of the same name in the table is
   // refused too.
   if (attr->owner()->attrTable()->attr(attr->name()) != attr) {
      throw RangeException("attribute " + attr->owner()->fullName() + "::" + attr->name() +
                           " announced before it was entered in its type's table");
   }
   // Set even without a handler, so the order rules hold whether or not anyone listens.
   attrContext_ = true;
   if (handler_) handler_->onAttr(attr);
}

void IntrospectionReactor::handleAttrContextExit() {
   std::lock_guard lock(mutex_);
   if (!attrContext_)
      throw RangeException("attribute context exit without an open attribute context");
   attrContext_ = false;
   if (handler_) handler_->onAttrContextExit();
}

// Closes the innermost scope, whether namespace or type. The caller does not say which, so
// openings and exits have to be paired strictly.
void IntrospectionReactor::handleScopeExit() {
   std::lock_guard lock(mutex_);
   checkNoAttrContext("scope exit");
   if (scopes_.empty()) throw RangeException("scope exit without an open scope");
   scopes_.pop_back();
   if (handler_) handler_->onScopeExit();
}

}  // namespace Zel
