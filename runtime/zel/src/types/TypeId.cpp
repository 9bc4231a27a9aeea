/*
 * Holds a type's name as its id, refusing an empty name or one above maxNameLength bytes; a name
 * of exactly that length passes.
 */
#include <Zel/Exception.h>
#include <Zel/TypeId.h>

#include <ostream>

namespace Zel {

TypeId::TypeId(String8 name) : name_(std::move(name)) {
   if (name_.empty()) throwRangeException("type id: the type name is empty");
   if (name_.size() > maxNameLength) {
      throwRangeException(format("type id: the type name has %zu bytes, at most %zu are allowed",
                                 name_.size(), maxNameLength));
   }
}

std::ostream& operator<<(std::ostream& os, TypeId const& id) { return os << id.name(); }

}  // namespace Zel
