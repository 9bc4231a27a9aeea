// The canonical text of a status entity, so that two processes can tell whether their copies are
// equal: the type and key, every streamed attribute in id order, then every member of the event
// log in the log's own order (which both ends share, since it follows from the keys alone).
//
// The rule: the text depends on the entity's contents only, never on where it lives, so a source
// and its copy print the same text exactly when they hold the same state. Header-only, so that
// every test program and the peer program can print it.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/Dir.h>
#include <Zel/ZelType.h>

#include <sstream>
#include <string>

namespace hwe2e {

inline std::string dumpStatus(Hostwatch::GeneralStatus const& s) {
   std::ostringstream o;
   o << "type " << s.fwkType()->name() << "\n";
   o << "key " << s.keyString() << "\n";
   o << "isNondestructing " << s.isNondestructing() << "\n";
#define HWE2E_DUMP(name, Name, id, width, inc, bit) o << #name " " << s.name() << "\n";
   HOSTWATCH_SCALAR_ATTRS(HWE2E_DUMP)
#undef HWE2E_DUMP
   o << "macEventLog " << s.macEventLogSize() << "\n";
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      o << "  " << it.key() << " " << it.value() << "\n";
   }
   return o.str();
}

// Every status entry of `dir`, in name order, each under a line with its name.
inline std::string dumpDir(Zel::Dir const& dir) {
   std::string text;
   for (Zel::Name const& name : dir.entryNames()) {
      auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(dir.entry(name)->entity());
      if (!s) continue;
      text += "entry " + name.stdString() + "\n" + dumpStatus(*s);
   }
   return text;
}

}  // namespace hwe2e
