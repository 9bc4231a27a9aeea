// Zel::deserializeAttr: read one attribute's value inside a larger text form.
//
// A value type's parser reads each of its fields through deserializeAttr and passes the field's
// name, so a malformed field is reported as "attribute address: <what the field's reader said>".
// Only range errors are renamed; every other exception passes unchanged. The value is read with
// Zel::sequenceToValue<T> (TextValue.h says how a type plugs in).
#pragma once

#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/TextValue.h>

namespace Zel {

// Raises a copy of `e` (same ids, same recoverable flag) whose message names the attribute.
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& e, String8& name);

template <class T>
T deserializeAttr(String8::IteratorConst& it, String8::IteratorConst const& end, T*, String8 name) {
   try {
      return sequenceToValue<T, String8::IteratorConst>(it, end);
   } catch (RangeException const& e) {
      rethrowFromDeserializeAttr(e, name);
   }
}

}  // namespace Zel
