// The runtime's part of every generic interface: the fallbacks of its operations, its clients,
// and the attribute iterator.
#include <Zel/GenericIf.h>
#include <Zel/PtrSnapshot.h>
#include <Zel/TextString.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

#include <algorithm>

namespace Zel {

GenericIf::~GenericIf() = default;

GenericIf::Client::~Client() = default;

// The fallback throws for every type asked for, so an interface that holds a value must override
// this to hand out a pointer to it.
void* GenericIf::valuePtr(ZelType const*) const { throwTypeException(type()->name().c_str()); }

Ptr<ZelAttr> GenericIf::attrOf(AttributeId id) const { return type()->attrTable()->attrById(id); }

// An id the type has no attribute for does not throw here: id 7 then reads as "attribute 7". The
// way back, attributeId(), does throw for an unknown name.
String8 GenericIf::attributeString(AttributeId id) const {
   if (Ptr<ZelAttr> a = attrOf(id)) return a->name();
   return format("attribute %d", id);
}

AttributeId GenericIf::attributeId(String8 const& name) const {
   if (Ptr<ZelAttr> a = type()->attrTable()->attr(name)) return a->id();
   throw GenericIfException(GenericIfException::unknownAttr, name,
                            type()->fullName() + " has no attribute " + valueToStrep(name));
}

// An override passes on what it does not handle itself, and this end of the chain always throws.
// The const check comes first, so a modifying op on a const interface is refused as such even when
// the attribute is unknown. After that, a known attribute is reported as not supporting the op,
// and an unknown one as missing: for id 7 the message is "no attribute 7".
Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&,
                                      Ptr<GenericIf> const&) {
   if (AttributeOp::isModifying(op.op()) && isConst()) throwConstException(constRefusal);
   if (Ptr<ZelAttr> a = attrOf(op.attrId())) {
      throwOpNotSupportedException(a->name().c_str(), op.op(), false);
   }
   throwOpNotSupportedException(format("attribute %d", op.attrId()).c_str(), op.op(), true);
}

String8 GenericIf::strRep() const { return "<" + type()->fullName() + ">"; }

namespace {

// Reports an attempt to iterate as a read that the attribute does not support, or as an unknown
// attribute if the type has none with this id. It never returns, which is why the iterator
// fallbacks that call it need no return statement.
[[noreturn]] void notACollection(GenericIf const& gi, AttributeId id) {
   if (Ptr<ZelAttr> a = gi.type()->attrTable()->attrById(id)) {
      throwOpNotSupportedException(a->name().c_str(), GenericIf::AttributeOp::opRead, false);
   }
   throwOpNotSupportedException(format("attribute %d", id).c_str(), GenericIf::AttributeOp::opRead,
                                true);
}

}  // namespace

GenericIf::AttributeIterator GenericIf::attributeIteratorConst(AttributeId id) const {
   notACollection(*this, id);
}

GenericIf::AttributeIterator GenericIf::attributeIteratorKeyConst(
    AttributeId id, Ptr<GenericIf const> const&) const {
   notACollection(*this, id);
}

Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIterator const& it) {
   notACollection(*this, it.attrId());
}

// Forwards to the non-const overload, so a class that overrides that one alone serves const
// callers too.
Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIterator const& it) const {
   return const_cast<GenericIf*>(this)->attributeIterator_iterObj(it);
}

void GenericIf::attributeIterator_iterInc(AttributeIterator& it) const {
   notACollection(*this, it.attrId());
}

Ptr<GenericIf> GenericIf::attributeIterator_iterKey(AttributeIterator const& it) const {
   notACollection(*this, it.attrId());
}

// Cloning, testing and deleting have harmless fallbacks where the others throw, because the
// iterator's copy constructor and destructor reach them without the caller having asked for an
// element. A null clone gives a copy without a typed cursor, and the destructor then skips
// attributeIterator_iterDel.
void* GenericIf::attributeIterator_iterClone(AttributeIterator const&) const { return nullptr; }

bool GenericIf::attributeIterator_nonNull(AttributeIterator const&) const { return false; }

void GenericIf::attributeIterator_iterDel(AttributeIterator&) const {}

// Adding a client that is already in the list changes nothing, so each client is told once per
// change however often it was added.
void GenericIf::clientIs(Ptr<Client> const& c) {
   if (!c) throwRangeException("null ValidPtr");
   if (std::find(clients_.begin(), clients_.end(), c) == clients_.end()) clients_.push_back(c);
}

// Matches by address, and a client that is not in the list is ignored. A client removed during a
// running tellClients() is still told of that one change, as the snapshot was taken before.
void GenericIf::clientDel(Client const* c) {
   clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                 [c](Ptr<Client> const& x) { return x.ptr() == c; }),
                  clients_.end());
}

// Clients may come and go, and drop this generic interface, while they are told: the walk holds
// both, and tells those there were when it began.
template <class Tell>
void GenericIf::tellClients(Tell const& tell) {
   Ptr<GenericIf> const self(this);
   PtrSnapshot<Client, 4> snapshot(clients_.size());
   for (Ptr<Client> const& c : clients_) snapshot.push(c.ptr());
   for (std::size_t i = 0; i < snapshot.size(); ++i) {
      tell(*snapshot[i]);
      snapshot.releaseUpTo(i + 1);
   }
}

void GenericIf::onAttribute(AttributeId id) {
   // Without clients there is nothing to hold or copy, so the common case costs one test.
   if (clients_.empty()) return;
   tellClients([&](Client& c) { c.onAttribute(*this, id); });
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const> const& key) {
   if (clients_.empty()) return;
   // The key is passed on by reference and so must not be null; this is checked once there is a
   // client to receive it.
   if (!key) throwTypeException("zel_index");
   tellClients([&](Client& c) { c.onAttribute(*this, id, *key); });
}

String8 GenericIf::AttributeOp::opName(OpId op) {
   switch (op) {
      case opRead:
         return "read";
      case opCount:
         return "count";
      case opModificationCount:
         return "modification count";
      case opContains:
         return "contains";
      case opWrite:
         return "write";
      case opDelete:
         return "delete";
      case opEqual:
         return "==";
      case opNotEqual:
         return "!=";
      case opNot:
         return "!";
   }
   return format("op 0x%x", static_cast<unsigned>(op));
}

GenericIf::AttributeIterator& GenericIf::AttributeIterator::operator=(
    AttributeIterator&& o) noexcept {
   if (this != &o) {
      // The old position moves into a local whose destructor frees the old cursor through the
      // interface that made it. This must happen before gi_ is overwritten, since the new
      // interface may use another cursor type.
      AttributeIterator gone(std::move(*this));
      gi_ = std::move(o.gi_);
      id_ = o.id_;
      typed_ = std::exchange(o.typed_, nullptr);
   }
   return *this;
}

// The cursor is a raw pointer of a type known only to the interface, so the interface has to copy
// it; sharing the pointer would delete it twice. An iterator without an interface copies to one
// without a cursor.
GenericIf::AttributeIterator::AttributeIterator(AttributeIterator const& o)
    : gi_(o.gi_), id_(o.id_), typed_(o.gi_ ? o.gi_->attributeIterator_iterClone(o) : nullptr) {}

GenericIf::AttributeIterator& GenericIf::AttributeIterator::operator=(AttributeIterator const& o) {
   // Copies first and then goes through the move assignment, so if the copy throws, this iterator
   // keeps its old position.
   if (this != &o) *this = AttributeIterator(o);
   return *this;
}

GenericIf::AttributeIterator::~AttributeIterator() {
   if (gi_ && typed_) gi_->attributeIterator_iterDel(*this);
}

// An iterator without an interface gives null here and in key(), and operator++ leaves it as it
// is. The cast is needed because the iterator holds a const interface while the element access is
// non-const.
Ptr<GenericIf> GenericIf::AttributeIterator::obj() const {
   if (!gi_) return nullptr;
   return Ptr<GenericIf>(const_cast<GenericIf*>(gi_.ptr())->attributeIterator_iterObj(*this));
}

Ptr<GenericIf> GenericIf::AttributeIterator::key() const {
   return gi_ ? gi_->attributeIterator_iterKey(*this) : nullptr;
}

GenericIf::AttributeIterator& GenericIf::AttributeIterator::operator++() {
   if (gi_) gi_->attributeIterator_iterInc(*this);
   return *this;
}

GenericIfException::GenericIfException(Kind kind, String8 name, String8 message,
                                       GenericIf::AttributeOp::OpId op)
    : RangeException(std::move(message)), kind_(kind), name_(std::move(name)), op_(op) {}

// Serves both for an absent value and for one of the wrong type, hence the wording: "zel_index"
// gives "type error: zel_index is missing or of another type".
void throwTypeException(char const* name) {
   throw GenericIfException(GenericIfException::type, name,
                            String8("type error: ") + name + " is missing or of another type");
}

void throwConstException(char const* what) {
   throw GenericIfException(GenericIfException::constant, what, what);
}

void throwBadIndexAttrException(char const* attr) {
   throw GenericIfException(GenericIfException::badIndex, attr,
                            String8("attribute ") + attr + " takes no index");
}

// With unknownAttr set, attr is put after "no ", so callers pass a phrase such as "attribute 7";
// otherwise it is the attribute's plain name. The op is kept in the exception in both cases.
void throwOpNotSupportedException(char const* attr, GenericIf::AttributeOp::OpId op,
                                  bool unknownAttr) {
   if (unknownAttr) {
      throw GenericIfException(GenericIfException::unknownAttr, attr, String8("no ") + attr, op);
   }
   throw GenericIfException(
       GenericIfException::opNotSupported, attr,
       String8("attribute ") + attr + " does not support " + GenericIf::AttributeOp::opName(op),
       op);
}

void throwUnknownArgException(char const* name) {
   throw GenericIfException(GenericIfException::unknownArg, name,
                            String8("too many arguments for ") + name);
}

void throwNullEntityException(char const* typeName) {
   throw GenericIfException(GenericIfException::nullEntity, typeName,
                            String8("this generic interface of ") + typeName + " wraps no entity");
}

}  // namespace Zel
