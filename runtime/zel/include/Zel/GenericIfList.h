// Zel::GenericIf::List: an ordered list of generic interfaces, the argument list of generic
// operations that build or add an object from several values (a collection member made from its
// key, an instance made from its constructor arguments).
//
// The rule: a list holds its elements counted and may hold nulls, which the operations that
// take it refuse with a type error naming the argument that is missing.
#pragma once

#include <Zel/GenericIf.h>

#include <initializer_list>
#include <vector>

namespace Zel {

class GenericIf::List : public GenericIf {
public:
   // The descriptor of lists, short name "List", registered as "Zel::GenericIf::List_".
   static ZelType* _fwkType();

   static Ptr<List> listIs(std::initializer_list<Ptr<GenericIf>> elements = {},
                           bool isConst = false);

   std::size_t size() const { return elements_.size(); }
   // Null beyond the end.
   GenericIf* element(std::size_t i) const {
      return i < elements_.size() ? elements_[i].ptr() : nullptr;
   }
   void elementAppend(Ptr<GenericIf> const& e) { elements_.push_back(e); }

   ZelType* type() const override;
   void* valuePtr(ZelType const* t) const override;
   // "[a, b]", each element in its own text form, a null one as "null".
   String8 strRep() const override;
   Ptr<GenericIf> clone() const override;

protected:
   explicit List(bool isConst) : GenericIf(isConst) {}
   ~List() override;

private:
   std::vector<Ptr<GenericIf>> elements_;
};

// `value` as an argument list: a type error naming "Zel::GenericIf::List_" when it is null or
// not a list, naming "List" when a list's typed access refuses.
GenericIf::List const& genericArgumentList(GenericIf const* value);

}  // namespace Zel
