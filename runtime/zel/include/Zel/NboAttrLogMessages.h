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

// The encodings a side takes beyond the per-attribute one, offered once at the start of a
// connection. The offer travels as a round-trip request (140) whose token has offerMark in its
// high half and the capability bits in its low half: a peer that knows no offer answers it like
// any round trip and goes on, and then it is sent only what it has always read.
inline constexpr U32 offerMark = 0x5a454c43;  // "ZELC"
// The peer takes whole scalar states (wholeStateAttrId).
inline constexpr U32 capabilityWholeState = 1;
inline constexpr U64 offerToken(U32 capabilities) {
   return (U64{offerMark} << 32) | capabilities;
}
inline constexpr bool isOfferToken(U64 token) { return (token >> 32) == offerMark; }
// Several scalars of one entity in one message, to a peer that offered capabilityWholeState: a
// u8 count (1 to wholeStateMaxValues), then for each value in ascending attribute order an i32
// attribute id, a u8 length n, n bytes of the value as its scalar message carries it, and token
// 3. The receiver applies them as that many scalar messages, or refuses the message whole.
inline constexpr AttributeId wholeStateAttrId = 145;
inline constexpr std::size_t wholeStateMaxValues = 255;
inline constexpr std::size_t wholeStateMaxValueLength = 8;

// Aux codes: a child announcement, and a query that asks for the receiver's value.
inline constexpr U32 childAnnouncementAuxCode = 151;
inline constexpr U32 queryAuxCode = 2;

}  // namespace Zel::NboAttrLog
