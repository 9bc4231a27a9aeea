// What the generic commands read of an entity, through its generic interface and its type's
// descriptor only: which attributes to show, their values and members, and how a value is written
// as text and as JSON.
//
// The rule: everything here works on any entity type that has a generic interface; nothing
// knows a status type. Values are written in their own text form (strRep), which the type's
// descriptor reads back (genericIfFromStrep); in JSON, booleans and numbers are JSON's, every
// other value the string of its text form, and an entity its reference.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelType.h>

#include <optional>
#include <string>
#include <vector>

#include "JsonText.h"

namespace HostwatchTool {

// The attributes of `type` that make an entity's state, in the type's order: all but the
// runtime's own (those of every entity: its name, its parent, ...).
std::vector<Zel::ZelAttr const*> stateAttributes(Zel::ZelType const* type);

// The attribute `name` of `type`'s state; a UsageError that names it and the type otherwise.
Zel::ZelAttr const& stateAttribute(Zel::ZelType const* type, std::string const& name);

// Whether the members of a collection are entities (children) rather than values.
bool holdsEntities(Zel::ZelAttr const& attr);

struct Member {
   Zel::Ptr<Zel::GenericIf> key;
   Zel::Ptr<Zel::GenericIf> value;
};

Zel::Ptr<Zel::GenericIf> readScalar(Zel::GenericIf& gi, Zel::ZelAttr const& attr);
// In the collection's order.
std::vector<Member> readMembers(Zel::GenericIf const& gi, Zel::ZelAttr const& attr);
// The member at `key`; null when there is none.
Zel::Ptr<Zel::GenericIf> readMember(Zel::GenericIf& gi, Zel::ZelAttr const& attr,
                                    Zel::Ptr<Zel::GenericIf const> const& key);

std::string valueText(Zel::GenericIf const& v);
Json valueJson(Zel::GenericIf const& v);

// A key or a value that a user typed, read by the attribute's key type or value type (the
// whole text; junk after it is refused). `what` names it in the UsageError of text that does not
// read ("KEY", "VALUE"). With `knownOnly`, a key that nothing in the process can hold gives null
// and takes no room in any table (a look-up of a member that cannot exist).
Zel::Ptr<Zel::GenericIf> userValue(Zel::ZelType const* type, std::string const& text,
                                   char const* what, Zel::ZelAttr const& attr,
                                   bool knownOnly = false);

}  // namespace HostwatchTool
