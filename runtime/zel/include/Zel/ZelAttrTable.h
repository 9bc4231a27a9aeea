// Zel::ZelAttrTable: the attributes of one type, for look-up by name and by id, in the order
// they were first defined.
//
// Every descriptor has one (ZelType::attrTable()); it holds the type's own attributes and the
// copies it took over from its base. A name is defined once: defining it again replaces the
// attribute but keeps its place, so a derived type that redefines an inherited attribute lists
// it where its base does.
//
// The rule: within a table an id names one attribute. Entering an attribute whose id another
// name holds is refused with a RangeException and leaves the table as it was.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>
#include <Zel/ZelAttr.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Zel {

class ZelAttrTable : public PtrInterface {
public:
   using IteratorConst = std::vector<Ptr<ZelAttr>>::const_iterator;

   // The owner outlives its table, which it holds.
   explicit ZelAttrTable(ZelType* owner);

   ZelType* owner() const { return owner_; }

   // Null when absent.
   Ptr<ZelAttr> attr(Name const& name) const;
   Ptr<ZelAttr> attrById(AttributeId id) const;

   // Makes an attribute of the owner named `name` with value (or member) type `memberType`,
   // enters it and returns it. `keyAttr` is the key attribute of a collection as found in this
   // table, `other` a companion attribute; both may be null.
   Ptr<ZelAttr> attrIs(Name name, Ptr<ZelType> const& memberType, ZelAttr* keyAttr, ZelAttr* other,
                       ZelAttr::AttrFlags const& flags, AttributeId id);
   // Enters an attribute made elsewhere; it must be owned by this table's owner.
   void attrIs(Ptr<ZelAttr> const& attr);
   // Removing an absent name does nothing.
   void attrDel(Name const& name);

   std::size_t size() const { return attrs_.size(); }
   IteratorConst begin() const { return attrs_.begin(); }
   IteratorConst end() const { return attrs_.end(); }

protected:
   ~ZelAttrTable() override;

private:
   ZelType* owner_;
   std::vector<Ptr<ZelAttr>> attrs_;
   std::unordered_map<std::string, ZelAttr*> byName_;
   std::unordered_map<AttributeId, ZelAttr*> byId_;
};

}  // namespace Zel
