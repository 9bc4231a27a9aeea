// The description of namespace "Hostwatch" to the runtime's introspection reactor, which also
// defines every attribute of the five types. The rows below are the attribute table of the
// library: ids, names, types, the two flag words (opaque to us, passed on unchanged) and the
// introspection flags.
#include "introspection/TypeDescriptors.h"

#include <Hostwatch/Introspection.h>
#include <Zel/Builtin.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

#include <vector>

namespace Hostwatch {

namespace {

using Zel::Ptr;
using Zel::ZelType;

// One row of an attribute table. describeType turns each row into one defNoninstantiatingAttr
// call, so a field added here reaches the reactor only if that call passes it on.
struct AttrRow {
   char const* name;
   Zel::AttributeId id;
   // Type getters are stored as function pointers and called only in describeType. Building the
   // tables therefore creates no descriptor; a direct MacEvent::_fwkType() in an initialiser would
   // start describeNamespace while the tables are still being built.
   ZelType* (*type)();
   // Null for an attribute without a key. Of the rows written out here, only macEventLog has one,
   // a u32.
   ZelType* (*keyType)();
   Zel::U32 word0;
   Zel::U32 word1;
   Zel::U32 introspection;
};

// These wrappers give each getter the same plain signature, whether the descriptor comes from a
// Builtin template, a static member or a free function, so that all of them fit the pointer fields
// of the tables.
ZelType* u32() { return Zel::Builtin<unsigned int>::_fwkType(); }
ZelType* u64() { return Zel::Builtin<unsigned long long>::_fwkType(); }
ZelType* boolean() { return Zel::Builtin<bool>::_fwkType(); }
ZelType* seconds() { return Zel::Builtin<double>::_fwkType(); }
ZelType* fid() { return Bridging::Fid::_fwkType(); }
ZelType* entryType() { return Bridging::_fwkType_EntryType(); }
ZelType* ethAddr() { return Linkos::EthAddr::_fwkType(); }
ZelType* intfId() { return Linkos::IntfId::_fwkType(); }
ZelType* macEvent() { return MacEvent::_fwkType(); }

constexpr Zel::U32 valueFlags0 = 0x0022010f, valueFlags1 = 0x00000400;
constexpr Zel::U32 storedFlags0 = 0x00222143, storedFlags1 = 0x01000400;
constexpr Zel::U32 independent = 0x02, function = 0x08;

// Shared by the four entity tables, which each list it as a row of their own. It has to be defined
// above them because they copy it while they are initialised.
AttrRow const hasAttrLogInterfaceRow = {
    "zelHasAttrLogInterface", 154, boolean, nullptr, 0x00022001, 0x00000400, function};

std::vector<AttrRow> const macEventRows = {
    {"time", 2, seconds, nullptr, valueFlags0, valueFlags1, independent},
    {"fid", 3, fid, nullptr, valueFlags0, valueFlags1, independent},
    {"address", 4, ethAddr, nullptr, valueFlags0, valueFlags1, independent},
    {"intf", 5, intfId, nullptr, valueFlags0, valueFlags1, independent},
    {"oldIntf", 6, intfId, nullptr, valueFlags0, valueFlags1, independent},
    {"etype", 7, entryType, nullptr, valueFlags0, valueFlags1, independent},
    {"oldEtype", 8, entryType, nullptr, valueFlags0, valueFlags1, independent},
};

// HOSTWATCH_ROW pastes the width of a counter onto HOSTWATCH_TYPE_ to pick the getter: width U64
// gives HOSTWATCH_TYPE_U64, which expands to u64. A new width needs a matching macro here.
#define HOSTWATCH_TYPE_U32 u32
#define HOSTWATCH_TYPE_U64 u64
// The expansion ends with its own comma, which is why the macEventLog row can follow the counter
// list with no separator. Name, inc and bit are accepted because the list supplies them, but they
// don't enter the row.
#define HOSTWATCH_ROW(name, Name, id, width, inc, bit) \
   {#name, id, HOSTWATCH_TYPE_##width, nullptr, storedFlags0, storedFlags1, independent},
std::vector<AttrRow> const generalStatusRows = {
    {"isNondestructing", 6, boolean, nullptr, 0x00002043, 0x01000000, 0x00},
    hasAttrLogInterfaceRow,
    HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_ROW){"macEventLog", 276, macEvent, u32, 0x01a22143,
                                           storedFlags1, independent},
    {"logFirst", 277, u32, nullptr, storedFlags0, storedFlags1, independent},
    {"logLast", 278, u32, nullptr, storedFlags0, storedFlags1, independent},
    {"logMax", 279, u32, nullptr, 0x00220001, 0x40000410, 0x00},
    {"version", 280, u64, nullptr, storedFlags0, storedFlags1, independent},
};
#undef HOSTWATCH_ROW

// The key is listed twice, under its own name with id 386 and as fwkKey with id 0. Both rows must
// name the same type getter.
std::vector<AttrRow> const intfStatusRows = {
    hasAttrLogInterfaceRow,
    {"intfId", 386, intfId, nullptr, 0x00220109, 0x40000400, independent},
    {"fwkKey", 0, intfId, nullptr, 0x00200001, 0x00000400, 0x00},
};

std::vector<AttrRow> const fdbStatusRows = {
    hasAttrLogInterfaceRow,
    {"fid", 386, fid, nullptr, 0x00220109, 0x40000400, independent},
    {"fwkKey", 0, fid, nullptr, 0x00200001, 0x00000400, 0x00},
};

std::vector<AttrRow> const statusRows = {hasAttrLogInterfaceRow};

// A child collection of Status, built as an attribute object of its own.
struct CollectionRow {
   char const* name;
   ZelType* (*memberType)();
   char const* keyAttrName;
   ZelType* (*keyType)();
   char const* keyTypeName;
   Zel::AttributeId id;
};

ZelType* intfStatusMember() { return IntfStatus::_fwkType(); }
ZelType* fdbStatusMember() { return FdbStatus::_fwkType(); }

// Ids count per type: 386 is the intfStatus collection on Status, while on a child status the same
// number is its key attribute. The id alone never identifies an attribute without its owner.
CollectionRow const statusCollections[] = {
    {"intfStatus", intfStatusMember, "intfId", intfId, "Linkos::IntfId", 386},
    {"fdbStatus", fdbStatusMember, "fid", fid, "Bridging::Fid", 387},
};

// Arguments of one describeType call. base may be null only when isValue is true, since the entity
// branch reads the base's attribute queue. rows is borrowed and has to outlive the call.
struct TypeBlock {
   ZelType* type;
   ZelType* base;
   unsigned int size;
   bool isValue;
   std::vector<std::pair<char const*, char const*>> constructorArgs;
   std::vector<AttrRow> const* rows;
};

// Opens the type's scope through handleType and leaves it open. The caller must call
// handleScopeExit afterwards, which lets Status add its collections while its scope is still
// current.
void describeType(Zel::IntrospectionReactor& reactor, TypeBlock const& block) {
   Ptr<ZelType> const type(block.type);
   reactor.handleType(type, Ptr<ZelType const>(block.base));
   type->sizeIs(block.size);
   if (block.isValue) {
      type->isValueIs(true);
   } else {
      type->isEntityIs(true);
   }
   type->hasGenericIfSupportIs(true);
   for (auto const& [name, typeName] : block.constructorArgs) {
      type->constructorArgNameQEnq(name);
      type->constructorArgTypeQEnq(typeName);
   }
   // Inheritance works by copying, so a base has to be described before its derived types.
   // GeneralStatus takes Entity's attributes into its queue first; IntfStatus, FdbStatus and
   // Status then copy that queue and so receive Entity's attributes too.
   if (!block.isValue) {
      // Take over the base's attributes as they stand now (a copy: the walk appends to our
      // own queue, never to the base's).
      std::vector<Ptr<Zel::ZelAttr>> const inherited = block.base->attributeQ();
      for (Ptr<Zel::ZelAttr> const& a : inherited) {
         // Each derived type gets its own attribute object with itself as owner, so the object in
         // the base's queue keeps its owner.
         Ptr<Zel::ZelAttr> copy = a->copyForOwner(type);
         type->attributeQEnq(copy);
         reactor.handleAttr(copy);
         reactor.handleAttrContextExit();
      }
   }
   for (AttrRow const& row : *block.rows) {
      reactor.defNoninstantiatingAttr(type, row.name, Ptr<ZelType>(row.type()),
                                      Ptr<ZelType>(row.keyType ? row.keyType() : nullptr),
                                      Zel::ZelAttr::AttrFlags(row.word0, row.word1),
                                      Zel::ZelAttrIntrospectionFlags(row.introspection), row.id);
   }
}

// Must run after describeType for the owner and before the owner's scope is closed, because the
// attribute is reported into the scope that is current.
void describeCollection(Zel::IntrospectionReactor& reactor, ZelType* owner,
                        CollectionRow const& c) {
   Zel::ZelAttrTable* table = owner->attrTable();
   // Drops an entry already held under this name, so that attrIs below builds the attribute with
   // the flags and id given here.
   table->attrDel(c.name);
   Ptr<Zel::ZelAttr> key = table->attr(c.keyAttrName);
   Ptr<Zel::ZelAttr> attr = table->attrIs(c.name, Ptr<ZelType>(c.memberType()), key.ptr(), nullptr,
                                          Zel::ZelAttr::AttrFlags(0x09a20143, 0x11000400), c.id);
   attr->keyTypeIs(Ptr<ZelType>(c.keyType()));
   attr->keyAttrNameIs(c.keyAttrName);
   attr->keyTypeNameIs(c.keyTypeName);
   attr->indexNameIs(c.keyAttrName);
   attr->keyArgIndexIs(0);
   attr->introspectionFlagsIs(
       Zel::ZelAttrIntrospectionFlags(Zel::ZelAttrIntrospectionFlags::hasInternalIndex_ |
                                      Zel::ZelAttrIntrospectionFlags::isIndependentDomainAttr_));
   // This attribute is made through the table and not through defNoninstantiatingAttr, so queueing
   // it and reporting it to the reactor are done by hand. handleAttr and handleAttrContextExit
   // form a pair.
   owner->attributeQEnq(attr);
   reactor.handleAttr(attr);
   reactor.handleAttrContextExit();
}

// Set once and never cleared, so the namespace is described at most once per process.
bool described = false;

}  // namespace

void describeNamespace() {
   if (described) return;
   Ptr<Zel::IntrospectionReactor> const reactor = Zel::IntrospectionReactor::global();
   // Returns without setting the flag, so a later first use of a descriptor tries again once a
   // handler is active.
   if (!reactor->hasActiveHandler()) return;
   // Has to be set before the _fwkType() calls below. Each of them calls describeNamespace() again
   // while its slot is empty; with the flag set, that nested call returns at once and the
   // descriptor is created. Set later, the calls would recurse without end.
   described = true;

   // The order of these calls is free: creating FdbStatus first asks for GeneralStatus, which asks
   // for Entity, so bases come into being on the way.
   FdbStatus::_fwkType();
   GeneralStatus::_fwkType();
   IntfStatus::_fwkType();
   MacEvent::_fwkType();
   Status::_fwkType();
   Zel::Entity::_fwkType();

   reactor->handleNameSpace("Hostwatch");
   // A value type: the null base is allowed because describeType skips the inheritance step for
   // it.
   describeType(*reactor, {MacEvent::_fwkType(),
                           nullptr,
                           sizeof(MacEvent),
                           true,
                           {{"time", "Zel::Seconds"},
                            {"fid", "Bridging::Fid"},
                            {"address", "Linkos::EthAddr"},
                            {"intf", "Linkos::IntfId"},
                            {"oldIntf", "Linkos::IntfId"},
                            {"etype", "Bridging::EntryType"},
                            {"oldEtype", "Bridging::EntryType"}},
                           &macEventRows});
   reactor->handleScopeExit();
   describeType(*reactor, {GeneralStatus::_fwkType(),
                           Zel::Entity::_fwkType(),
                           sizeof(GeneralStatus),
                           false,
                           {{"name", "Zel::Name"}},
                           &generalStatusRows});
   reactor->handleScopeExit();
   describeType(*reactor, {IntfStatus::_fwkType(),
                           GeneralStatus::_fwkType(),
                           sizeof(IntfStatus),
                           false,
                           {{"intfId", "Linkos::IntfId"}},
                           &intfStatusRows});
   reactor->handleScopeExit();
   describeType(*reactor, {FdbStatus::_fwkType(),
                           GeneralStatus::_fwkType(),
                           sizeof(FdbStatus),
                           false,
                           {{"fid", "Bridging::Fid"}},
                           &fdbStatusRows});
   reactor->handleScopeExit();
   describeType(*reactor, {Status::_fwkType(),
                           GeneralStatus::_fwkType(),
                           sizeof(Status),
                           false,
                           {{"name", "Zel::Name"}},
                           &statusRows});
   // Runs before the scope exit of Status, so both collections are reported as part of that type.
   for (CollectionRow const& c : statusCollections) {
      describeCollection(*reactor, Status::_fwkType(), c);
   }
   // Two exits in a row: the first closes Status, the second the namespace opened by
   // handleNameSpace. Together with the four above, six exits match one namespace and five types.
   reactor->handleScopeExit();
   reactor->handleScopeExit();
   // Comes last because describeCollection deletes and recreates table entries; a look-up made
   // earlier could still refer to an entry that was replaced.
   lookUpAttributeHandlesAgain();
}

}  // namespace Hostwatch
