/*
 * Reads and parses attribute values through the runtime's generic interfaces, with no knowledge of
 * the concrete entity types. A caller finds an attribute by name, reads it as a scalar, a whole
 * collection or one member, and turns the value into text or JSON; userValue() goes the other way,
 * from a user's text to a typed value.
 */
#include "generic/GenericValues.h"

#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/ZelAttrTable.h>

#include "ToolError.h"

namespace HostwatchTool {

using Op = Zel::GenericIf::AttributeOp;

// Leaves out the attributes that the runtime's Entity type itself has, matched by id, so only
// those of the type's own state remain. The pointers returned are raw and hold no reference.
std::vector<Zel::ZelAttr const*> stateAttributes(Zel::ZelType const* type) {
   Zel::ZelAttrTable const* runtime = Zel::Entity::_fwkType()->attrTable();
   std::vector<Zel::ZelAttr const*> shown;
   for (auto const& a : type->attributeQ()) {
      // Id 0 is the runtime's handle on a keyed entity's key, which its key attribute shows.
      if (a->id() > 0 && !runtime->attrById(a->id())) shown.push_back(a.ptr());
   }
   return shown;
}

// Searches only the filtered list, so naming one of the runtime's own attributes gives the same
// error as a misspelt name.
Zel::ZelAttr const& stateAttribute(Zel::ZelType const* type, std::string const& name) {
   for (Zel::ZelAttr const* a : stateAttributes(type)) {
      if (a->name() == name) return *a;
   }
   throw UsageError(type->fullName().stdString() + " has no attribute '" + name + "'");
}

bool holdsEntities(Zel::ZelAttr const& attr) {
   return attr.isCollection() && attr.type() && attr.type()->isEntity();
}

Zel::Ptr<Zel::GenericIf> readScalar(Zel::GenericIf& gi, Zel::ZelAttr const& attr) {
   return gi.attributeOp(Op(attr.id(), Op::opRead), nullptr, nullptr);
}

std::vector<Member> readMembers(Zel::GenericIf const& gi, Zel::ZelAttr const& attr) {
   std::vector<Member> members;
   for (auto it = gi.attributeIteratorConst(attr.id()); it; ++it) {
      members.push_back({it.key(), it.obj()});
   }
   return members;
}

Zel::Ptr<Zel::GenericIf> readMember(Zel::GenericIf& gi, Zel::ZelAttr const& attr,
                                    Zel::Ptr<Zel::GenericIf const> const& key) {
   // Asks for membership before reading, so that an absent key comes back as null. The answer is a
   // generic value, hence the comparison with its text form.
   Zel::Ptr<Zel::GenericIf> const has = gi.attributeOp(Op(attr.id(), Op::opContains), key, nullptr);
   if (!has || has->strRep() != "true") return nullptr;
   return gi.attributeOp(Op(attr.id(), Op::opRead), key, nullptr);
}

std::string valueText(Zel::GenericIf const& v) { return v.strRep().stdString(); }

// Each cast is valid only because the type was compared just before. Types not listed, signed
// integers among them, become JSON strings of their text form.
Json valueJson(Zel::GenericIf const& v) {
   Zel::ZelType const* t = v.type();
   if (t == Zel::Builtin<bool>::_fwkType()) return *static_cast<bool const*>(v.valuePtr(t));
   if (t == Zel::Builtin<unsigned int>::_fwkType()) {
      return *static_cast<unsigned int const*>(v.valuePtr(t));
   }
   if (t == Zel::Builtin<unsigned long long>::_fwkType()) {
      return *static_cast<unsigned long long const*>(v.valuePtr(t));
   }
   if (t == Zel::Builtin<double>::_fwkType()) return *static_cast<double const*>(v.valuePtr(t));
   return jsonString(valueText(v));
}

// `knownOnly` picks the stricter of the two parsing calls. A Zel::Exception from either becomes a
// UsageError that names the text, the type and the attribute; other exceptions pass through.
Zel::Ptr<Zel::GenericIf> userValue(Zel::ZelType const* type, std::string const& text,
                                   char const* what, Zel::ZelAttr const& attr, bool knownOnly) {
   try {
      Zel::Expect expect(Zel::Exception::anyId);
      return knownOnly ? type->genericIfOfKnownFromStrep(Zel::String8(text), true)
                       : type->genericIfFromStrep(Zel::String8(text), true);
   } catch (Zel::Exception const& e) {
      throw UsageError(std::string(what) + " '" + text + "' is no " +
                       type->fullName().stdString() + " of " + attr.name().stdString() + ": " +
                       e.message().stdString());
   }
}

}  // namespace HostwatchTool
