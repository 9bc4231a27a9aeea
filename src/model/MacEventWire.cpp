#include <Hostwatch/MacEvent.h>

#include <Zel/NboAttrLog.h>

namespace Hostwatch {

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, MacEvent const& e) {
   // Checked as a whole first, so that a refused event leaves no field behind in the message.
   out->checkRoomFor(8 + 2 + Linkos::EthAddr::length + 1 + e.intf().nameView().size() + 1 +
                     e.oldIntf().nameView().size() + 4 + 4);
   out << static_cast<double>(e.time());
   out << e.fid();
   out << e.address();
   out << e.intf();
   out << e.oldIntf();
   out << e.etype();
   out << e.oldEtype();
   return out.ptr();
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, MacEvent const& e) {
   return Zel::Ptr<Zel::NboAttrLog::Out>(out) << e;
}

MacEvent::MacEvent(Zel::NboAttrLog::In* in, Zel::StreamBogon)
    : time_(in->nextSeconds()),
      fid_(in->nextU16()),
      address_(in, Zel::StreamBogon::streamBogon),
      intf_(in, Zel::StreamBogon::streamBogon),
      oldIntf_(in, Zel::StreamBogon::streamBogon),
      etype_(Bridging::EntryTypeInstance(in->nextU32())),
      oldEtype_(Bridging::EntryTypeInstance(in->nextU32())) {}

}  // namespace Hostwatch
