/*
 * Gives a sequence of generic interfaces, null elements included, a descriptor of its own, so that
 * it can travel as one argument and be unpacked by genericArgumentList().
 */
#include <Zel/Builtin.h>
#include <Zel/GenericIfList.h>
#include <Zel/ZelType.h>

namespace Zel {

ZelType* GenericIf::List::_fwkType() {
   static ZelType* t = newValueType("List", "Zel::GenericIf::List_", sizeof(List));
   return t;
}

Ptr<GenericIf::List> GenericIf::List::listIs(std::initializer_list<Ptr<GenericIf>> elements,
                                             bool isConst) {
   Ptr<List> l(new List(isConst));
   l->elements_.assign(elements.begin(), elements.end());
   return l;
}

GenericIf::List::~List() = default;

ZelType* GenericIf::List::type() const { return _fwkType(); }

void* GenericIf::List::valuePtr(ZelType const* t) const {
   if (t == _fwkType()) return const_cast<List*>(this);
   throwTypeException("List");
}

// An interface printing as x followed by a null element gives "[x, null]", and an empty list gives
// "[]".
String8 GenericIf::List::strRep() const {
   String8 s("[");
   for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (i) s += ", ";
      s += elements_[i] ? elements_[i]->strRep() : String8("null");
   }
   return s += "]";
}

// The new list has its own sequence but shares the elements with this one.
Ptr<GenericIf> GenericIf::List::clone() const {
   Ptr<List> l(new List(isConst()));
   l->elements_ = elements_;
   return l;
}

GenericIf::List const& genericArgumentList(GenericIf const* value) {
   // Descriptors are compared by address, which works because _fwkType() builds one and keeps it.
   if (!value || value->type() != GenericIf::List::_fwkType()) {
      throwTypeException("Zel::GenericIf::List_");
   }
   auto const* list =
       static_cast<GenericIf::List const*>(value->valuePtr(GenericIf::List::_fwkType()));
   if (!list) throwTypeException("List");
   return *list;
}

}  // namespace Zel
