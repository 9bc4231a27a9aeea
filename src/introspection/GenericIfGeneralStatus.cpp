// The attribute side of GeneralStatus::GenericIf_: typed access, look-up by name, the attribute
// operations of ids 258 to 280 and iteration over macEventLog. Every other id goes to the
// runtime's entity level.
#include <Hostwatch/GenericIf.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

#include "introspection/GenericValues.h"

namespace Hostwatch {

namespace {

using Op = Zel::GenericIf::AttributeOp;
using Zel::Ptr;

// One stored scalar attribute: its name, how to read it and how to write it through the
// entity's setter.
struct ScalarRow {
   char const* name;
   // Takes the constness of the calling interface and passes it on to the wrapped value.
   Ptr<Zel::GenericIf> (*read)(GeneralStatus const&, bool isConst);
   // The value is converted before the setter is called, so a value of the wrong type leaves the
   // attribute as it was.
   void (*write)(GeneralStatus&, Zel::GenericIf const* value);
};

// The list macro expands to one case per scalar attribute. Each row is static constexpr, so the
// returned pointer stays valid after the call, and the lambdas capture nothing, which lets them
// convert to plain function pointers. An attribute x is read with x() and written with xIs(). Ids
// outside the list give null.
ScalarRow const* scalarRow(Zel::AttributeId id) {
   switch (id) {
#define HOSTWATCH_SCALAR_ROW(name, Name, id, width, inc, bit)                           \
   case id: {                                                                           \
      static constexpr ScalarRow row{                                                   \
          #name, [](GeneralStatus const& s, bool c) { return wrapValue(s.name(), c); }, \
          [](GeneralStatus& s, Zel::GenericIf const* v) {                               \
             s.name##Is(takeValue<Zel::width>(v, #name));                               \
          }};                                                                           \
      return &row;                                                                      \
   }
      HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SCALAR_ROW)
#undef HOSTWATCH_SCALAR_ROW
      default:
         return nullptr;
   }
}

Zel::U32 logKey(Zel::GenericIf const* index) { return takeValue<Zel::U32>(index, "zel_index"); }

bool logContains(GeneralStatus const& s, Zel::U32 key) {
   GeneralStatus::MacEventLogIteratorConst const it = s.macEventLogIteratorConst(key);
   // The iterator started at a key need not stand on that key, so the key is compared as well. If
   // 6 is asked for and the iterator stands on 9, the answer is false.
   return !it.done() && it.key() == key;
}

Ptr<Zel::GenericIf> macEventLogOp(GeneralStatus& s, Op const& op, Zel::GenericIf const* index,
                                  Zel::GenericIf const* value, bool isConst) {
   switch (op.op()) {
      case Op::opRead:
         return wrapValue(s.macEventLog(logKey(index)), isConst);
      case Op::opCount:
         return wrapValue(s.macEventLogSize(), isConst);
      case Op::opModificationCount:
         return wrapValue(s.macEventLogModCount(), isConst);
      case Op::opContains:
         return wrapValue(logContains(s, logKey(index)), isConst);
      case Op::opWrite: {
         // Key and event are both converted before the log is touched, so a bad index or value
         // leaves it unchanged. Unlike a write to a child collection, the index is needed here and
         // the result is null.
         Zel::U32 const key = logKey(index);
         MacEvent const event = takeValue<MacEvent>(value, "macEventLog");
         s.macEventLogIs(key, event);
         return nullptr;
      }
      case Op::opDelete:
         return wrapValue(s.macEventLogDel(logKey(index)), isConst);
      default:
         Zel::throwOpNotSupportedException("macEventLog", op.op(), false);
   }
}

using LogIterator = GeneralStatus::MacEventLogIterator;

// The cast is valid only for iterators whose attribute id is macEventLogAttrId. The iteration
// methods below check that id before they call this.
LogIterator& logIterator(Zel::GenericIf::AttributeIterator const& it) {
   return *static_cast<LogIterator*>(it.typedIterator());
}

}  // namespace

// For a plain GeneralStatus. Derived interfaces call the NoAdapter constructor instead and make
// their own adapter once their base part exists.
GeneralStatus::GenericIf_::GenericIf_(GeneralStatus* entity, bool isConst)
    : GenericIf_(entity, isConst, NoAdapter()) {
   zelAdapterMake<GenericIf_Adapter_>(this);
}

GeneralStatus::GenericIf_::GenericIf_(GeneralStatus* entity, bool isConst, NoAdapter)
    : Zel::GenericIfEntity(entity, isConst) {}

GeneralStatus::GenericIf_::~GenericIf_() {
   // Tells the adapter that this interface is going away. Derived destructors leave this to the
   // base, so it happens once.
   if (adapterLink_) adapterLink_->zelGenericIfDetach();
}

GeneralStatus& GeneralStatus::GenericIf_::status() const {
   // The downcast holds because the constructors accept only a GeneralStatus or something derived
   // from it.
   return static_cast<GeneralStatus&>(requiredEntity());
}

Zel::ZelType* GeneralStatus::GenericIf_::type() const { return GeneralStatus::_fwkType(); }

void* GeneralStatus::GenericIf_::valuePtr(Zel::ZelType const* t) const {
   GeneralStatus& s = status();
   // Each branch converts to the requested type before the pointer becomes void*. A base part can
   // lie at a different address than the whole object, so returning &s for every type could hand
   // the caller a wrong pointer.
   if (t == GeneralStatus::_fwkType()) return &s;
   if (t == Zel::Entity::_fwkType()) return static_cast<Zel::Entity*>(&s);
   if (t == Zel::ptrInterfaceFwkType()) return static_cast<Zel::PtrInterface*>(&s);
   Zel::throwTypeException(type()->name().c_str());
}

Zel::AttributeId GeneralStatus::GenericIf_::attributeId(Zel::String8 const& name) const {
   // Asks the table of the type reported by type() first, then that of GeneralStatus, then the
   // entity level, so the more specific definition of a name wins.
   if (Ptr<Zel::ZelAttr> a = type()->attrTable()->attr(name)) return a->id();
   if (Ptr<Zel::ZelAttr> a = GeneralStatus::_fwkType()->attrTable()->attr(name)) return a->id();
   return Zel::GenericIfEntity::attributeId(name);
}

Ptr<Zel::GenericIf> GeneralStatus::GenericIf_::attributeOp(AttributeOp const& op,
                                                           Ptr<Zel::GenericIf const> const& index,
                                                           Ptr<Zel::GenericIf> const& value) {
   if (Op::isModifying(op.op()) && isConst()) Zel::throwConstException(Zel::constRefusal);
   Zel::AttributeId const id = op.attrId();
   // The range is inclusive at both ends. Ids 6 and 154, although listed in the attribute table of
   // this type, fall below it and are answered by the entity level.
   if (id < learnedDynamicMacsAttrId || id > versionAttrId) {
      return Zel::GenericIfEntity::attributeOp(op, index, value);
   }
   GeneralStatus& s = status();
   if (id == macEventLogAttrId) {
      return macEventLogOp(s, op, index.ptr(), value.ptr(), isConst());
   }
   // logMax can be read but has no write path here, so it is handled apart from the scalars.
   if (id == logMaxAttrId) {
      if (index) Zel::throwBadIndexAttrException("logMax");
      if (op.op() != Op::opRead) Zel::throwOpNotSupportedException("logMax", op.op(), false);
      return wrapValue(s.logMax(), isConst());
   }
   // The row is used without a null check. Each id from 258 to 280 other than macEventLog and
   // logMax therefore needs an entry in HOSTWATCH_SCALAR_ATTRS; extending the range means
   // extending that list too.
   ScalarRow const* row = scalarRow(id);
   if (index) Zel::throwBadIndexAttrException(row->name);
   switch (op.op()) {
      case Op::opRead:
         return row->read(s, isConst());
      case Op::opWrite:
         row->write(s, value.ptr());
         return nullptr;
      default:
         Zel::throwOpNotSupportedException(row->name, op.op(), false);
   }
}

Ptr<Zel::GenericIf> GeneralStatus::GenericIf_::clone() const {
   return validGenericIf(type()->genericIf_(entity(), isConst()));
}

Zel::GenericIf::AttributeIterator GeneralStatus::GenericIf_::attributeIteratorConst(
    Zel::AttributeId id) const {
   if (id != macEventLogAttrId) return Zel::GenericIfEntity::attributeIteratorConst(id);
   // The new iterator passes to the AttributeIterator, which also receives a Ptr to this
   // interface. Its release goes through attributeIterator_iterDel.
   return AttributeIterator(Ptr<Zel::GenericIf const>(this), id,
                            new LogIterator(status().macEventLogIterator()));
}

Zel::GenericIf::AttributeIterator GeneralStatus::GenericIf_::attributeIteratorKeyConst(
    Zel::AttributeId id, Ptr<Zel::GenericIf const> const& key) const {
   if (id != macEventLogAttrId) return Zel::GenericIfEntity::attributeIteratorKeyConst(id, key);
   GeneralStatus& s = status();
   // Converted before the iterator is allocated, so a bad key throws without leaking.
   Zel::U32 const k = logKey(key.ptr());
   return AttributeIterator(Ptr<Zel::GenericIf const>(this), id,
                            new LogIterator(s.macEventLogIterator(k)));
}

Ptr<Zel::GenericIf> GeneralStatus::GenericIf_::attributeIterator_iterObj(
    AttributeIterator const& it) {
   if (it.attrId() != macEventLogAttrId) {
      return Zel::GenericIfEntity::attributeIterator_iterObj(it);
   }
   LogIterator const& i = logIterator(it);
   // Past the end the result is null, and the value is not read from a finished iterator.
   return i.done() ? nullptr : wrapValue(i.value(), isConst());
}

void GeneralStatus::GenericIf_::attributeIterator_iterInc(AttributeIterator& it) const {
   if (it.attrId() != macEventLogAttrId) return Zel::GenericIfEntity::attributeIterator_iterInc(it);
   ++logIterator(it);
}

Ptr<Zel::GenericIf> GeneralStatus::GenericIf_::attributeIterator_iterKey(
    AttributeIterator const& it) const {
   if (it.attrId() != macEventLogAttrId) {
      return Zel::GenericIfEntity::attributeIterator_iterKey(it);
   }
   LogIterator const& i = logIterator(it);
   return i.done() ? nullptr : wrapValue(i.key(), true);
}

void* GeneralStatus::GenericIf_::attributeIterator_iterClone(AttributeIterator const& it) const {
   if (it.attrId() != macEventLogAttrId) {
      return Zel::GenericIfEntity::attributeIterator_iterClone(it);
   }
   // Copies the position into a separate heap object, so that each AttributeIterator can advance
   // and be deleted on its own.
   return new LogIterator(logIterator(it));
}

bool GeneralStatus::GenericIf_::attributeIterator_nonNull(AttributeIterator const& it) const {
   if (it.attrId() != macEventLogAttrId) {
      return Zel::GenericIfEntity::attributeIterator_nonNull(it);
   }
   return !logIterator(it).done();
}

void GeneralStatus::GenericIf_::attributeIterator_iterDel(AttributeIterator& it) const {
   if (it.attrId() != macEventLogAttrId) return Zel::GenericIfEntity::attributeIterator_iterDel(it);
   // Counterpart of each new LogIterator in this class, for started, keyed and cloned iterators
   // alike. The typed reference makes the right destructor run.
   delete &logIterator(it);
}

}  // namespace Hostwatch
