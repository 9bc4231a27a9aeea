// Zel::ZelType: the run-time descriptor of a type, which is how the runtime, its tools and its
// peers know a type without compiling against it.
//
// A descriptor names the type and its base, says whether it is a value or an entity, lists the
// arguments that build an instance, holds the type's attributes (in the order they were
// announced, and in a table for look-up by name and id), the types derived from it, and the hooks
// through which the runtime creates entities of the type. Libraries derive one descriptor class
// per type and override the hooks they support.
//
// The rule: a descriptor is created once, marked nondestructing right away and never destroyed;
// everyone may hold it by plain pointer for the life of the process. Descriptors are filled in
// while their library loads and only read afterwards, so their mutators are not thread-safe;
// the registry of full names (typeNodeIs, typeNode) is.
#pragma once

#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <vector>

namespace Zel {

class Dir;
class Entity;
class GenericIf;
class ZelAttr;
class ZelAttrTable;
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

class ZelType : public PtrInterface {
public:
   // Two words of type flags; the runtime gives meaning to the bits named here and keeps the
   // others as they are set.
   class ZelTypeFlags {
   public:
      static constexpr int isValueWord = 0, isValueBit = 0;
      static constexpr int isEntityWord = 1, isEntityBit = 27;
      static constexpr int hasGenericIfSupportWord = 1, hasGenericIfSupportBit = 29;

      constexpr ZelTypeFlags() : word_{0, 0} {}
      constexpr ZelTypeFlags(U32 word0, U32 word1) : word_{word0, word1} {}

      constexpr U32 word(int i) const { return word_[i]; }
      constexpr bool bit(int word, int pos) const { return (word_[word] >> pos) & 1u; }
      constexpr void bitIs(int word, int pos, bool on) {
         word_[word] = on ? (word_[word] | (1u << pos)) : (word_[word] & ~(1u << pos));
      }

      friend constexpr bool operator==(ZelTypeFlags const&, ZelTypeFlags const&) = default;

   private:
      U32 word_[2];
   };

   // `scope` is the enclosing type of a nested type, or null; `base` must outlive this type,
   // which it does because descriptors are never destroyed. Flags that break the runtime's rules
   // (see typeFlagsDoEmbeddedWriteConstraints) are refused with a RangeException.
   ZelType(Name name, ZelType* scope, ZelType* base, ZelTypeFlags flags = ZelTypeFlags());

   Name const& name() const { return name_; }
   ZelType* scope() const { return scope_; }
   ZelType* base() const { return base_; }
   // Whether this type is `t` or derives from it.
   bool isA(ZelType const* t) const;

   // The name this descriptor is registered under; before registration, the short name behind
   // the enclosing type's full name ("Outer::Inner"), or the short name alone.
   Name fullName() const;

   // Registers `type` under its full name ("Hostwatch::FdbStatus"), so that a peer's
   // announcement can name the type. Registering the same pair again does nothing; a type may
   // have further names (aliases), but fullName() stays the first. A null type, an empty name or
   // a name already taken by another type is refused with a RangeException.
   static void typeNodeIs(ZelType const* type, Name const& fullName);
   // The descriptor registered under `fullName`, or null.
   static ZelType const* typeNode(Name const& fullName);

   ZelTypeFlags typeFlags() const { return flags_; }
   bool isValue() const { return flag(ZelTypeFlags::isValueWord, ZelTypeFlags::isValueBit); }
   bool isEntity() const { return flag(ZelTypeFlags::isEntityWord, ZelTypeFlags::isEntityBit); }
   bool hasGenericIfSupport() const {
      return flag(ZelTypeFlags::hasGenericIfSupportWord, ZelTypeFlags::hasGenericIfSupportBit);
   }
   // Setting a flag to its current value does nothing. A change is stored and then checked by
   // typeFlagsDoEmbeddedWriteConstraints(); if that throws, the old flags are back.
   void isValueIs(bool b);
   void isEntityIs(bool b);
   void hasGenericIfSupportIs(bool b);

   // The size of an instance in memory, in bytes; 0 until the type's library says.
   virtual void sizeIs(unsigned int size);
   virtual unsigned int size() const;

   // The arguments that build an instance: a name and a type-name string each ("Zel::Name",
   // "Linkos::IntfId"), enqueued name first. A type without a name before it, a name while the
   // previous one still waits for its type, or an empty name is refused with a RangeException.
   void constructorArgNameQEnq(Name name);
   void constructorArgTypeQEnq(Name typeName);
   std::vector<Name> const& constructorArgNameQ() const { return ctorArgNames_; }
   std::vector<Name> const& constructorArgTypeQ() const { return ctorArgTypes_; }

   // The attributes this type announces, in queue order, inherited copies included. Every
   // queued attribute is also entered in the attribute table (a redefinition of a name replaces
   // the table's entry). An attribute must be owned by this type; anything else is refused with
   // a RangeException and changes nothing.
   void attributeQEnq(Ptr<ZelAttr> const& attr);
   std::vector<Ptr<ZelAttr>> const& attributeQ() const { return attributeQ_; }

   // Look-up of the attributes by name and id.
   ZelAttrTable* attrTable() { return attrTable_.ptr(); }
   ZelAttrTable const* attrTable() const { return attrTable_.ptr(); }

   // The types whose base is this type, in the order they were enqueued. Enqueuing one twice
   // does nothing; a null type or one whose base is another type is refused.
   void derivedTypeQEnq(Ptr<ZelType> const& derived);
   std::vector<Ptr<ZelType>> const& derivedTypeQ() const { return derivedTypeQ_; }

   // Creation hooks for entity types. A type that the runtime may create (from a name in a
   // directory, or from the constructor arguments a peer sent in an attribute log) overrides
   // them; the runtime's versions refuse with a RangeException that names the type.
   virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
   // `adapterFlags`, `channel` and `context` describe the stream that announced the entity;
   // a type uses what it needs of them.
   virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in,
                                 PtrInterface::NotifieeConst::Zel_BitSet adapterFlags,
                                 unsigned int channel, PtrInterface* context) const;

   // Gives `child`, a member of the collection `attr` of an entity of this type, an adapter of
   // its own on `out`, an output its parent streams on, and announces the child there. A type
   // with child collections overrides it; the runtime's version hands the call to the base type.
   virtual void childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<Entity> const& child,
                               Ptr<NboAttrLog::Out> const& out) const;

   // Generic interfaces (GenericIf.h). The runtime's versions refuse with a RangeException that
   // names the type, except genericIf_, which gives any entity the runtime's GenericIfEntity,
   // and genericIfFromStrep of an entity type, which reads an entity reference (EntityRef.h).
   // A generic interface of the value at `value`, a copy of it (null: the default value).
   virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
   // A generic interface of a new instance built from `args`, a GenericIf::List of the
   // constructor arguments in order.
   virtual Ptr<GenericIf> genericIf(GenericIf const* args, bool isConst) const;
   // A generic interface of the value, or the entity reference, that the whole `text` reads as.
   virtual Ptr<GenericIf> genericIfFromStrep(String8 const& text, bool isConst) const;
   // The same for a look-up, such as the key of a member a user names: null when the text reads
   // as a value that nothing in the process can hold. A type whose reading adds to a
   // process-wide table (interface names) answers without adding, so that a typo takes no
   // room; the runtime's version is genericIfFromStrep.
   virtual Ptr<GenericIf> genericIfOfKnownFromStrep(String8 const& text, bool isConst) const;
   // A generic interface of `entity`, an instance of this type; a null or foreign pointer gives
   // a generic interface of a null entity, whose operations raise GenericIfException::nullEntity.
   virtual Ptr<GenericIf> genericIf_(PtrInterface* entity, bool isConst) const;
   // The generic interface of any entity, made by its own type's genericIf_; null for null.
   static Ptr<GenericIf> genericIf(PtrInterface* entity, bool isConst);

protected:
   ~ZelType() override;

   // Called after a type flag has changed; throws to refuse the new flags. The runtime's rules:
   // a type is not both a value and an entity, an entity type derives only from entity types
   // and a value type not from one.
   virtual void typeFlagsDoEmbeddedWriteConstraints();

private:
   bool flag(int word, int bit) const { return flags_.bit(word, bit); }
   void typeFlagIs(int word, int bit, bool b);
   void checkRuntimeFlagRules() const;

   Name name_;
   ZelType* scope_;
   ZelType* base_;
   ZelTypeFlags flags_;
   unsigned int size_ = 0;
   std::vector<Name> ctorArgNames_;
   std::vector<Name> ctorArgTypes_;
   std::vector<Ptr<ZelAttr>> attributeQ_;
   std::vector<Ptr<ZelType>> derivedTypeQ_;
   Ptr<ZelAttrTable> attrTable_;
   // Written once, under the registry's lock, by the first typeNodeIs of this type.
   Name registeredName_;
};

}  // namespace Zel
