// MacEvent::GenericIf_: the seven fields of its own copy of an event, read and written by id,
// and the operators ==, != and ! on id 0.
#include <Hostwatch/GenericIf.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

#include "introspection/GenericValues.h"

#include <type_traits>
#include <utility>

namespace Hostwatch {

namespace {

using Op = Zel::GenericIf::AttributeOp;
using Zel::Ptr;

// X(name, id): the fields, in id order.
#define HOSTWATCH_MACEVENT_FIELDS(X) \
   X(time, 2)                        \
   X(fid, 3)                         \
   X(address, 4)                     \
   X(intf, 5)                        \
   X(oldIntf, 6)                     \
   X(etype, 7)                       \
   X(oldEtype, 8)

// One row serves one field: read wraps the field's current value with the given constness, and
// write unwraps a typed value and passes it to the field's setter. The name is also the label used
// in errors.
struct FieldRow {
   char const* name;
   Ptr<Zel::GenericIf> (*read)(MacEvent const&, bool isConst);
   void (*write)(MacEvent&, Zel::GenericIf const* value);
};

// Gives the row for ids 2 to 8 and null for the rest; id 5, for example, gives the row that reads
// intf() and writes through intfIs(). The rows are static, so the pointer stays good after the
// return.
FieldRow const* fieldRow(Zel::AttributeId id) {
   switch (id) {
// Each case has a block of its own, so that every expansion can define a row of the same name. T
// is the getter's type without const and reference, so write takes the same type that read wraps.
#define HOSTWATCH_FIELD_ROW(name, id)                                                  \
   case id: {                                                                          \
      static constexpr FieldRow row{                                                   \
          #name, [](MacEvent const& e, bool c) { return wrapValue(e.name(), c); },     \
          [](MacEvent& e, Zel::GenericIf const* v) {                                   \
             using T = std::remove_cvref_t<decltype(std::declval<MacEvent>().name())>; \
             e.name##Is(takeValue<T>(v, #name));                                       \
          }};                                                                          \
      return &row;                                                                     \
   }
      HOSTWATCH_MACEVENT_FIELDS(HOSTWATCH_FIELD_ROW)
#undef HOSTWATCH_FIELD_ROW
      default:
         return nullptr;
   }
}

}  // namespace

MacEvent::GenericIf_::~GenericIf_() = default;

void* MacEvent::GenericIf_::valuePtr(Zel::ZelType const* t) const {
   // The pointer leads into value_ itself, so it must not outlive this interface.
   if (t == MacEvent::_fwkType()) return const_cast<MacEvent*>(&value_);
   Zel::throwTypeException("MacEvent");
}

Zel::AttributeId MacEvent::GenericIf_::attributeId(Zel::String8 const& name) const {
   if (Ptr<Zel::ZelAttr> a = MacEvent::_fwkType()->attrTable()->attr(name)) return a->id();
   return Zel::GenericIf::attributeId(name);
}

Ptr<Zel::GenericIf> MacEvent::GenericIf_::attributeOp(AttributeOp const& op,
                                                      Ptr<Zel::GenericIf const> const& index,
                                                      Ptr<Zel::GenericIf> const& value) {
   // This comes before the id is looked at, so a const interface refuses a modifying operation
   // even on an unknown id.
   if (Op::isModifying(op.op()) && isConst()) Zel::throwConstException(Zel::constRefusal);
   // Id 0 is the event as a whole. The right-hand operand of == and != arrives in index, not in
   // value.
   if (op.attrId() == 0) {
      switch (op.op()) {
         case Op::opEqual:
            return wrapValue(value_ == takeValue<MacEvent>(index.ptr(), "zelOpArg"), isConst());
         case Op::opNotEqual:
            return wrapValue(value_ != takeValue<MacEvent>(index.ptr(), "zelOpArg"), isConst());
         case Op::opNot:
            return wrapValue(!value_, isConst());
         default:
            return Zel::GenericIf::attributeOp(op, index, value);
      }
   }
   FieldRow const* row = fieldRow(op.attrId());
   if (!row) return Zel::GenericIf::attributeOp(op, index, value);
   // No field is a collection, so an index is refused for every operation, before anything is read
   // or written.
   if (index) Zel::throwBadIndexAttrException(row->name);
   switch (op.op()) {
      case Op::opRead:
         return row->read(value_, isConst());
      case Op::opWrite:
         // The value is unwrapped before the setter is called, so a null or wrongly typed one
         // raises its error with value_ unchanged.
         row->write(value_, value.ptr());
         return nullptr;
      default:
         Zel::throwOpNotSupportedException(row->name, op.op(), false);
   }
}

Ptr<Zel::GenericIf> MacEvent::GenericIf_::clone() const {
   // The clone gets the event as it is now and the same constness.
   return Ptr<Zel::GenericIf>(new GenericIf_(value_, isConst()));
}

}  // namespace Hostwatch
