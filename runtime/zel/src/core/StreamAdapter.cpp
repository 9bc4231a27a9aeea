/*
 * Turns raw numbers into enum values, throwing a range exception for anything above syncModeMuted
 * or transactionEnd so that no out-of-range value is cast.
 */
#include <Zel/Exception.h>
#include <Zel/StreamAdapter.h>

namespace Zel {

StreamAdapter::SyncMode StreamAdapter::SyncModeInstance(U32 value) {
   if (value > syncModeMuted) throwRangeException(format("%u is not a sync mode", value));
   return static_cast<SyncMode>(value);
}

StreamAdapter::AttrTransactionType StreamAdapter::AttrTransactionTypeInstance(U32 value) {
   if (value > transactionEnd) {
      throwRangeException(format("%u is not a transaction type", value));
   }
   return static_cast<AttrTransactionType>(value);
}

}  // namespace Zel
