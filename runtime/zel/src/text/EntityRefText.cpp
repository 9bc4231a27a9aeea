#include <Zel/Dir.h>
#include <Zel/EntityRefText.h>
#include <Zel/TextString.h>

#include <vector>

namespace Zel {

namespace {

constexpr bool isBareRefChar(char c) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.' || c == '@';
}

bool isBare(String8 const& s) {
   if (s.empty()) return false;
   for (char c : s.view()) {
      if (!isBareRefChar(c)) return false;
   }
   return true;
}

// The name under which `dir` holds `child`: its entry, or its key text if the entry is gone.
String8 entryNameOf(Dir const& dir, Entity const& child) {
   for (Name const& n : dir.entryNames()) {
      Ptr<Dir::Entry> e = dir.entry(n);
      if (e && e->entity() == &child) return n;
   }
   return child.keyString();
}

}  // namespace

String8 entityRefSegmentText(String8 const& name) {
   return isBare(name) ? name : valueToStrep(name);
}

String8 valueToStrepOfRawPtr(Entity const* e, std::type_info const&) {
   if (!e) return "null";
   // Steps from the entity up, the last one first in the text.
   std::vector<String8> steps;
   Entity const* at = e;
   for (Entity const* parent = at->rawParent(); parent; at = parent, parent = at->rawParent()) {
      if (auto const* dir = dynamic_cast<Dir const*>(parent)) {
         steps.push_back(entityRefSegmentText(entryNameOf(*dir, *at)));
      } else {
         steps.push_back(entityRefSegmentText(at->keyString()));
         steps.push_back(entityRefSegmentText(parent->attributeString(at->parentAttrId())));
      }
   }
   if (!dynamic_cast<Dir const*>(at)) {
      steps.push_back(entityRefSegmentText(at->keyString()));
   } else if (steps.empty()) {
      // A directory at the top: it has no place of its own to name.
      return valueToStrep(String8(at->name()));
   }
   // A root named null is not the null reference.
   if (steps.back() == "null") steps.back() = valueToStrep(String8("null"));
   String8 text;
   for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
      if (!text.empty()) text += '/';
      text += *s;
   }
   return text;
}

bool readEntityRefSegment(String8::IteratorConst& it, String8::IteratorConst const& end,
                          EntityRefSegment& segment) {
   String8::IteratorConst p = it;
   if (p != end && (*p == '\'' || *p == '"')) {
      String8 text = sequenceToValue(p, end, static_cast<String8*>(nullptr));
      segment.text = std::move(text);
      segment.quoted = true;
   } else {
      while (p != end && isBareRefChar(*p)) ++p;
      if (p == it) return false;
      segment.text = String8(it, static_cast<std::size_t>(p - it));
      segment.quoted = false;
   }
   segment.written = String8(it, static_cast<std::size_t>(p - it));
   it = p;
   return true;
}

}  // namespace Zel
