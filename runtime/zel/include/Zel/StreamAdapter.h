// Zel::StreamAdapter: the base of every stream adapter, the object that streams one entity on
// one attribute-log output, and the vocabulary that adapters and the runtime share.
//
// A stream adapter is a notifiee, so it carries the 29-bit flag set of every notifiee; the flags
// named below are the ones streaming gives meaning to. Callers choose the flags in
// notificationBitMask(); the others (bits 20, 21, 22, 24 and 26) are the adapter's own state
// and a caller's bits never set them. Notifier lists put stream adapters' notifiees first, so an
// attached adapter hears of a change before any other observer.
#pragma once

#include <Zel/Notifiee.h>
#include <Zel/Types.h>

namespace Zel {

class StreamAdapter : public PtrInterface::NotifieeConst {
public:
   // The flags that streaming gives meaning to (bit positions).
   enum FlagBit : int {
      readOnlyProxyBit = 2,          // the entity here is a read-only copy of the peer's
      peerReadOnlyBit = 3,           // the peer may not write (its write-updates are refused)
      isActiveBit = 4,               // the adapter is applying an inbound change (its own state)
      staleBit = 5,                  // not resent yet since the peer began a resend (its own state)
      weakReferenceBit = 6,          // the adapter holds its entity weakly
      streamDisabledBit = 8,         // changes are not sent
      mountedRootBit = 10,           // the adapter streams a root announced on its connection
      announcedBit = 11,             // the root's announcement has been written
      syncReportedBit = 12,          // the root's "in sync" has been written
      notificationMutedBit = 13,     // handlers return at once
      registerWhenActiveBit = 19,    // the notifiee adapter registers while notification is on
      usesScheduledFlowOutBit = 20,  // handlers choose between writing now and the flow-out
      collectingWholeStateBit = 21,  // scalars written go into one message (its own state)
      handlingScheduledFlowOutBit = 22,  // the adapter's scheduled flow-out is running
      keepAnnouncementBit = 25,          // an existing child adapter is not announced again
      notificationEnabledBit = 26,       // set when a notifiee is made; handlers act only then
      deferFlowOutBit = 27,              // with bit 20, every change goes through the flow-out
   };
   // The bits a caller's flags never set: the adapter's own state.
   static constexpr U32 internalBits() {
      return (1u << isActiveBit) | (1u << staleBit) | (1u << collectingWholeStateBit) |
             (1u << handlingScheduledFlowOutBit);
   }

   // What the sending side of a connection says of an entity, or (entity id 1) of everything it
   // owed the connection; docs/attribute-log.md gives the values.
   enum SyncMode : U32 {
      syncModeNone = 0,
      syncModeInSync = 1,
      syncModeResync = 2,
      syncModeMuted = 3
   };
   // Raises a RangeException for a number that is no sync mode.
   static SyncMode SyncModeInstance(U32 value);

   enum AttrTransactionType : U8 { transactionBegin = 0, transactionAbort = 1, transactionEnd = 2 };
   // Raises a RangeException for a number that is no transaction type.
   static AttrTransactionType AttrTransactionTypeInstance(U32 value);

   // How the runtime hands a message to handleAttrDeserialization.
   enum DeserializationOptions : U32 {
      deserializationApply = 0,  // apply the peer's value
      deserializationQuery = 1,  // the peer asks for our value
   };

   bool isStreamAdapter() const override { return true; }

   SyncMode syncMode() const { return syncMode_; }
   virtual void syncModeIs(SyncMode mode) { syncMode_ = mode; }

   bool isActive() const { return zelFlag(isActiveBit); }
   void isActiveIs(bool b) { zelFlagIs(isActiveBit, b); }

protected:
   StreamAdapter() = default;

private:
   SyncMode syncMode_ = syncModeNone;
};

}  // namespace Zel
