// Zel::IntrospectionReactor: where libraries announce, while they load, the namespaces, types and
// attributes they define, so that tools and the runtime's own services learn of them.
//
// Announcements nest: a namespace or a type opens a scope that handleScopeExit() closes, and an
// attribute announced with handleAttr() opens a context that handleAttrContextExit() closes
// before anything else is announced. Attributes are defined and announced inside the scope of
// their owner type. defNoninstantiatingAttr() also defines the attribute: it enters it in the
// owner's table and queue whether or not anyone listens.
//
// Each announcement is forwarded to the process's handler. The default handler is active and
// records a description (IntrospectionDescriber); a program may install its own handler, or
// none, which leaves the reactor inactive (libraries then skip their description and try again
// later). Install it before loading the libraries whose announcements it should see.
//
// The rule: announcements are checked before they take effect; one that breaks the nesting
// (an exit without an open scope, an attribute outside its owner's scope, ...) is refused with a
// RangeException and changes nothing. Announcements from several threads are serialised.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrIntrospectionFlags.h>
#include <Zel/ZelType.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace Zel {

class IntrospectionDescriber;

class IntrospectionReactor : public PtrInterface {
public:
   // What the reactor forwards to; one call per announcement, after the reactor has checked
   // and applied it.
   class Handler : public PtrInterface {
   public:
      virtual void onNameSpace(char const* name) = 0;
      // `base` is null for a type without a base.
      virtual void onType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) = 0;
      // An attribute defined through defNoninstantiatingAttr().
      virtual void onAttrDef(Ptr<ZelAttr const> const& attr) = 0;
      // An attribute that its library built itself, or a copy taken over from a base type.
      virtual void onAttr(Ptr<ZelAttr const> const& attr) = 0;
      virtual void onAttrContextExit() = 0;
      virtual void onScopeExit() = 0;

   protected:
      ~Handler() override;
   };

   // The process's reactor; it lives until the process exits.
   static Ptr<IntrospectionReactor> global();
   // The handler the process's reactor starts with.
   static Ptr<IntrospectionDescriber> defaultHandler();

   Ptr<Handler> handler() const;
   bool hasActiveHandler() const;
   // Null makes the reactor inactive. Refused while a scope is open, since the new handler
   // would see closes for scopes it never saw opened.
   void handlerIs(Ptr<Handler> const& h);

   void handleNameSpace(char const* name);
   // `base` must be the type's base (null when it has none).
   void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base);
   // Defines attribute `name` of `owner`, the type of the innermost scope: enters it in the
   // owner's table and appends it to the owner's attribute queue, then announces it.
   // `keyType` is the key type of a collection, null otherwise.
   Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& owner, Name name,
                                        Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                                        ZelAttr::AttrFlags const& flags,
                                        ZelAttrIntrospectionFlags introspectionFlags,
                                        AttributeId id);
   // Announces an attribute of the type of the innermost scope and opens its context.
   void handleAttr(Ptr<ZelAttr> const& attr);
   void handleAttrContextExit();
   void handleScopeExit();

   // The open scopes, innermost last, for tools and for tests of a library's description.
   std::size_t scopeDepth() const;
   bool hasAttrContext() const;

   // A reactor of its own (global() is the process's); null `handler` makes it inactive.
   explicit IntrospectionReactor(Ptr<Handler> const& handler);

protected:
   ~IntrospectionReactor() override;

private:
   struct Scope {
      Ptr<ZelType const> type;  // null for a namespace
   };

   // Throws unless attributes of `owner` may be announced now.
   void checkAttrScope(ZelType const* owner, Name const& name, char const* what) const;
   void checkNoAttrContext(char const* what) const;

   mutable std::recursive_mutex mutex_;
   Ptr<Handler> handler_;
   std::vector<Scope> scopes_;
   bool attrContext_ = false;
};

}  // namespace Zel
