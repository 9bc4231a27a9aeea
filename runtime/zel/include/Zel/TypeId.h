// Zel::TypeId: names a runtime type on the wire, by its full name ("Hostwatch::FdbStatus").
//
// An announcement of a new entity lists the type ids of its type and of its base types, so that
// the receiving process can build the most derived type it knows. The id is the name itself, so
// two processes agree without sharing a table. A name must have 1 to maxNameLength bytes;
// anything else is refused with a Zel::RangeException when the id is built.
#pragma once

#include <Zel/String8.h>

#include <cstddef>
#include <functional>
#include <iosfwd>

namespace Zel {

class TypeId {
public:
   // The length of a type id travels in one byte.
   static constexpr std::size_t maxNameLength = 255;

   explicit TypeId(String8 name);

   String8 const& name() const { return name_; }
   std::size_t hash() const { return std::hash<std::string_view>()(name_.view()); }

   friend bool operator==(TypeId const& a, TypeId const& b) { return a.name_ == b.name_; }

private:
   String8 name_;
};

std::ostream& operator<<(std::ostream& os, TypeId const& id);

}  // namespace Zel

template <>
struct std::hash<Zel::TypeId> {
   std::size_t operator()(Zel::TypeId const& id) const noexcept { return id.hash(); }
};
