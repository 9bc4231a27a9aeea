// The canonical text of a status entity, so that two processes can tell whether their copies are
// equal: the type and key, every streamed attribute in id order, then every member of the event
// log in the log's own order (which both ends share, since it follows from the keys alone); for a
// Status then each child, interfaces first, in its collection's order (which also follows from
// the keys), indented under the root.
//
// The rule: the text depends on the entity's contents only, never on where it lives, so a source
// and its copy print the same text exactly when they hold the same state. Header-only, so that
// every test program and the peer program can print it.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/Status.h>
#include <Zel/Dir.h>
#include <Zel/ZelType.h>

#include <sstream>
#include <string>

namespace hwe2e {

inline std::string dumpStatus(Hostwatch::GeneralStatus const& s, std::string const& indent = "") {
   std::ostringstream o;
   o << indent << "type " << s.fwkType()->name() << "\n";
   o << indent << "key " << s.keyString() << "\n";
   o << indent << "isNondestructing " << s.isNondestructing() << "\n";
#define HWE2E_DUMP(name, Name, id, width, inc, bit) o << indent << #name " " << s.name() << "\n";
   HOSTWATCH_SCALAR_ATTRS(HWE2E_DUMP)
#undef HWE2E_DUMP
   o << indent << "macEventLog " << s.macEventLogSize() << "\n";
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      o << indent << "  " << it.key() << " " << it.value() << "\n";
   }
   if (auto const* root = dynamic_cast<Hostwatch::Status const*>(&s)) {
      std::string const deeper = indent + "    ";
      o << indent << "intfStatus " << root->intfStatusSize() << "\n";
      for (auto it = root->intfStatusIteratorConst(); !it.done(); ++it) {
         o << dumpStatus(*it.member(), deeper);
      }
      o << indent << "fdbStatus " << root->fdbStatusSize() << "\n";
      for (auto it = root->fdbStatusIteratorConst(); !it.done(); ++it) {
         o << dumpStatus(*it.member(), deeper);
      }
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
