// Reading entity references: from text back to the live entity (EntityRefText.h gives the
// syntax and the printer).
//
// A reference is resolved step by step under a directory: the context given to the parser, or
// the process's reference directory (entityRefDirIs), in which a program mounts the roots (or
// the directories of roots) that references may name. Each step below an entity asks the
// entity's generic interface for the collection by name and for the member by its key, read by
// the collection's key type, so any entity type with generic support can be named.
//
// The rules: a reference that is malformed, names nothing live, or names an object of another
// type than asked for raises a RangeException that quotes it, and leaves the position where it
// was. The reference directory is held weakly: it is whatever the program keeps alive.
#pragma once

#include <Zel/Dir.h>
#include <Zel/EntityRefText.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/TextWhole.h>

#include <concepts>
#include <typeinfo>

namespace Zel {

// The directory in which references without a context find their roots; null if none is set or
// it is gone. Setting null forgets it. Shared by all threads of the process.
Ptr<Dir> entityRefDir();
void entityRefDirIs(Dir* dir);

// Parses one reference at `it` (whitespace before it is skipped), under `context` if it is a
// directory, else under the reference directory, and moves `it` after it. Null for the null
// reference.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it,
                                       String8::IteratorConst const& end, Entity* context);

// Raises the conversion error: the reference read from [first, last), which named `found`, does
// not name a `to`.
[[noreturn]] void cannotConvert(String8::IteratorConst first, String8::IteratorConst last,
                                std::type_info const& to, PtrInterface const* found = nullptr);

// A reference as a Ptr<T>: the referenced entity must be a T (or derive from one); the null
// reference gives null. strepToValue<Ptr<T>>(text) reads a whole text this way.
template <class T>
requires std::derived_from<T, Entity> Ptr<T> sequenceToValue(String8::IteratorConst& it,
                                                             String8::IteratorConst const& end,
                                                             Ptr<T>*) {
   String8::IteratorConst const start = it;
   Ptr<PtrInterface> p = sequenceToValueOfPtr(it, end, nullptr);
   if (!p) return nullptr;
   if (auto* t = dynamic_cast<T*>(p.ptr())) return Ptr<T>(t);
   String8::IteratorConst const stop = it;
   it = start;
   cannotConvert(start, stop, typeid(T), p.ptr());
}

}  // namespace Zel
