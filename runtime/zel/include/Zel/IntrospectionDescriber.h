// Zel::IntrospectionDescriber: the introspection handler that records what is announced as an
// IntrospectionDescription.
//
// The process's reactor starts with one (IntrospectionReactor::defaultHandler()), so that a tool
// can print what the loaded libraries described without compiled-in knowledge of them. A type is
// named by the namespaces and types that enclose its announcement, or by its registered full
// name when announced outside any; the types of attributes are named the same way, so an
// attribute whose type was announced earlier carries that type's announced name even before the
// library registers it. A type's size, kind and constructor arguments are read from its
// descriptor when its scope closes, since a library sets them inside the scope.
//
// The rule: description() is a snapshot that may be taken from any thread at any time; a scope
// still open shows what was announced in it so far.
#pragma once

#include <Zel/IntrospectionDescription.h>
#include <Zel/IntrospectionReactor.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace Zel {

class IntrospectionDescriber : public IntrospectionReactor::Handler {
public:
   IntrospectionDescriber();

   IntrospectionDescription description() const;

   void onNameSpace(char const* name) override;
   void onType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) override;
   void onAttrDef(Ptr<ZelAttr const> const& attr) override;
   void onAttr(Ptr<ZelAttr const> const& attr) override;
   void onAttrContextExit() override;
   void onScopeExit() override;

protected:
   ~IntrospectionDescriber() override;

private:
   struct Frame {
      String8 fullName;
      Ptr<ZelType const> type;  // null for a namespace
   };

   String8 typeName(ZelType const* t) const;
   String8 enclosedName(String8 const& name) const;
   IntrospectionDescription::Type* typeRecord(String8 const& fullName);
   void record(ZelAttr const& attr);

   mutable std::mutex mutex_;
   IntrospectionDescription description_;
   std::vector<Frame> frames_;
   std::unordered_map<ZelType const*, String8> announcedNames_;
};

}  // namespace Zel
