/*
 * Keeps the attributes of one type in a list that holds the references, with two maps of raw
 * pointers beside it, by name and by id. Every change has to update all three together, since a
 * map entry left behind would point to a released attribute.
 */
#include <Zel/Exception.h>
#include <Zel/ZelAttrTable.h>

#include <algorithm>

namespace Zel {

ZelAttrTable::ZelAttrTable(ZelType* owner) : owner_(owner) {}

ZelAttrTable::~ZelAttrTable() = default;

Ptr<ZelAttr> ZelAttrTable::attr(Name const& name) const {
   auto it = byName_.find(name.stdString());
   return it == byName_.end() ? nullptr : Ptr<ZelAttr>(it->second);
}

Ptr<ZelAttr> ZelAttrTable::attrById(AttributeId id) const {
   auto it = byId_.find(id);
   return it == byId_.end() ? nullptr : Ptr<ZelAttr>(it->second);
}

Ptr<ZelAttr> ZelAttrTable::attrIs(Name name, Ptr<ZelType> const& memberType, ZelAttr* keyAttr,
                                  ZelAttr* other, ZelAttr::AttrFlags const& flags, AttributeId id) {
   Ptr<ZelAttr> a(new ZelAttr(Ptr<ZelType>(owner_), std::move(name), memberType, id, flags));
   // The key and companion are set before the attribute enters the table; if the table refuses it,
   // the table stays as it was.
   a->keyAttrIs(keyAttr);
   a->companionAttrIs(other);
   attrIs(a);
   return a;
}

void ZelAttrTable::attrIs(Ptr<ZelAttr> const& a) {
   if (!a) throw RangeException("null attribute for the table of " + owner_->fullName());
   if (a->owner() != owner_) {
      throw RangeException("attribute " + a->owner()->fullName() + "::" + a->name() +
                           " does not belong in the table of " + owner_->fullName());
   }
   ZelAttr* named = nullptr;
   if (auto it = byName_.find(a->name().stdString()); it != byName_.end()) named = it->second;
   // The id may be held by the attribute about to be replaced. With x at id 3, a new x at 3
   // passes, while y at 3 throws.
   if (auto it = byId_.find(a->id()); it != byId_.end() && it->second != named) {
      throw RangeException(format("attribute id %d of ", a->id()) + owner_->fullName() +
                           " already names " + it->second->name() + ", not " + a->name());
   }
   if (named == a.ptr()) return;
   if (named) {
      auto pos = std::find(attrs_.begin(), attrs_.end(), named);
      // The new id may differ: replacing x at 3 by an x at 5 has to drop entry 3. The attribute
      // keeps its place in the list.
      byId_.erase(named->id());
      byName_[a->name().stdString()] = a.ptr();
      byId_[a->id()] = a.ptr();
      *pos = a;  // may release `named`; nothing refers to it any more
      return;
   }
   attrs_.push_back(a);
   byName_[a->name().stdString()] = a.ptr();
   byId_[a->id()] = a.ptr();
}

void ZelAttrTable::attrDel(Name const& name) {
   auto it = byName_.find(name.stdString());
   if (it == byName_.end()) return;
   ZelAttr* a = it->second;
   byName_.erase(it);
   // The list entry goes last, because it may hold the last reference and a->id() is still needed
   // here.
   byId_.erase(a->id());
   attrs_.erase(std::find(attrs_.begin(), attrs_.end(), a));
}

}  // namespace Zel
