/*
 * Looks up attributes, namespaces and types by exact name with a linear search, giving null if
 * there is none; the pointer leads into the searched container, so it should not be kept once that
 * container changes.
 */
#include <Zel/IntrospectionDescription.h>

#include <algorithm>

namespace Zel {

IntrospectionDescription::Attr const* IntrospectionDescription::Type::attr(Name const& name) const {
   auto it =
       std::find_if(attrs.begin(), attrs.end(), [&](Attr const& a) { return a.name == name; });
   return it == attrs.end() ? nullptr : &*it;
}

IntrospectionDescription::NameSpace const* IntrospectionDescription::nameSpace(
    String8 const& name) const {
   auto it = std::find_if(nameSpaces.begin(), nameSpaces.end(),
                          [&](NameSpace const& n) { return n.name == name; });
   return it == nameSpaces.end() ? nullptr : &*it;
}

IntrospectionDescription::Type const* IntrospectionDescription::type(
    String8 const& fullName) const {
   auto it = std::find_if(types.begin(), types.end(),
                          [&](Type const& t) { return t.fullName == fullName; });
   return it == types.end() ? nullptr : &*it;
}

}  // namespace Zel
