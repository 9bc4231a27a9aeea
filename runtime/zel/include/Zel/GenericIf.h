// Zel::GenericIf: the generic interface of one object, for tools that know its type only at run
// time.
//
// A generic interface wraps an entity, or a copy of a value, and lets a caller look attributes
// up by name, read and write them by id through attribute operations (AttributeOp: an attribute
// id and an op code), count, search and change collections, iterate over their members, and
// print the object; every value that goes in or out is itself a generic interface. Type
// descriptors make them (ZelType::genericIf_, genericIf, genericIfFromStrep). A generic
// interface of an entity also follows the entity's changes and tells its clients (Client), at
// once or, when its notification is deferred, once per round and collection burst.
//
// The rules: a generic interface is used on the thread that owns what it wraps. A const one
// refuses every modifying operation (op codes 128 to 255) before it looks at anything else.
// Every failure is a GenericIfException (a RangeException) that names the attribute, argument
// or type at fault, and leaves the wrapped object as it was.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace Zel {

class ZelType;
class ZelAttr;

class GenericIf : public PtrInterface::Notifiee {
public:
   class AttributeOp;
   class List;
   class AttributeIterator;
   class Client;

   bool isConst() const { return isConst_; }

   // The type of the wrapped object.
   virtual ZelType* type() const = 0;
   // Typed access: the wrapped object as a `t`. A generic interface that does not hold a `t`
   // raises a type error that names its own type.
   virtual void* valuePtr(ZelType const* t) const;
   // The entity wrapped, or null (a value, or a generic interface of a null entity).
   virtual PtrInterface* wrappedObject() const { return nullptr; }

   // The attribute's name, from the wrapped type's attribute table ("attribute N" if none).
   virtual String8 attributeString(AttributeId id) const;
   // The id of the attribute `name` of the wrapped type; an unknown name raises a
   // GenericIfException of kind unknownAttr.
   virtual AttributeId attributeId(String8 const& name) const;
   // One attribute operation. `index` is the key of a collection member or the operand of an
   // operator, `value` what to write; the result is null when there is nothing to return.
   virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                                      Ptr<GenericIf> const& value);
   // The text form of the wrapped object.
   virtual String8 strRep() const;
   // Another generic interface of the same object (an entity), or of a copy (a value), with
   // the same const flag.
   virtual Ptr<GenericIf> clone() const = 0;

   // Iteration over a collection attribute: on its first member, or on the member with `key`
   // (or, when there is none, the first after it in the collection's order). The runtime's
   // versions refuse every id.
   virtual AttributeIterator attributeIteratorConst(AttributeId id) const;
   virtual AttributeIterator attributeIteratorKeyConst(AttributeId id,
                                                       Ptr<GenericIf const> const& key) const;
   // The per-iterator operations, which AttributeIterator calls: the member (null past the
   // end), its key, advancing (from the saved place when the collection changed), a copy of the
   // typed iterator, whether it stands on a member, and freeing the typed iterator.
   virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIterator const& it);
   Ptr<GenericIf const> attributeIterator_iterObj(AttributeIterator const& it) const;
   virtual void attributeIterator_iterInc(AttributeIterator& it) const;
   virtual Ptr<GenericIf> attributeIterator_iterKey(AttributeIterator const& it) const;
   virtual void* attributeIterator_iterClone(AttributeIterator const& it) const;
   virtual bool attributeIterator_nonNull(AttributeIterator const& it) const;
   virtual void attributeIterator_iterDel(AttributeIterator& it) const;

   // Generic clients: told of every change this generic interface reports. Held counted until
   // clientDel; a client added or removed while clients are being told takes effect for the
   // next change.
   void clientIs(Ptr<Client> const& c);
   void clientDel(Client const* c);
   std::size_t clientCount() const { return clients_.size(); }
   // The generic callbacks: the attribute changed (for a collection: any number of members,
   // look again), or the member at `key` of collection `id` was added, changed or deleted.
   virtual void onAttribute(AttributeId id);
   virtual void onAttribute(AttributeId id, Ptr<GenericIf const> const& key);

protected:
   explicit GenericIf(bool isConst) : isConst_(isConst) {}
   ~GenericIf() override;

   // The attribute table of type(), for the runtime's look-ups.
   Ptr<ZelAttr> attrOf(AttributeId id) const;

private:
   template <class Tell>
   void tellClients(Tell const& tell);

   bool isConst_;
   std::vector<Ptr<Client>> clients_;
};

class GenericIf::AttributeOp {
public:
   // The op codes. Those from 128 to 255 modify the object.
   enum OpId : U32 {
      opRead = 0,
      opCount = 1,
      opModificationCount = 2,
      opContains = 3,
      opWrite = 0x80,
      opDelete = 0x81,
      opEqual = 0x100,
      opNotEqual = 0x101,
      opNot = 0x106,
   };

   constexpr AttributeOp(AttributeId attrId, OpId op) : attrId_(attrId), op_(op) {}
   constexpr AttributeId attrId() const { return attrId_; }
   constexpr OpId op() const { return op_; }
   static constexpr bool isModifying(OpId op) { return op >= 128 && op <= 255; }
   // "read", "write", ...; "op 0x42" for a code without a name.
   static String8 opName(OpId op);

private:
   AttributeId attrId_;
   OpId op_;
};

// A client of generic interfaces: a tool's receiver of their generic callbacks. Each callback
// names the generic interface that reports.
class GenericIf::Client : public PtrInterface {
public:
   virtual void onAttribute(GenericIf& gi, AttributeId id) {
      (void)gi;
      (void)id;
   }
   virtual void onAttribute(GenericIf& gi, AttributeId id, GenericIf const& key) {
      (void)gi;
      (void)id;
      (void)key;
   }

protected:
   Client() = default;
   ~Client() override;
};

// A visit of one collection attribute through a generic interface, which it holds. Moves; a
// copy is a clone standing on the same member.
class GenericIf::AttributeIterator {
public:
   AttributeIterator() = default;
   // Takes over `typed`, the wrapped type's own iterator, which `gi` frees.
   AttributeIterator(Ptr<GenericIf const> gi, AttributeId id, void* typed)
       : gi_(std::move(gi)), id_(id), typed_(typed) {}
   AttributeIterator(AttributeIterator&& o) noexcept
       : gi_(std::move(o.gi_)), id_(o.id_), typed_(std::exchange(o.typed_, nullptr)) {}
   AttributeIterator& operator=(AttributeIterator&& o) noexcept;
   AttributeIterator(AttributeIterator const& o);
   AttributeIterator& operator=(AttributeIterator const& o);
   ~AttributeIterator();

   GenericIf const* genericIf() const { return gi_.ptr(); }
   AttributeId attrId() const { return id_; }
   void* typedIterator() const { return typed_; }

   // Whether it stands on a member.
   explicit operator bool() const { return gi_ && gi_->attributeIterator_nonNull(*this); }
   // The member (null past the end) and its key.
   Ptr<GenericIf> obj() const;
   Ptr<GenericIf> key() const;
   AttributeIterator& operator++();

private:
   Ptr<GenericIf const> gi_;
   AttributeId id_ = 0;
   void* typed_ = nullptr;
};

// What went wrong in a generic operation, and the name it concerns.
class GenericIfException : public RangeException {
public:
   enum Kind {
      type,            // a missing value, or one of another type; names what was wanted or held
      constant,        // a modifying operation on a const generic interface
      badIndex,        // an index given to an attribute that takes none; names the attribute
      opNotSupported,  // names the attribute; op() is the operation
      unknownArg,      // an argument beyond the last; names the collection or type
      unknownAttr,     // no attribute of that name or id; names it
      nullEntity,      // the generic interface wraps no entity; names the type
   };

   GenericIfException(Kind kind, String8 name, String8 message,
                      GenericIf::AttributeOp::OpId op = GenericIf::AttributeOp::opRead);

   Kind kind() const { return kind_; }
   String8 const& name() const { return name_; }
   GenericIf::AttributeOp::OpId op() const { return op_; }

private:
   Kind kind_;
   String8 name_;
   GenericIf::AttributeOp::OpId op_;
};

// The raisers of the generic operations. `name` is the attribute, argument or type concerned.
[[noreturn]] void throwTypeException(char const* name);
[[noreturn]] void throwConstException(char const* what);
[[noreturn]] void throwBadIndexAttrException(char const* attr);
// `unknownAttr`: the attribute itself is unknown, rather than the operation on it.
[[noreturn]] void throwOpNotSupportedException(char const* attr, GenericIf::AttributeOp::OpId op,
                                               bool unknownAttr);
[[noreturn]] void throwUnknownArgException(char const* name);
[[noreturn]] void throwNullEntityException(char const* typeName);

// The text that every const refusal carries.
inline constexpr char constRefusal[] = "attempting to modify a const instance";

// Typed access for callers: the value behind `gi` as a T, whose descriptor is `t`; a null `gi`
// raises the type error naming `what`.
template <class T>
T const& genericValue(GenericIf const* gi, ZelType const* t, char const* what) {
   if (!gi) throwTypeException(what);
   return *static_cast<T const*>(gi->valuePtr(t));
}

}  // namespace Zel
