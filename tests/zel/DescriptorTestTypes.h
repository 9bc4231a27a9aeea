// Descriptors made by tests the way a library makes its own: nondestructing and reachable until
// the process exits, so that the leak checker sees them as the process-wide objects they are.
#pragma once

#include <Zel/String8.h>
#include <Zel/ZelType.h>

#include <vector>

namespace ZelTest {

inline Zel::ZelType* kept(Zel::ZelType* t) {
   static auto* all = new std::vector<Zel::ZelType*>;
   t->isNondestructingIs(true);
   all->push_back(t);
   return t;
}

inline Zel::ZelType* newType(Zel::Name name, Zel::ZelType* base = nullptr,
                             Zel::ZelType::ZelTypeFlags flags = {}) {
   return kept(new Zel::ZelType(std::move(name), nullptr, base, flags));
}

// A full name not registered before in this process, for tests that register types (the
// registry lives as long as the process, also across repeated runs of a test).
inline Zel::Name uniqueName(char const* prefix) {
   static unsigned n = 0;
   return Zel::Name(Zel::format("%s%u", prefix, ++n));
}

inline Zel::ZelType::ZelTypeFlags entityFlags() {
   Zel::ZelType::ZelTypeFlags f;
   f.bitIs(Zel::ZelType::ZelTypeFlags::isEntityWord, Zel::ZelType::ZelTypeFlags::isEntityBit, true);
   return f;
}

}  // namespace ZelTest
