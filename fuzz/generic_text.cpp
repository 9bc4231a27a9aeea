// Fuzz target: the text a user gives the generic commands. The input's first byte says what the
// rest is: an entity reference, read under a directory where the small tree is mounted, or the
// text of a value or a key of one of the tree's attributes (the second byte picks it), read by
// the attribute's type as `set` and `get` read it.
//
// After each input: a reference or a value that reads prints a text that reads back to the same
// entity or value; one that does not read raises the runtime's range error and nothing else;
// reading changes nothing in the tree, and a reference or a key looked up never adds a name to
// the interface-name table.
#include <Linkos/IntfNameTable.h>
#include <Zel/EntityRef.h>
#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelType.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Invariant.h"
#include "SmallTree.h"
#include "TreeText.h"

#include <typeinfo>

namespace {

using hwfuzz::check;
namespace inv = hwfuzz::invariant;

struct Mounted {
   Zel::Ptr<Hostwatch::Status> sw = hwfuzz::smallTree();
   Zel::Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   std::string dump;
   Mounted() {
      dir->entryIs(sw->name(), sw);
      dump = hwfuzz::treeText(*dir, hwfuzz::SyncStates::left_out);
   }
};

Mounted& mounted() {
   static Mounted* m = new Mounted;  // never destroyed: inputs run until the process ends
   return *m;
}

void checkReference(Mounted& m, Zel::String8 const& text) {
   Zel::Ptr<Zel::PtrInterface> found;
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      Zel::String8::IteratorConst it = text.begin();
      found = Zel::sequenceToValueOfPtr(it, text.end(), m.dir.ptr());
      Zel::requireWholeText(text, it);
   } catch (Zel::RangeException const&) {
      return;
   }
   if (!found) return;
   auto* e = dynamic_cast<Zel::Entity*>(found.ptr());
   check(e != nullptr, inv::valueRoundTrips, "a reference names something that is no entity");
   Zel::String8 const again = Zel::valueToStrepOfRawPtr(e, typeid(Zel::Entity));
   Zel::String8::IteratorConst it = again.begin();
   bool const same = Zel::sequenceToValueOfPtr(it, again.end(), m.dir.ptr()).ptr() == e;
   check(same && it == again.end(), inv::valueRoundTrips, again.view());
}

void checkValue(Zel::ZelType const* type, Zel::String8 const& text, bool knownOnly) {
   Zel::Ptr<Zel::GenericIf> v;
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      v = knownOnly ? type->genericIfOfKnownFromStrep(text, true)
                    : type->genericIfFromStrep(text, true);
   } catch (Zel::RangeException const&) {
      return;
   }
   if (!v) {
      check(knownOnly, inv::valueRoundTrips, "a value read as nothing");
      return;
   }
   Zel::String8 const printed = v->strRep();
   Zel::Ptr<Zel::GenericIf> const back = type->genericIfFromStrep(printed, true);
   check(back->strRep() == printed, inv::valueRoundTrips, printed.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   if (size < 2) return 0;
   Mounted& m = mounted();
   Linkos::IntfNameTable const& names = Linkos::IntfNameTable::processTable();
   Zel::U32 const namesBefore = names.size();
   auto const& attrs = m.sw->fwkType()->attributeQ();
   Zel::ZelAttr const* attr = attrs[data[1] % attrs.size()].ptr();
   Zel::String8 const text(reinterpret_cast<char const*>(data) + 2, size - 2);
   switch (data[0] % 3) {
      case 0:
         checkReference(m, text);
         check(names.size() == namesBefore, inv::failedReadConsumesNothing,
               "a reference added an interface name");
         break;
      case 1:
         if (attr->type()->isValue()) checkValue(attr->type(), text, false);
         break;
      default:
         if (attr->keyType()) {
            checkValue(attr->keyType(), text, true);
            check(names.size() == namesBefore, inv::failedReadConsumesNothing,
                  "a look-up added an interface name");
         }
         break;
   }
   check(hwfuzz::treeText(*m.dir, hwfuzz::SyncStates::left_out) == m.dump, inv::publishedTreeUnchanged, text.view());
   return 0;
}
