// Zel::NboAttrLog::MsgHeader: the header of every attribute-log message, and the payload
// sections that an entity announcement is divided into.
//
// The header says which entity (entityId) and which attribute (attrId; a negated collection id
// announces a member's deletion) a message is about. A scalar message has variableLength false
// and the byte length of its one value in payloadLength; any other message has variableLength
// true and payloadLength 0. The byte layout is in docs/attribute-log.md.
#pragma once

#include <Zel/EntityId.h>
#include <Zel/Types.h>

namespace Zel::NboAttrLog {

struct MsgHeader {
   EntityId entityId;
   AttributeId attrId = 0;
   bool variableLength = false;
   U32 payloadLength = 0;
   U32 auxCode = 0;
   bool auxFlag = false;

   friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

// The parts of an entity announcement, in the order they are written.
enum PayloadSection : U8 {
   payloadSectionTypeIds = 1,          // the type's id, then those of its base types
   payloadSectionConstructorArgs = 3,  // what the type's creation hook reads back
   payloadSectionEntityId = 4,         // the id the announced entity streams under
};

}  // namespace Zel::NboAttrLog
