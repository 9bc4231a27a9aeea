// Zel::ZelType: the run-time descriptor of a type (its name and its base type).
//
// Descriptors are created once, marked nondestructing and never destroyed.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>

namespace Zel {

class ZelType : public PtrInterface {
public:
   ZelType(Name name, ZelType* scope, ZelType* base);

   Name const& name() const { return name_; }
   ZelType* scope() const { return scope_; }
   ZelType* base() const { return base_; }
   // Whether this type is `t` or derives from it.
   bool isA(ZelType const* t) const;

protected:
   ~ZelType() override;

private:
   Name name_;
   ZelType* scope_;
   ZelType* base_;
};

}  // namespace Zel
