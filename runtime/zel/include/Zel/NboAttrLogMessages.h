// The runtime's own attribute-log messages: their attribute ids, entity ids and aux codes.
//
// docs/attribute-log.md ("Entity ids", "Messages of the runtime") explains each of them; a
// change here is a change of the wire.
#pragma once

#include <Zel/EntityId.h>
#include <Zel/Types.h>

namespace Zel::NboAttrLog {

// The entity id of messages about the connection itself: announcements and its sync mode.
inline constexpr EntityId connectionEntityId{1};

// The sender's sync mode of an entity (or, with connectionEntityId, of the connection): u32.
inline constexpr AttributeId syncModeAttrId = 135;
// An entity announcement: type ids, constructor arguments, entity id, in payload sections.
inline constexpr AttributeId announcementAttrId = 136;
// A transaction marker: i32 attribute id, u8 type (begin, abort, end), u32 argument.
inline constexpr AttributeId transactionMarkerAttrId = 137;
// A collection message wrapped in a region (and its negation).
inline constexpr AttributeId wrappedAttrId = 144;
// With connectionEntityId: a root announced earlier is withdrawn (u64 entity id), and notices
// (a string): the sender refused a message of the receiver and goes on, or it closes the
// connection, and why.
inline constexpr AttributeId withdrawalAttrId = -announcementAttrId;
inline constexpr AttributeId refusalNoticeAttrId = 138;
inline constexpr AttributeId closingNoticeAttrId = 139;
// With connectionEntityId: a round trip. A request carries a u64 token; the answer carries the
// token back and, as a u64, how many of the requester's messages the answering side has refused
// on the connection so far, so that the requester learns the fate of what it sent before.
inline constexpr AttributeId roundTripAttrId = 140;
inline constexpr AttributeId roundTripAnswerAttrId = 141;

// Aux codes: a child announcement, and a query that asks for the receiver's value.
inline constexpr U32 childAnnouncementAuxCode = 151;
inline constexpr U32 queryAuxCode = 2;

}  // namespace Zel::NboAttrLog
