/*
 * Prints an EntityId as hex after "0x", then restores the stream's flags.
 */
#include <Zel/EntityId.h>

#include <ios>
#include <ostream>

namespace Zel {

std::ostream& operator<<(std::ostream& os, EntityId id) {
   std::ios_base::fmtflags saved = os.flags();
   os << "0x" << std::hex << id.value();
   os.flags(saved);
   return os;
}

}  // namespace Zel
