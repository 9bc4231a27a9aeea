// The common end of every outbound handler of a status adapter: write the message now, or leave
// it to the scheduled flow-out with the attribute's dirty bit set.
#pragma once

#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>

namespace Hostwatch {

namespace zel_stream_detail {

// Marks attribute `bit` of `word` dirty; a collection changed while its walk is under way is
// walked again afterwards, since the walk may have passed the change already, and a scalar
// changed while a collection waits is sent after the walk.
inline void markDirty(GeneralStatus::ZelNboAttrLogSa::FlowOut* f, Zel::AttributeId id, int word,
                      int bit, bool inFlowOut) {
   // A scalar changed after a collection that still waits: its value goes after the walk.
   if (word == 0 && !inFlowOut && f->zelDirtyBitSet1() != 0 && !f->zelIsDirty(0, bit)) {
      f->zelLateDirtyIs(bit);
      return;
   }
   f->zelIsDirtyIs(word, bit, true);
   bool const walking = f->bookmarkWalk() == id || f->transactionOpen(id);
   if (walking && !inFlowOut) f->zelChangedDuringWalkIs(word, bit, true);
}

}  // namespace zel_stream_detail

template <class Write>
GeneralStatus::ZelNboAttrLogSa::Outcome GeneralStatus::ZelNboAttrLogSa::zelWriteOrDefer(
    Zel::AttributeId id, int dirtyWord, int dirtyBit, Write const& write, bool member) {
   bool const room = rawNboAttrLogOut()->hasSufficientBuffer();
   bool const inFlowOut = zelFlag(handlingScheduledFlowOutBit);
   Zel::NboAttrLog::Demuxer* demuxer = streamDemuxer();
   bool writeNow;
   if (!zelFlag(usesScheduledFlowOutBit)) {
      // A scalar written now would overtake a walk of this entity's collections that waits.
      FlowOut const* waiting = rawFlowOut();
      bool const behindWalk = waiting && !inFlowOut && !member && dirtyWord == 0 &&
                              waiting->zelDirtyBitSet1() != 0;
      writeNow = prepareImmediateTransmission(id, !room || behindWalk);
   } else {
      writeNow = inFlowOut || (room && !zelFlag(deferFlowOutBit)) || !demuxer;
      if (!writeNow) {
         demuxer->createFlowOut(Zel::Ptr<Zel::Entity::ZelNboAttrLogSa>(this), {}, false,
                                0x7fffffff);
         if (FlowOut* f = rawFlowOut()) f->attrIdIs(id);
      }
   }
   FlowOut* f = rawFlowOut();
   if (writeNow) {
      if (write()) {
         // A scalar's bit has done its job; a member's stands for the whole collection.
         if (f && !member && !zelFlag(usesScheduledFlowOutBit)) {
            f->zelIsDirtyIs(dirtyWord, dirtyBit, false);
         }
         return Outcome::written;
      }
      f = rawFlowOut();  // the refusal made one, or stopped the running one
   }
   if (!f) return Outcome::dropped;
   zel_stream_detail::markDirty(f, id, dirtyWord, dirtyBit, inFlowOut);
   return Outcome::deferred;
}

}  // namespace Hostwatch
