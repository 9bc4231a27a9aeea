// The attribute side of the generic interfaces of Status, FdbStatus and IntfStatus: the key of a
// child status, and the two child collections of the root with their iteration. Every other id
// goes to GeneralStatus's generic interface.
#include <Hostwatch/GenericIf.h>
#include <Zel/GenericIfList.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

#include "introspection/GenericValues.h"

namespace Hostwatch {

namespace {

using Op = Zel::GenericIf::AttributeOp;
using Zel::Ptr;

// A child status type: its key attribute's name and how to read the key.
template <class Child>
struct ChildKey;

// The primary template is only declared, so using KeyedStatusGenericIf with a type that has no
// ChildKey fails at compile time. The name must match the key's row in the attribute table, as
// errors are reported under it.
template <>
struct ChildKey<FdbStatus> {
   static constexpr char const* name = "fid";
   static Bridging::Fid of(FdbStatus const& c) { return c.fid(); }
};

template <>
struct ChildKey<IntfStatus> {
   static constexpr char const* name = "intfId";
   static Linkos::IntfId of(IntfStatus const& c) { return c.intfId(); }
};

// One child collection of Status, with the operations the generic interface needs of it.
template <class Child>
struct Collection;

// Maps one set of operation names onto the intfStatus members of Status, so that collectionOp and
// the iterator methods are written once. Both specialisations must offer the same names and
// signatures.
template <>
struct Collection<IntfStatus> {
   using Key = Linkos::IntfId;
   using Iterator = Status::IntfStatusIterator;
   static constexpr char const* name = "intfStatus";
   static constexpr char const* keyName = "intfId";
   // Must not create a child: opContains takes a null result to mean that the key is absent.
   // Creation belongs to is().
   static Ptr<IntfStatus> find(Status const& s, Key k) { return s.intfStatus(k); }
   static Ptr<IntfStatus> is(Status& s, Key k) { return s.intfStatusIs(k); }
   static Ptr<IntfStatus> del(Status& s, Key k) { return s.intfStatusDel(k); }
   static Zel::U32 size(Status const& s) { return s.intfStatusSize(); }
   static Zel::U32 modCount(Status const& s) { return s.intfStatusModCount(); }
   static Iterator first(Status& s) { return s.intfStatusIterator(); }
   static Iterator from(Status& s, Key k) { return s.intfStatusIterator(k); }
};

// Same shape as the IntfStatus specialisation, with Fid as the key. A third collection needs a
// specialisation like this, a branch in withCollection and a row in statusCollections.
template <>
struct Collection<FdbStatus> {
   using Key = Bridging::Fid;
   using Iterator = Status::FdbStatusIterator;
   static constexpr char const* name = "fdbStatus";
   static constexpr char const* keyName = "fid";
   static Ptr<FdbStatus> find(Status const& s, Key k) { return s.fdbStatus(k); }
   static Ptr<FdbStatus> is(Status& s, Key k) { return s.fdbStatusIs(k); }
   static Ptr<FdbStatus> del(Status& s, Key k) { return s.fdbStatusDel(k); }
   static Zel::U32 size(Status const& s) { return s.fdbStatusSize(); }
   static Zel::U32 modCount(Status const& s) { return s.fdbStatusModCount(); }
   static Iterator first(Status& s) { return s.fdbStatusIterator(); }
   static Iterator from(Status& s, Key k) { return s.fdbStatusIterator(k); }
};

template <class C>
Ptr<Zel::GenericIf> memberIf(Zel::PtrInterface* member, bool isConst) {
   // A missing child becomes a null result, not an interface around a null pointer. An interface
   // to an existing child takes over the constness of the one it was reached through.
   return member ? Zel::ZelType::genericIf(member, isConst) : nullptr;
}

// Carries out one operation on a whole collection. Modifying operations have already been refused
// for a const interface by Status::GenericIf_::attributeOp, so there is no second check here.
template <class Child>
Ptr<Zel::GenericIf> collectionOp(Status& s, Op const& op, Zel::GenericIf const* index,
                                 Zel::GenericIf const* value, bool isConst) {
   using C = Collection<Child>;
   // Converts the index only when called. opCount and opModificationCount don't call it and so
   // work without an index; read, contains and delete convert it once each.
   auto key = [index] { return takeValue<typename C::Key>(index, C::keyName); };
   switch (op.op()) {
      case Op::opRead:
         // The temporary Ptr returned by find lives until the end of the return expression, so the
         // child is held while its interface is made.
         return memberIf<C>(C::find(s, key()).ptr(), isConst);
      case Op::opCount:
         return wrapValue(C::size(s), isConst);
      case Op::opModificationCount:
         return wrapValue(C::modCount(s), isConst);
      case Op::opContains:
         return wrapValue(C::find(s, key()) != nullptr, isConst);
      // Writing to a collection means creating a child, so the key arrives as the constructor
      // argument in value and not as an index. For fdbStatus, an argument list holding just Fid 7
      // leads to fdbStatusIs(7), and the result is an interface to that child.
      case Op::opWrite: {
         if (index) Zel::throwBadIndexAttrException(C::name);
         Zel::GenericIf::List const& args = Zel::genericArgumentList(value);
         if (!args.element(0)) Zel::throwTypeException(C::keyName);
         typename C::Key const k = takeValue<typename C::Key>(args.element(0), C::keyName);
         // Tested before is() runs, so a list with two arguments is refused without creating a
         // child.
         if (args.size() > 1) Zel::throwUnknownArgException(C::name);
         return memberIf<C>(C::is(s, k).ptr(), isConst);
      }
      case Op::opDelete:
         // The result is an interface to the child that was removed, or null if del returned none.
         return memberIf<C>(C::del(s, key()).ptr(), isConst);
      default:
         Zel::throwOpNotSupportedException(C::name, op.op(), false);
   }
}

// The typed iterator of a generic iterator over one of the two collections.
template <class Child>
typename Collection<Child>::Iterator& childIterator(Zel::GenericIf::AttributeIterator const& it) {
   // typedIterator() is an untyped pointer, so the cast holds only if Child matches the iterator's
   // attribute id. Callers guarantee this by going through withCollection with it.attrId(), the
   // same id that chose the type at creation.
   return *static_cast<typename Collection<Child>::Iterator*>(it.typedIterator());
}

// Calls `f` with the child type of collection `id`; false for any other id.
template <class F>
bool withCollection(Zel::AttributeId id, F const& f) {
   // The null pointer is only a type tag: the generic lambda takes Child from its static type and
   // must never dereference it. For fdbStatusAttrId the lambda is instantiated with FdbStatus*,
   // which selects Collection<FdbStatus>.
   if (id == Status::intfStatusAttrId) {
      f(static_cast<IntfStatus*>(nullptr));
      return true;
   }
   if (id == Status::fdbStatusAttrId) {
      f(static_cast<FdbStatus*>(nullptr));
      return true;
   }
   return false;
}

}  // namespace

template <class Child>
void* KeyedStatusGenericIf<Child>::valuePtr(Zel::ZelType const* t) const {
   // The cast to Child* comes before the conversion to void*, so the caller can cast the result
   // back to exactly the type it asked for. Comparing descriptor pointers is enough because each
   // type has a single descriptor.
   if (t == Child::_fwkType()) return static_cast<Child*>(&status());
   return GeneralStatus::GenericIf_::valuePtr(t);
}

template <class Child>
Zel::AttributeId KeyedStatusGenericIf<Child>::attributeId(Zel::String8 const& name) const {
   if (Ptr<Zel::ZelAttr> a = Child::_fwkType()->attrTable()->attr(name)) return a->id();
   return GeneralStatus::GenericIf_::attributeId(name);
}

template <class Child>
Ptr<Zel::GenericIf> KeyedStatusGenericIf<Child>::attributeOp(AttributeOp const& op,
                                                             Ptr<Zel::GenericIf const> const& index,
                                                             Ptr<Zel::GenericIf> const& value) {
   // Stands before the dispatch so that the refusal covers inherited attributes as well. Writing
   // the key through a const interface therefore reports constness, and through a mutable one an
   // unsupported operation.
   if (Op::isModifying(op.op()) && isConst()) Zel::throwConstException(Zel::constRefusal);
   // 386 is the id of the key in both child tables, which lets one template serve both types.
   if (op.attrId() != 386) return GeneralStatus::GenericIf_::attributeOp(op, index, value);
   auto& child = static_cast<Child&>(status());
   if (index) Zel::throwBadIndexAttrException(ChildKey<Child>::name);
   // The key is fixed when the child is constructed and can only be read here.
   if (op.op() != Op::opRead) {
      Zel::throwOpNotSupportedException(ChildKey<Child>::name, op.op(), false);
   }
   return wrapValue(ChildKey<Child>::of(child), isConst());
}

// The member definitions are in this source file, so the two versions in use have to be
// instantiated explicitly.
template class KeyedStatusGenericIf<FdbStatus>;
template class KeyedStatusGenericIf<IntfStatus>;

FdbStatus::GenericIf_::GenericIf_(FdbStatus* entity, bool isConst)
    : KeyedStatusGenericIf(entity, isConst) {
   zelAdapterMake<GenericIf_Adapter_>(this);
}

FdbStatus::GenericIf_::~GenericIf_() = default;

Ptr<Zel::GenericIf> FdbStatus::GenericIf_::clone() const {
   // Goes through the type descriptor, so the copy refers to the same entity and keeps the
   // constness of this interface.
   return validGenericIf(FdbStatus::_fwkType()->genericIf_(entity(), isConst()));
}

IntfStatus::GenericIf_::GenericIf_(IntfStatus* entity, bool isConst)
    : KeyedStatusGenericIf(entity, isConst) {
   zelAdapterMake<GenericIf_Adapter_>(this);
}

IntfStatus::GenericIf_::~GenericIf_() = default;

Ptr<Zel::GenericIf> IntfStatus::GenericIf_::clone() const {
   return validGenericIf(IntfStatus::_fwkType()->genericIf_(entity(), isConst()));
}

// NoAdapter stops the base constructor from making an adapter of its own; the body then makes the
// one that belongs to this class.
Status::GenericIf_::GenericIf_(Status* entity, bool isConst)
    : GeneralStatus::GenericIf_(entity, isConst, NoAdapter()) {
   zelAdapterMake<GenericIf_Adapter_>(this);
}

Status::GenericIf_::~GenericIf_() = default;

void* Status::GenericIf_::valuePtr(Zel::ZelType const* t) const {
   if (t == Status::_fwkType()) return static_cast<Status*>(&status());
   return GeneralStatus::GenericIf_::valuePtr(t);
}

Zel::AttributeId Status::GenericIf_::attributeId(Zel::String8 const& name) const {
   if (Ptr<Zel::ZelAttr> a = Status::_fwkType()->attrTable()->attr(name)) return a->id();
   return GeneralStatus::GenericIf_::attributeId(name);
}

Ptr<Zel::GenericIf> Status::GenericIf_::attributeOp(AttributeOp const& op,
                                                    Ptr<Zel::GenericIf const> const& index,
                                                    Ptr<Zel::GenericIf> const& value) {
   if (Op::isModifying(op.op()) && isConst()) Zel::throwConstException(Zel::constRefusal);
   Ptr<Zel::GenericIf> result;
   // Handled and result are kept apart because null is a valid answer, for example when reading a
   // child that does not exist. Testing result alone would send such a read on to GeneralStatus.
   bool const handled = withCollection(op.attrId(), [&](auto* tag) {
      using Child = std::remove_pointer_t<decltype(tag)>;
      result = collectionOp<Child>(static_cast<Status&>(status()), op, index.ptr(), value.ptr(),
                                   isConst());
   });
   return handled ? result : GeneralStatus::GenericIf_::attributeOp(op, index, value);
}

Ptr<Zel::GenericIf> Status::GenericIf_::clone() const {
   return validGenericIf(Status::_fwkType()->genericIf_(entity(), isConst()));
}

Zel::GenericIf::AttributeIterator Status::GenericIf_::attributeIteratorConst(
    Zel::AttributeId id) const {
   void* typed = nullptr;
   if (!withCollection(id, [&](auto* tag) {
          using C = Collection<std::remove_pointer_t<decltype(tag)>>;
          // The typed iterator is allocated here and released by attributeIterator_iterDel, which
          // must delete it as the same type.
          typed = new typename C::Iterator(C::first(static_cast<Status&>(status())));
       })) {
      return GeneralStatus::GenericIf_::attributeIteratorConst(id);
   }
   return AttributeIterator(Ptr<Zel::GenericIf const>(this), id, typed);
}

Zel::GenericIf::AttributeIterator Status::GenericIf_::attributeIteratorKeyConst(
    Zel::AttributeId id, Ptr<Zel::GenericIf const> const& key) const {
   void* typed = nullptr;
   if (!withCollection(id, [&](auto* tag) {
          using C = Collection<std::remove_pointer_t<decltype(tag)>>;
          Status& s = static_cast<Status&>(status());
          // The key is converted before the allocation, so a key that is refused throws with
          // nothing to release.
          typename C::Key const k = takeValue<typename C::Key>(key.ptr(), C::keyName);
          typed = new typename C::Iterator(C::from(s, k));
       })) {
      return GeneralStatus::GenericIf_::attributeIteratorKeyConst(id, key);
   }
   return AttributeIterator(Ptr<Zel::GenericIf const>(this), id, typed);
}

Ptr<Zel::GenericIf> Status::GenericIf_::attributeIterator_iterObj(AttributeIterator const& it) {
   Ptr<Zel::GenericIf> obj;
   if (!withCollection(it.attrId(), [&](auto* tag) {
          auto const& i = childIterator<std::remove_pointer_t<decltype(tag)>>(it);
          // At the end of the collection the object stays null. The same holds for
          // attributeIterator_iterKey.
          if (!i.done()) obj = Zel::ZelType::genericIf(i.member(), isConst());
       })) {
      return GeneralStatus::GenericIf_::attributeIterator_iterObj(it);
   }
   return obj;
}

void Status::GenericIf_::attributeIterator_iterInc(AttributeIterator& it) const {
   if (!withCollection(it.attrId(), [&](auto* tag) {
          ++childIterator<std::remove_pointer_t<decltype(tag)>>(it);
       })) {
      GeneralStatus::GenericIf_::attributeIterator_iterInc(it);
   }
}

Ptr<Zel::GenericIf> Status::GenericIf_::attributeIterator_iterKey(
    AttributeIterator const& it) const {
   Ptr<Zel::GenericIf> key;
   if (!withCollection(it.attrId(), [&](auto* tag) {
          auto const& i = childIterator<std::remove_pointer_t<decltype(tag)>>(it);
          // Wrapped as const even on a mutable interface, since a key is not changed through an
          // iterator.
          if (!i.done()) key = wrapValue(i.key(), true);
       })) {
      return GeneralStatus::GenericIf_::attributeIterator_iterKey(it);
   }
   return key;
}

void* Status::GenericIf_::attributeIterator_iterClone(AttributeIterator const& it) const {
   void* copy = nullptr;
   if (!withCollection(it.attrId(), [&](auto* tag) {
          using Child = std::remove_pointer_t<decltype(tag)>;
          // Gives the copy a heap iterator of its own. Sharing the pointer would advance both
          // iterators together and delete it twice.
          copy = new typename Collection<Child>::Iterator(childIterator<Child>(it));
       })) {
      return GeneralStatus::GenericIf_::attributeIterator_iterClone(it);
   }
   return copy;
}

bool Status::GenericIf_::attributeIterator_nonNull(AttributeIterator const& it) const {
   bool on = false;
   if (!withCollection(it.attrId(), [&](auto* tag) {
          on = !childIterator<std::remove_pointer_t<decltype(tag)>>(it).done();
       })) {
      return GeneralStatus::GenericIf_::attributeIterator_nonNull(it);
   }
   return on;
}

void Status::GenericIf_::attributeIterator_iterDel(AttributeIterator& it) const {
   if (!withCollection(it.attrId(), [&](auto* tag) {
          // Deletes through the typed reference so that the iterator's destructor runs; a void
          // pointer would not allow that.
          delete &childIterator<std::remove_pointer_t<decltype(tag)>>(it);
       })) {
      GeneralStatus::GenericIf_::attributeIterator_iterDel(it);
   }
}

}  // namespace Hostwatch
