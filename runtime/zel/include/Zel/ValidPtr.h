// Zel::validPtr: the check of a pointer that an operation requires, such as the output an
// encoder writes to or the input a reader reads from.
//
// A null pointer there is the caller's fault, and the runtime answers it the one way it answers
// every such fault: a RangeException with the text "null ValidPtr", before anything is done.
// Check once, at the entry of the operation, and use the pointer that comes back.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>

namespace Zel {

template <class T>
T* validPtr(T* p) {
   if (!p) [[unlikely]]
      throwRangeException("null ValidPtr");
   return p;
}

template <class T>
T* validPtr(Ptr<T> const& p) {
   return validPtr(p.ptr());
}

}  // namespace Zel
