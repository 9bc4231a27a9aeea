/*
 * Converts an event to and from its text form, a Value(...) expression holding a dictionary of
 * named fields. valueToStrep writes the seven fields in a fixed order, and operator<< streams that
 * same text. The parsing constructor goes by the field names instead, so it accepts them in
 * whatever order they come.
 */
#include <Hostwatch/MacEvent.h>

#include <Zel/Exception.h>
#include <Zel/TextAttr.h>
#include <Zel/TextNumber.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>
#include <Zel/TextValue.h>

namespace Hostwatch {

Zel::String8 valueToStrep(MacEvent const& e) {
   Zel::String8 s("Value('Hostwatch::MacEvent', ** {'time': ");
   s += Zel::valueToStrep(static_cast<double>(e.time()));
   s += ", 'fid': ";
   s += Bridging::valueToStrep(e.fid());
   s += ", 'address': ";
   s += Linkos::valueToStrep(e.address());
   s += ", 'intf': ";
   s += Linkos::valueToStrep(e.intf());
   s += ", 'oldIntf': ";
   s += Linkos::valueToStrep(e.oldIntf());
   s += ", 'etype': ";
   s += Bridging::valueToStrep(e.etype());
   s += ", 'oldEtype': ";
   s += Bridging::valueToStrep(e.oldEtype());
   s += "})";
   return s;
}

std::ostream& operator<<(std::ostream& os, MacEvent const& e) {
   Zel::String8 const s = valueToStrep(e);
   // write() is unformatted output, so a field width or fill set on the stream does not pad the
   // text.
   return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

MacEvent::MacEvent(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end)
    : MacEvent() {
   // Work on a copy, so that a failed parse leaves the caller's position alone.
   Zel::String8::IteratorConst it = position;
   for (char const* token : {" Value", " (", " 'Hostwatch::MacEvent'", " ,", " **", " {"}) {
      Zel::needString(it, end, token);
   }
   // Starting from the default event, each round reads one field. A field left out keeps its
   // default, so an empty dictionary gives the default event, and a name given twice keeps the
   // later value.
   for (bool first = true;; first = false) {
      Zel::needString(it, end, " ");
      // Tested before *it is read, so text that stops between fields raises instead of being read
      // past its end.
      if (it == end) Zel::throwRangeException("premature end of value type MacEvent");
      if (*it == '}') {
         Zel::needString(it, end, "} ");
         Zel::needString(it, end, ") ");
         position = it;
         return;
      }
      // A comma commits to another field: a key is read next, without looking for '}' again.
      if (!first) Zel::needString(it, end, ", ");
      Zel::String8 const key = Zel::sequenceToValue<Zel::String8>(it, end);
      Zel::needString(it, end, " : ");
      if (key == "time") {
         // Narrowed to double, the same precision that valueToStrep writes.
         time_ =
             static_cast<double>(Zel::sequenceToValue(it, end, static_cast<long double*>(nullptr)));
      } else if (key == "fid") {
         fid_ = Bridging::Fid(it, end);
      } else if (key == "address") {
         address_ = Zel::deserializeAttr(it, end, static_cast<Linkos::EthAddr*>(nullptr), key);
      } else if (key == "intf") {
         intf_ = Zel::deserializeAttr(it, end, static_cast<Linkos::IntfId*>(nullptr), key);
      } else if (key == "oldIntf") {
         oldIntf_ = Zel::deserializeAttr(it, end, static_cast<Linkos::IntfId*>(nullptr), key);
      } else if (key == "etype") {
         etype_ = Zel::deserializeAttr(it, end, static_cast<Bridging::EntryType*>(nullptr), key);
      } else if (key == "oldEtype") {
         oldEtype_ = Zel::deserializeAttr(it, end, static_cast<Bridging::EntryType*>(nullptr), key);
      } else {
         // An unknown name refuses the whole text; position has not been assigned yet.
         Zel::throwRangeException(Zel::String8("MacEvent has no such attribute: ") + key);
      }
   }
}

}  // namespace Hostwatch
