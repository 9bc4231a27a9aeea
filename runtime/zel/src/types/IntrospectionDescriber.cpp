/*
 * Builds a description of namespaces, types and attributes from a stream of callbacks.
 * onNameSpace() and onType() each push a frame, onScopeExit() pops it, and attributes go to the
 * type whose frame is on top. The callbacks and description() take the mutex, while the helpers
 * they call rely on the caller holding it. Readers get a copy of the description, so later
 * callbacks do not change what they hold.
 */
#include <Zel/IntrospectionDescriber.h>
#include <Zel/ZelAttr.h>

#include <algorithm>

namespace Zel {

IntrospectionDescriber::IntrospectionDescriber() = default;

IntrospectionDescriber::~IntrospectionDescriber() = default;

IntrospectionDescription IntrospectionDescriber::description() const {
   std::lock_guard lock(mutex_);
   return description_;
}

// Prefers the name under which the type was announced, which may differ from its fullName() since
// it is built from the open frames. No type gives an empty string.
String8 IntrospectionDescriber::typeName(ZelType const* t) const {
   if (!t) return String8();
   auto it = announcedNames_.find(t);
   return it != announcedNames_.end() ? it->second : String8(t->fullName());
}

String8 IntrospectionDescriber::enclosedName(String8 const& name) const {
   return frames_.empty() ? name : frames_.back().fullName + "::" + name;
}

// The pointer leads into description_.types and must not be kept across the adding of another
// type; callers look it up afresh by name.
IntrospectionDescription::Type* IntrospectionDescriber::typeRecord(String8 const& fullName) {
   auto& types = description_.types;
   auto it = std::find_if(types.begin(), types.end(),
                          [&](auto const& t) { return t.fullName == fullName; });
   return it == types.end() ? nullptr : &*it;
}

void IntrospectionDescriber::onNameSpace(char const* name) {
   std::lock_guard lock(mutex_);
   String8 fullName = enclosedName(name);
   if (!description_.nameSpace(fullName)) description_.nameSpaces.push_back({fullName, {}});
   frames_.push_back({fullName, nullptr});
}

void IntrospectionDescriber::onType(Ptr<ZelType const> const& type,
                                    Ptr<ZelType const> const& base) {
   std::lock_guard lock(mutex_);
   String8 fullName = frames_.empty() ? String8(type->fullName()) : enclosedName(type->name());
   IntrospectionDescription::Type fresh;
   fresh.fullName = fullName;
   fresh.base = typeName(base.ptr());
   if (auto* existing = typeRecord(fullName)) {
      // Described again: the new description replaces the old one.
      *existing = std::move(fresh);
   } else {
      description_.types.push_back(std::move(fresh));
      // A frame without a type is a namespace, so this finds the innermost one and skips enclosing
      // types. With namespace N and type A open, type B becomes "N::A::B" and is listed under N.
      auto ns =
          std::find_if(frames_.rbegin(), frames_.rend(), [](Frame const& f) { return !f.type; });
      if (ns != frames_.rend()) {
         for (auto& n : description_.nameSpaces) {
            if (n.name == ns->fullName) n.types.push_back(fullName);
         }
      }
   }
   announcedNames_[type.ptr()] = fullName;
   frames_.push_back({fullName, type});
}

void IntrospectionDescriber::record(ZelAttr const& attr) {
   if (frames_.empty() || !frames_.back().type) return;  // the reactor announces none there
   IntrospectionDescription::Type* t = typeRecord(frames_.back().fullName);
   IntrospectionDescription::Attr a;
   a.name = attr.name();
   a.id = attr.id();
   a.type = typeName(attr.type());
   a.keyType = typeName(attr.keyType());
   a.keyAttrName = attr.keyAttrName();
   a.flags[0] = attr.flags().word(0);
   a.flags[1] = attr.flags().word(1);
   a.introspectionFlags = attr.introspectionFlags().value();
   // An attribute is identified by its name within the type, so one that is first defined and then
   // announced ends up as a single record holding the latest data.
   auto it = std::find_if(t->attrs.begin(), t->attrs.end(),
                          [&](auto const& x) { return x.name == a.name; });
   if (it != t->attrs.end()) {
      *it = std::move(a);
   } else {
      t->attrs.push_back(std::move(a));
   }
}

void IntrospectionDescriber::onAttrDef(Ptr<ZelAttr const> const& attr) {
   std::lock_guard lock(mutex_);
   record(*attr);
}

void IntrospectionDescriber::onAttr(Ptr<ZelAttr const> const& attr) {
   std::lock_guard lock(mutex_);
   record(*attr);
}

void IntrospectionDescriber::onAttrContextExit() {}

void IntrospectionDescriber::onScopeExit() {
   std::lock_guard lock(mutex_);
   if (frames_.empty()) return;
   Frame f = std::move(frames_.back());
   frames_.pop_back();
   if (!f.type) return;
   // These properties are read when the scope closes, so they show the type as it stands after its
   // members were announced.
   IntrospectionDescription::Type* t = typeRecord(f.fullName);
   t->size = f.type->size();
   t->isValue = f.type->isValue();
   t->isEntity = f.type->isEntity();
   t->hasGenericIfSupport = f.type->hasGenericIfSupport();
   t->constructorArgs.clear();
   auto const& names = f.type->constructorArgNameQ();
   auto const& types = f.type->constructorArgTypeQ();
   for (std::size_t i = 0; i < names.size(); ++i) {
      // Names decide the count: with three names and two types, the third argument gets an empty
      // type name.
      t->constructorArgs.emplace_back(names[i], i < types.size() ? types[i] : Name());
   }
}

}  // namespace Zel
