/*
 * Resolves textual references, such as root/entry or root/collection/key, to entities. The root is
 * looked up in a directory, either the caller's context or a process-wide one kept behind a mutex.
 * Below a directory each step is one entry name; below any other entity it is a collection name
 * and a key. Failures throw a range error that quotes the reference as far as it was read, and the
 * caller's iterator moves only on success.
 */
#include <Zel/EntityRef.h>
#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace Zel {

namespace {

std::mutex refDirMutex;
WeakPtr<Dir> refDir;

String8 typeName(std::type_info const& t) {
   int status = 0;
   // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If
   // demangling fails, the raw name is used.
   std::unique_ptr<char, void (*)(void*)> const d(
       abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
   return status == 0 && d ? String8(d.get()) : String8(t.name());
}

[[noreturn]] void badReference(String8::IteratorConst start, String8::IteratorConst stop,
                               String8 const& why) {
   throw RangeException("entity reference " +
                        valueToStrep(String8(start, static_cast<std::size_t>(stop - start))) +
                        ": " + why);
}

// The collection of entities named `collection` of `from`'s type.
Ptr<ZelAttr> collectionOf(Entity* from, EntityRefSegment const& collection,
                          String8::IteratorConst start, String8::IteratorConst stop) {
   ZelType* type = from->fwkType();
   Ptr<ZelAttr> attr = type->attrTable()->attr(collection.text);
   // A plain attribute or a collection of values is refused just like an unknown name, since the
   // step must lead to an entity.
   if (!attr || !attr->isCollection() || !attr->type()->isEntity()) {
      badReference(start, stop,
                   type->fullName() + " has no collection " + valueToStrep(collection.text));
   }
   return attr;
}

// One step below `from`, an entity that is not a directory: the member `key` of `attr`.
Ptr<Entity> memberOf(Entity* from, Ptr<ZelAttr> const& attr, EntityRefSegment const& collection,
                     EntityRefSegment const& key, String8::IteratorConst start,
                     String8::IteratorConst stop) {
   Ptr<GenericIf> parent = ZelType::genericIf(from, true);
   Ptr<GenericIf> keyValue;
   try {
      // A key nothing in the process can hold names nothing, and reading it must not make it
      // known (an interface name would take a slot of the process's table for good).
      keyValue = attr->keyType()->genericIfOfKnownFromStrep(key.written, true);
   } catch (RangeException const& e) {
      badReference(
          start, stop,
          "bad key " + valueToStrep(key.written) + " of " + collection.text + ": " + e.message());
   }
   // Null means a readable key that is not known, reported as a missing member; unreadable text
   // took the catch above.
   if (!keyValue) badReference(start, stop, "no " + collection.text + " " + key.written);
   Ptr<GenericIf> member = parent->attributeOp(
       GenericIf::AttributeOp(attr->id(), GenericIf::AttributeOp::opRead), keyValue, nullptr);
   // A missing member and one that is no entity both end as null here and give the same message.
   auto* e = member ? dynamic_cast<Entity*>(member->wrappedObject()) : nullptr;
   if (!e) badReference(start, stop, "no " + collection.text + " " + key.written);
   return Ptr<Entity>(e);
}

}  // namespace

// The pointer is taken under the lock, and the caller uses it after the lock is released. Null if
// no directory is set.
Ptr<Dir> entityRefDir() {
   std::lock_guard<std::mutex> const lock(refDirMutex);
   return refDir.lock();
}

void entityRefDirIs(Dir* dir) {
   std::lock_guard<std::mutex> const lock(refDirMutex);
   refDir = WeakPtr<Dir>(dir);
}

Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it,
                                       String8::IteratorConst const& end, Entity* context) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   String8::IteratorConst const start = p;
   EntityRefSegment root;
   if (!readEntityRefSegment(p, end, root)) {
      throw RangeException("expected an entity reference, found " + textFound(p, end));
   }
   // Only the bare word is the null reference; 'null' in quotes names a root called null.
   if (!root.quoted && root.text == "null") {
      it = p;
      return nullptr;
   }
   // A context that is given is the only one tried: if it is not a directory, the call fails
   // rather than falling back to the process-wide one.
   Ptr<Dir> dir = context ? Ptr<Dir>(dynamic_cast<Dir*>(context)) : entityRefDir();
   if (!dir) {
      badReference(start, p,
                   context ? String8("the context is not a directory")
                           : String8("no reference directory is set to find its root in"));
   }
   Ptr<Dir::Entry> entry = dir->entry(root.text);
   if (!entry) badReference(start, p, "no root " + root.written);
   Ptr<Entity> at(entry->entity());
   while (p != end && *p == '/') {
      String8::IteratorConst q = p + 1;
      EntityRefSegment step;
      if (!readEntityRefSegment(q, end, step)) {
         badReference(start, q, "expected a name after '/', found " + textFound(q, end));
      }
      // Take root/ports/7. If root is a directory, "ports" is an entry of it and 7 waits for the
      // next pass. If not, this pass consumes both, as a collection and its key.
      if (auto* sub = dynamic_cast<Dir*>(at.ptr())) {
         Ptr<Dir::Entry> e = sub->entry(step.text);
         if (!e) badReference(start, q, "no entry " + step.written);
         at = Ptr<Entity>(e->entity());
      } else {
         // Checked before the key is read, so an unknown collection is reported as such even when
         // no key follows.
         Ptr<ZelAttr> const attr = collectionOf(at.ptr(), step, start, q);
         EntityRefSegment key;
         if (q == end || *q != '/') {
            badReference(start, q, "expected '/' and a key after " + step.written);
         }
         ++q;
         if (!readEntityRefSegment(q, end, key)) {
            badReference(start, q,
                         "expected a key of " + step.written + ", found " + textFound(q, end));
         }
         at = memberOf(at.ptr(), attr, step, key, start, q);
      }
      // `p` passes a step only once it is resolved; until then `q` runs ahead and marks how much
      // an error quotes.
      p = q;
   }
   it = p;
   return at;
}

// `found` may be null, and then the message has only the text; for an entity it also names the
// entity's type.
void cannotConvert(String8::IteratorConst first, String8::IteratorConst last,
                   std::type_info const& to, PtrInterface const* found) {
   String8 what = valueToStrep(String8(first, static_cast<std::size_t>(last - first)));
   if (auto const* e = dynamic_cast<Entity const*>(found)) {
      what += " (a " + e->fwkType()->fullName() + ")";
   }
   throw RangeException("cannot convert " + what + " to " + typeName(to));
}

}  // namespace Zel
