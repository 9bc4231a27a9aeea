/*
 * Renders status entities as plain text, one labelled value a line, with dumpDir prefixing each
 * dumpStatus block with its entry name.
 */
#include "StatusDump.h"

#include <Zel/ZelType.h>

#include <sstream>

namespace hwe2e {

std::string dumpStatus(Hostwatch::GeneralStatus const& s) {
   std::ostringstream o;
   o << "type " << s.fwkType()->name() << "\n";
   o << "key " << s.keyString() << "\n";
   o << "isNondestructing " << s.isNondestructing() << "\n";
// The parameter `name` serves twice: stringized as the label and pasted as the accessor called on
// `s`.
#define HWE2E_DUMP(name, Name, id, width, inc, bit) o << #name " " << s.name() << "\n";
   HOSTWATCH_SCALAR_ATTRS(HWE2E_DUMP)
#undef HWE2E_DUMP
   o << "macEventLog " << s.macEventLogSize() << "\n";
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      o << "  " << it.key() << " " << it.value() << "\n";
   }
   return o.str();
}

std::string dumpDir(Zel::Dir const& dir) {
   std::string text;
   for (Zel::Name const& name : dir.entryNames()) {
      auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(dir.entry(name)->entity());
      // The cast gives null for an entity of another type, so such entries leave no trace in the
      // text.
      if (!s) continue;
      text += "entry " + name.stdString() + "\n" + dumpStatus(*s);
   }
   return text;
}

}  // namespace hwe2e
