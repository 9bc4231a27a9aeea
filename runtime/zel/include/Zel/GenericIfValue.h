// Zel::GenericIfValue<T> and Zel::ValueType<T>: the generic interface of a plain value, and the
// descriptor of a value type that makes it.
//
// A value's generic interface holds its own copy of the value, prints it in the value's text
// form, compares it (op codes opEqual and opNotEqual on attribute id 0, the operand as index)
// and hands it out by typed access to its own descriptor only. The descriptor makes one from a
// value in memory (genericIf(void const*, bool); null gives the default value) or from a whole
// text (genericIfFromStrep, with the strict rule of strepToValue). The runtime's builtins and the
// key and field types of the libraries built on it are described this way (newValueTypeOf).
//
// The rule: T is copyable, default-constructible, comparable with ==, printed by valueToStrep(T)
// and read by sequenceToValue (TextValue.h); ValueText<T> adapts the types that differ.
#pragma once

#include <Zel/Builtin.h>
#include <Zel/GenericIf.h>
#include <Zel/TextValue.h>
#include <Zel/TextWhole.h>
#include <Zel/ZelType.h>

#include <optional>

namespace Zel {

template <class T>
struct ValueText {
   static String8 print(T const& v) { return valueToStrep(v); }
   static T parse(String8 const& text) { return strepToValue<T>(text); }
};
// A ValueText may also have parseKnown(text), for look-ups: none when the text reads as a value
// that nothing in the process can hold (genericIfOfKnownFromStrep).

// true and false.
template <>
struct ValueText<bool> {
   static String8 print(bool v) { return v ? "true" : "false"; }
   static bool parse(String8 const& text);
};

// A name is written and read as a quoted string.
template <>
struct ValueText<Name> {
   static String8 print(Name const& v) { return valueToStrep(static_cast<String8 const&>(v)); }
   static Name parse(String8 const& text) { return Name(strepToValue<String8>(text)); }
};

template <class T>
class GenericIfValue : public GenericIf {
public:
   GenericIfValue(ZelType* type, T value, bool isConst)
       : GenericIf(isConst), type_(type), value_(std::move(value)) {}

   T const& value() const { return value_; }

   ZelType* type() const override { return type_; }
   void* valuePtr(ZelType const* t) const override {
      if (t == type_) return const_cast<T*>(&value_);
      throwTypeException(type_->name().c_str());
   }
   String8 strRep() const override { return ValueText<T>::print(value_); }
   Ptr<GenericIf> clone() const override {
      return Ptr<GenericIf>(new GenericIfValue(type_, value_, isConst()));
   }
   Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                              Ptr<GenericIf> const& value) override {
      if (op.attrId() == 0 &&
          (op.op() == AttributeOp::opEqual || op.op() == AttributeOp::opNotEqual)) {
         T const& other = genericValue<T>(index.ptr(), type_, "zelOpArg");
         bool const equal = value_ == other;
         bool const result = op.op() == AttributeOp::opEqual ? equal : !equal;
         return Builtin<bool>::_fwkType()->genericIf(&result, true);
      }
      return GenericIf::attributeOp(op, index, value);
   }

protected:
   ~GenericIfValue() override = default;

private:
   ZelType* type_;
   T value_;
};

template <class T>
class ValueType : public ZelType {
public:
   ValueType(Name name, ZelTypeFlags flags) : ZelType(std::move(name), nullptr, nullptr, flags) {}

   Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
      return Ptr<GenericIf>(new GenericIfValue<T>(
          const_cast<ValueType*>(this), value ? *static_cast<T const*>(value) : T(), isConst));
   }
   Ptr<GenericIf> genericIfFromStrep(String8 const& text, bool isConst) const override {
      T const v = ValueText<T>::parse(text);
      return genericIf(&v, isConst);
   }
   Ptr<GenericIf> genericIfOfKnownFromStrep(String8 const& text, bool isConst) const override {
      if constexpr (requires { ValueText<T>::parseKnown(text); }) {
         std::optional<T> const v = ValueText<T>::parseKnown(text);
         return v ? genericIf(&*v, isConst) : nullptr;
      } else {
         return genericIfFromStrep(text, isConst);
      }
   }
   using ZelType::genericIf;
};

// As newValueType, with a descriptor that makes generic interfaces of T.
template <class T>
ZelType* newValueTypeOf(char const* name, char const* fullName) {
   ZelType::ZelTypeFlags flags;
   flags.bitIs(ZelType::ZelTypeFlags::isValueWord, ZelType::ZelTypeFlags::isValueBit, true);
   auto* t = new ValueType<T>(name, flags);
   zelValueTypeRegister(t, fullName, sizeof(T));
   return t;
}

}  // namespace Zel
