/*
 * Puts the attribute's name before a range error's message, keeping its ids and recoverable flag.
 */
#include <Zel/TextAttr.h>

namespace Zel {

void rethrowFromDeserializeAttr(RangeException const& e, String8& name) {
   throw RangeException("attribute " + name + ": " + e.message(), e.ids(), e.recoverable());
}

}  // namespace Zel
