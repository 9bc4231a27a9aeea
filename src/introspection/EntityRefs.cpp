// The text readers that the library provides from the runtime's templates: entity references
// of its four entity types, and the field readers of MacEvent's text form.
#include <Hostwatch/EntityRef.h>

namespace Zel {

// Each use emits three explicit instantiations for T: a reader that takes the entity type itself,
// one that takes Ptr<T>, and one that reads from a whole string instead of an iterator pair. The
// definitions land in this object file, where other code can link to them. A new entity type needs
// its own line below.
#define HOSTWATCH_ENTITY_REF(T)                                                                    \
   template Ptr<T> sequenceToValue<T>(String8::IteratorConst&, String8::IteratorConst const&,      \
                                      Ptr<T>*);                                                    \
   template Ptr<T> sequenceToValue<Ptr<T>, String8::IteratorConst>(String8::IteratorConst&,        \
                                                                   String8::IteratorConst const&); \
   template Ptr<T> strepToValue<Ptr<T>>(String8 const&, Ptr<T>*);
HOSTWATCH_ENTITY_REF(Hostwatch::GeneralStatus)
HOSTWATCH_ENTITY_REF(Hostwatch::Status)
HOSTWATCH_ENTITY_REF(Hostwatch::FdbStatus)
HOSTWATCH_ENTITY_REF(Hostwatch::IntfStatus)
#undef HOSTWATCH_ENTITY_REF

template Linkos::EthAddr deserializeAttr<Linkos::EthAddr>(String8::IteratorConst&,
                                                          String8::IteratorConst const&,
                                                          Linkos::EthAddr*, String8);
// Serves both intf and oldIntf, since readers are instantiated per type and not per field.
template Linkos::IntfId deserializeAttr<Linkos::IntfId>(String8::IteratorConst&,
                                                        String8::IteratorConst const&,
                                                        Linkos::IntfId*, String8);
// Likewise shared by etype and oldEtype. A MacEvent field of a new type would need its
// instantiation added beside these if it is to be provided here.
template Bridging::EntryType deserializeAttr<Bridging::EntryType>(String8::IteratorConst&,
                                                                  String8::IteratorConst const&,
                                                                  Bridging::EntryType*, String8);

}  // namespace Zel
