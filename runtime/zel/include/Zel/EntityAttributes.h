// The attributes that every entity type has. The runtime defines them on the descriptor of
// Zel::Entity (Entity::_fwkType()), in this order; a library's entity type takes them over as
// copies that it owns and may redefine some under the same name and id.
//
//    id  name                          type                  flags (word 0 / word 1)  introspection
//     5  zeroReferences                bool                  0x00020001 / 0x00000400  0x00
//     6  isNondestructing              bool                  0x00002043 / 0x01000000  0x00
//   128  name                          Zel::Name             0x00220001 / 0x00000400  0x00
//   129  parent                        Zel::Entity           0x00020001 / 0x00000400  0x00
//   130  fullName                      Zel::String8          0x00020001 / 0x00000400  isFunction_
//   153  zelNboAttrLogSaForMsgChannel  Zel::StreamAdapter    0x00020001 / 0x00000400  isFunction_
//   154  zelHasAttrLogInterface        bool                  0x00022001 / 0x00000400  isFunction_
//
// Ids below 128 belong to the Zel::PtrInterface level, 128 to 255 to the Zel::Entity level; a
// library's entity types number their own attributes from 256 on, 128 more per level of
// inheritance. zelNboAttrLogSaForMsgChannel is the look-up of another stream adapter of the
// entity on the same message channel, so its type is the stream adapter's descriptor,
// "Zel::StreamAdapter" (streamAdapterFwkType()). The flag words are stored as given, like every
// library's.
#pragma once

#include <Zel/Entity.h>
#include <Zel/Types.h>

namespace Zel {

namespace EntityAttr {
inline constexpr AttributeId zeroReferences = Entity::zeroReferencesAttrId;
inline constexpr AttributeId isNondestructing = Entity::isNondestructingAttrId;
inline constexpr AttributeId name = 128;
inline constexpr AttributeId parent = 129;
inline constexpr AttributeId fullName = 130;
inline constexpr AttributeId zelNboAttrLogSaForMsgChannel = 153;
inline constexpr AttributeId zelHasAttrLogInterface = Entity::zelHasAttrLogInterfaceAttrId;
}  // namespace EntityAttr

// The descriptor of Zel::StreamAdapter, registered as "Zel::StreamAdapter".
ZelType* streamAdapterFwkType();

}  // namespace Zel
