// The text form of entity references: the printer, and the syntax of one step of a reference.
//
// A reference names a live entity by its place under a directory of mounted roots (Zel::Dir):
// the name of its root in that directory, then, for each step down, '/' and either the entry
// name inside a mounted directory or, below any other entity, the name of the collection
// attribute, '/' and the member's key:
//
//   sw                        the root mounted as sw
//   sw/intfStatus/Ethernet3   the member Ethernet3 of sw's collection intfStatus
//   sw/fdbStatus/2            the member 2 of sw's collection fdbStatus
//   peer/sw                   the root sw of the directory mounted as peer
//   null                      the null reference
//
// A name or key that is not empty and is made only of letters, digits and "_-.@" is written as
// it is; any other is written in single quotes with the escapes of a runtime string ('eth 0',
// 'a/b', ''), and so is a root named null ('null'). A key is read by its collection's key type
// from the text as written (bare or quoted). A reference ends at the first character that cannot
// continue it. The printed form of an entity is its full name, quoted where needed; an entity
// that is in no directory prints as the path from its topmost ancestor, whose name comes first.
//
// Parsing is EntityRef.h's (it needs the descriptors of the collections); this header is the part
// that the text layer can do alone.
#pragma once

#include <Zel/Entity.h>
#include <Zel/String8.h>

#include <typeinfo>

namespace Zel {

// The text form of a reference to `e` (null: "null"). `staticType` is the type the caller holds
// the reference as; the text does not depend on it.
String8 valueToStrepOfRawPtr(Entity const* e, std::type_info const& staticType);

// One step's name or key as it is written in a reference.
String8 entityRefSegmentText(String8 const& name);

// One name or key of a reference, as read at a position.
struct EntityRefSegment {
   String8 text;     // unquoted
   String8 written;  // as it stands in the reference, quotes and escapes included
   bool quoted = false;
};

// Reads a segment at `it` (no whitespace is skipped) and moves `it` after it. False, with `it`
// unchanged, when no segment starts there; a quoted segment that does not end raises a
// RangeException and leaves `it` alone.
bool readEntityRefSegment(String8::IteratorConst& it, String8::IteratorConst const& end,
                          EntityRefSegment& segment);

}  // namespace Zel
