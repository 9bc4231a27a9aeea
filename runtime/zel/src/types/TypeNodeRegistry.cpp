// The process-wide registry of descriptors by full name (ZelType::typeNodeIs, typeNode) and the
// full name it gives a descriptor.
#include <Zel/Exception.h>
#include <Zel/ZelType.h>

#include <map>
#include <mutex>
#include <string>

namespace Zel {

namespace {

struct Registry {
   std::mutex mutex;
   std::map<std::string, Ptr<ZelType const>, std::less<>> types;
};

// Never destroyed: libraries may register or look up from their own static destructors.
Registry& registry() {
   static Registry* r = new Registry;
   return *r;
}

}  // namespace

void ZelType::typeNodeIs(ZelType const* type, Name const& fullName) {
   if (!type) throw RangeException("null type for type node '" + fullName + "'");
   if (fullName.empty()) throw RangeException("type " + type->name() + " needs a full name");
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   auto it = r.types.find(fullName.view());
   if (it != r.types.end()) {
      if (it->second.ptr() == type) return;
      throw RangeException("type node '" + fullName + "' is taken by another type (" +
                           it->second->name() + "); cannot register " + type->name());
   }
   r.types.emplace(fullName.stdString(), Ptr<ZelType const>(type));
   auto* mutableType = const_cast<ZelType*>(type);
   if (mutableType->registeredName_.empty()) mutableType->registeredName_ = fullName;
}

ZelType const* ZelType::typeNode(Name const& fullName) {
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   auto it = r.types.find(fullName.view());
   return it == r.types.end() ? nullptr : it->second.ptr();
}

Name ZelType::fullName() const {
   {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      if (!registeredName_.empty()) return registeredName_;
   }
   if (scope_) return scope_->fullName() + "::" + name_;
   return name_;
}

}  // namespace Zel
