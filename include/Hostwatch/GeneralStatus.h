// Hostwatch::GeneralStatus: the MAC-table statistics of one scope.
//
// Counters of MAC addresses by origin and kind, counters of table events, a version number,
// logFirst, logLast, the constant logMax (4) and macEventLog, a small log of recent MacEvents
// keyed by a sequence number chosen by the owner. The whole switch (Status), each forwarding
// database (FdbStatus) and each interface (IntfStatus) carry these attributes.
//
// Every writer first changes the state and then, only if the value really changed, tells the
// registered notifiees, synchronously, in list order (stream adapters first, then the others in
// registration order). Each notifiee is called inside its own expectation scope; an exception
// from its callback is caught and reported to that notifiee's onNotificationException(id), and
// the others are still told. A writer never refuses a value: increments wrap at the width of
// the attribute. Nothing here keeps logFirst, logLast or the log's size in step: that is the
// owner's job.
#pragma once

#include <Hostwatch/CollectionIterator.h>
#include <Hostwatch/GeneralStatusAttrs.h>
#include <Hostwatch/MacEvent.h>
#include <Zel/Dir.h>
#include <Zel/Entity.h>
#include <Zel/HashMap.h>
#include <Zel/Ptr.h>

namespace Hostwatch {

class GeneralStatus : public Zel::Entity {
public:
   class _Type;
   class NotifieeConst;
   class Notifiee;
   class ZelMacEventLog;
   class MacEventLogIterator;
   class MacEventLogIteratorConst;
   class ZelMacEventLogIterator;
   class ZelNboAttrLogSa;
   class GenericIf_;  // GenericIf.h

#define HOSTWATCH_ATTR_ID(name, Name, id, width, inc, bit) \
   static constexpr Zel::AttributeId name##AttrId = id;
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_ATTR_ID)
#undef HOSTWATCH_ATTR_ID
   static constexpr Zel::AttributeId macEventLogAttrId = 276;
   static constexpr Zel::AttributeId logMaxAttrId = 279;
   static constexpr Zel::U32 logMaxValue = 4;

   explicit GeneralStatus(Zel::Name name);

   // Readers.
#define HOSTWATCH_READER(name, Name, id, width, inc, bit) \
   Zel::width name() const { return name##_; }
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_READER)
#undef HOSTWATCH_READER
   Zel::U32 logMax() const { return logMaxValue; }

   // Runtime slots.
   void isNondestructingIs(bool b) override;
   void zeroReferencesIs(bool b) override;
   Zel::ZelType* fwkType() const override;
   static Zel::ZelType* _fwkType();
   // Answered from the attribute table of the entity's own type (filled when the library is
   // described, normally at load); ids below 256, and any the table lacks, go to the runtime.
   Zel::String8 attributeString(Zel::AttributeId id) const override;
   bool zelHasAttrLogInterface() const override { return true; }

   // Streaming on attribute-log outputs (GeneralStatusStreamAdapter.h): the adapter of this
   // entity on `out`, made if there is none (null `out`: "null ValidPtr"); the adapter on
   // `out`, or null; taking it out of its demuxer; another adapter on the same message channel.
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(
       Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) override;
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(
       Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
   using Zel::Entity::zelNboAttrLogSa;
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(
       Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(
       Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& other) const override;

   // A change of parent is announced (onParent()), so that the stream adapters of a child that
   // leaves its collection leave their connections too.
   void parentIs(Zel::Ptr<Zel::Entity> const& parent) override;

   // A read-only copy mirrors its peer: local writes are refused with an InternalException
   // before anything changes. A status is a copy for as long as it is mounted in a directory
   // under an entry that is not local (Zel::Dir::Entry::isCopy()), or is a child of a copy,
   // whatever its connections do; it is also read-only while an adapter that is a read-only
   // proxy is attached. Only the adapter that applies the peer's change may write, inside an
   // InboundScope: the scope does not reach the change's notifiees, which see the copy as
   // read-only like anyone else. A copy whose peer lets this side write is writable through the
   // adapter its owner converted (convertedToWritable), which sends each change to the peer.
   void zelReadOnlyProxyIs(bool attached);
   void zelWriterProxyIs(bool attached);
   bool zelIsReadOnlyProxy() const {
      return readOnlyProxies_ != 0 || (writerProxies_ == 0 && zelIsCopy());
   }
   bool zelIsCopy() const {
      for (GeneralStatus const* s = this; s; s = s->statusParent_) {
         if (s->mountEntry_ && s->mountEntry_->isCopy()) return true;
      }
      return false;
   }
   // Lets go of what a peer pinned (isNondestructing) on this copy and, for a tree, on its
   // children: called when the status stops being a copy, since the pin was its peer's claim and
   // nobody here could let go of it otherwise.
   virtual void zelPeerPinsDel();
   class InboundScope {
   public:
      explicit InboundScope(GeneralStatus* s) : s_(s) { ++s_->inboundDepth_; }
      ~InboundScope() { --s_->inboundDepth_; }
      InboundScope(InboundScope const&) = delete;
      InboundScope& operator=(InboundScope const&) = delete;

   private:
      GeneralStatus* s_;
   };

   // Writers of the counters: Inc adds and returns the new value, wrapping at the width.
#define HOSTWATCH_WRITERS_Inc(name, width)                    \
   virtual Zel::width name##Inc(HOSTWATCH_ARG_##width delta); \
   virtual void name##Is(HOSTWATCH_ARG_##width value);
#define HOSTWATCH_WRITERS_NoInc(name, width) virtual void name##Is(HOSTWATCH_ARG_##width value);
#define HOSTWATCH_WRITERS(name, Name, id, width, inc, bit) HOSTWATCH_WRITERS_##inc(name, width)
   HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_WRITERS)

   // The event log.
   virtual MacEvent macEventLogDel(Zel::U32 key);
   virtual MacEvent macEventLogDel(MacEventLogIterator& it);
   virtual void macEventLogNotify(Zel::U32 key);
   virtual void macEventLogIs(Zel::U32 key, MacEvent const& e);
   // Links a new member in without looking for the key and without telling anyone.
   Zel::Ptr<ZelMacEventLog> newMacEventLog(Zel::U32 key, MacEvent const& e);
   void macEventLogDelAll();
   MacEvent macEventLog(Zel::U32 key) const;
   // Whether the log holds `key`: during onMacEventLog(key), false for the key that just left
   // (macEventLog(key) then reads as a default event, which a real event may equal too).
   bool macEventLogContains(Zel::U32 key) const { return macEventLog_.find(key) != nullptr; }
   Zel::U32 macEventLogSize() const { return macEventLog_.count(); }
   Zel::U32 macEventLogModCount() const { return macEventLog_.modCount(); }
   // Positioned on the first member, or on `key` or the first member after it.
   MacEventLogIterator macEventLogIterator();
   MacEventLogIterator macEventLogIterator(Zel::U32 key);
   MacEventLogIteratorConst macEventLogIteratorConst() const;
   MacEventLogIteratorConst macEventLogIteratorConst(Zel::U32 key) const;
   ZelMacEventLogIterator zelMacEventLogIterator();

   HOSTWATCH_LOG_ATTRS(HOSTWATCH_WRITERS)
#undef HOSTWATCH_WRITERS
#undef HOSTWATCH_WRITERS_Inc
#undef HOSTWATCH_WRITERS_NoInc

   // The notifiee list: how many are registered, and a counter of its changes.
   Zel::U32 notifieeCount() const { return notifiees_.count; }
   Zel::U32 notifieeModCount() const { return notifiees_.modCount; }
   NotifieeConst* firstNotifiee() const { return notifiees_.head; }
   static NotifieeConst* nextNotifiee(NotifieeConst const* n);

protected:
   ~GeneralStatus() override;

   // Refuses a local write of attribute `id` to a read-only copy (see zelReadOnlyProxyIs).
   void zelCheckWritable(Zel::AttributeId id) const {
      if (!inboundDepth_ && zelIsReadOnlyProxy()) zelRefuseLocalWrite(id);
   }
   [[noreturn]] void zelRefuseLocalWrite(Zel::AttributeId id) const;
   // Closes the InboundScope of `s` (if any) while notifiees are told of its change.
   class NotifyingScope {
   public:
      explicit NotifyingScope(GeneralStatus* s) : s_(s), saved_(s ? s->inboundDepth_ : 0) {
         if (s_) s_->inboundDepth_ = 0;
      }
      ~NotifyingScope() {
         if (s_) s_->inboundDepth_ = saved_;
      }
      NotifyingScope(NotifyingScope const&) = delete;
      NotifyingScope& operator=(NotifyingScope const&) = delete;

   private:
      GeneralStatus* s_;
      Zel::U16 saved_;
   };

   // Makes and attaches the stream adapter of class `Sa` for `out` (zelNboAttrLogSaIs of each
   // status type), or returns the one attached.
   template <class Sa, class Self>
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelStreamAdapterIs(
       Self* self, Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry);

   // The change dispatch: calls `call(notifiee)` for each registered notifiee as the class
   // comment says. Instantiated by the writers of this class and of Status.
   template <class Call>
   void zelDispatch(Zel::AttributeId id, Call const& call);
   template <class Call>
   void zelDispatchToMany(Zel::AttributeId id, Call const& call);
   void zelNotify(Zel::AttributeId id, void (NotifieeConst::*callback)());

private:
   friend class NotifieeConst;
   struct NotifieeList {
      NotifieeConst* head = nullptr;
      NotifieeConst* tail = nullptr;
      Zel::U32 count = 0;
      Zel::U32 modCount = 0;
   };
   void zelNotifieeLink(NotifieeConst* n) const;
   void zelNotifieeUnlink(NotifieeConst* n) const;
   template <auto callback, class Width>
   void zelScalarIs(Width& field, Width value, Zel::AttributeId id);
   template <auto callback, class Width>
   Width zelScalarInc(Width& field, Width delta, Zel::AttributeId id);

#define HOSTWATCH_FIELD(name, Name, id, width, inc, bit) Zel::width name##_ = 0;
   HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_FIELD)
#undef HOSTWATCH_FIELD

public:
   struct MacEventLogTraits {
      using Member = ZelMacEventLog;
      using Key = Zel::U32;
      static Zel::U32 hash(Zel::U32 k) { return k; }
      static bool keyEquals(Zel::U32 a, Zel::U32 b) { return a == b; }
      static bool keyLessThan(Zel::U32 a, Zel::U32 b) { return a < b; }
      static Zel::U32 const& key(ZelMacEventLog const& m);
      static Zel::HashMapLink<ZelMacEventLog>& link(ZelMacEventLog& m);
   };
   using MacEventLogMap = Zel::HashMap<MacEventLogTraits>;

private:
   MacEventLogMap macEventLog_;
#define HOSTWATCH_FIELD(name, Name, id, width, inc, bit) Zel::width name##_ = 0;
   HOSTWATCH_LOG_ATTRS(HOSTWATCH_FIELD)
#undef HOSTWATCH_FIELD
   mutable NotifieeList notifiees_;
   // Where the status is mounted (the entry of its directory, null when its parent is none),
   // and its parent when that is a status: what makes it a copy.
   Zel::Dir::Entry const* mountEntry_ = nullptr;
   GeneralStatus* statusParent_ = nullptr;
   Zel::U16 readOnlyProxies_ = 0;
   Zel::U16 writerProxies_ = 0;
   Zel::U16 inboundDepth_ = 0;
};

// One member of macEventLog: its key, its event and the map's link to the next member.
class GeneralStatus::ZelMacEventLog : public Zel::PtrInterface {
public:
   ZelMacEventLog(Zel::U32 key, MacEvent const& value) : key_(key), value_(value) {}
   Zel::U32 key() const { return key_; }
   MacEvent const& value() const { return value_; }
   void valueIs(MacEvent const& v) { value_ = v; }
   ZelMacEventLog* fwkHmNext() const { return fwkHmNext_.get(); }

private:
   friend struct MacEventLogTraits;
   Zel::U32 key_;
   MacEvent value_;
   Zel::HashMapLink<ZelMacEventLog> fwkHmNext_;
};

inline Zel::U32 const& GeneralStatus::MacEventLogTraits::key(ZelMacEventLog const& m) {
   return m.key_;
}
inline Zel::HashMapLink<GeneralStatus::ZelMacEventLog>& GeneralStatus::MacEventLogTraits::link(
    ZelMacEventLog& m) {
   return m.fwkHmNext_;
}

// Visits macEventLog in the map's order; may be passed to macEventLogDel. Holds the entity and
// its current member.
class GeneralStatus::MacEventLogIterator
    : public CollectionIterator<MacEventLogMap, Zel::Ptr<GeneralStatus>> {
public:
   using CollectionIterator::CollectionIterator;
   MacEvent const& value() const { return member()->value(); }
};

// Read-only visit of macEventLog.
class GeneralStatus::MacEventLogIteratorConst
    : public CollectionIterator<MacEventLogMap, GeneralStatus const*> {
public:
   using CollectionIterator::CollectionIterator;
   MacEvent const& value() const { return member()->value(); }
};

// Writable visit over the member records themselves.
class GeneralStatus::ZelMacEventLogIterator
    : public CollectionIterator<MacEventLogMap, Zel::Ptr<GeneralStatus>> {
public:
   using CollectionIterator::CollectionIterator;
};

}  // namespace Hostwatch
