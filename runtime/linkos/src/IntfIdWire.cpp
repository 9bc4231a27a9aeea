#include <Linkos/IntfId.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/TextInteger.h>

namespace Linkos {

IntfId::IntfId(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
   auto const start = in->readPosition();
   try {
      Zel::U8 length = in->nextU8();
      if (length > IntfNameTable::maxNameLength) {
         throw Zel::RangeException("interface name in the attribute log too long (" +
                                   Zel::valueToStrep(unsigned(length)) + " bytes, at most " +
                                   Zel::valueToStrep(IntfNameTable::maxNameLength) + ")");
      }
      char name[IntfNameTable::maxNameLength];
      in->nextBytes(name, length);
      handleInitialized(Zel::String8(name, length));
   } catch (...) {
      in->readPositionIs(start);
      throw;
   }
}

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, IntfId id) {
   std::string_view name = id.nameView();
   // Both pieces or neither: a refused name must not leave its length behind.
   out->checkRoomFor(1 + name.size());
   auto length = static_cast<Zel::U8>(name.size());
   out->bytesIs(&length, 1);
   if (!name.empty()) out->bytesIs(name.data(), name.size());
   return out;
}

Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, IntfId id) {
   return out.ptr() << id;
}

}  // namespace Linkos
