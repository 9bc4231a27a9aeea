/*
 * Holds a type's name, scope and base; isA walks the base chain, counting a type as itself.
 */
#include <Zel/ZelType.h>

namespace Zel {

ZelType::ZelType(Name name, ZelType* scope, ZelType* base)
   : name_(std::move(name)), scope_(scope), base_(base) {}

ZelType::~ZelType() = default;

bool ZelType::isA(ZelType const* t) const {
   for (ZelType const* x = this; x; x = x->base_) {
      if (x == t) return true;
   }
   return false;
}

}  // namespace Zel
