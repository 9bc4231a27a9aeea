// The outbound side of a status adapter's scalar attributes: the handlers, the choice between
// writing now and the scheduled flow-out, the flow-out's order, and the flow-out's dirty bits.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/Introspection.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include <optional>

#include "stream/WriteOrDefer.h"

namespace Hostwatch {

using Sa = GeneralStatus::ZelNboAttrLogSa;
using Zel::AttributeId;
using Zel::Ptr;

// ---- the flow-out and its dirty bits

Sa::FlowOut::FlowOut(Ptr<Zel::NboAttrLog::Out> const& out, Zel::NboAttrLog::ConnectDesc const& desc,
                     bool flag, AttributeId start)
    : Zel::NboAttrLog::FlowOut(out, desc, flag, start) {
   dirtyAttributesFromIs(start);
}

Sa::FlowOut::~FlowOut() = default;

bool Sa::FlowOut::zelIsDirty(int word, int bit) const { return (dirty_[word] >> bit) & 1u; }

void Sa::FlowOut::zelIsDirtyIs(int word, int bit, bool b) {
   dirty_[word] = b ? (dirty_[word] | (1u << bit)) : (dirty_[word] & ~(1u << bit));
}

bool Sa::FlowOut::zelChangedDuringWalk(int word, int bit) const {
   return (changedDuringWalk_[word] >> bit) & 1u;
}

void Sa::FlowOut::zelChangedDuringWalkIs(int word, int bit, bool b) {
   changedDuringWalk_[word] =
       b ? (changedDuringWalk_[word] | (1u << bit)) : (changedDuringWalk_[word] & ~(1u << bit));
}

bool Sa::FlowOut::hasDirtyAttributes() const {
   return Zel::NboAttrLog::FlowOut::hasDirtyAttributes() || (dirty_[0] & 0x7fffffu) != 0 ||
          late_ != 0;
}

namespace {

// The streamed attributes in the order of a full state, with their dirty bits.
struct StreamedAttr {
   AttributeId id;
   int bit;
};
#define HOSTWATCH_ORDER(name, Name, id, width, inc, bit) {id, bit},
constexpr StreamedAttr streamedOrder[] = {
    {Zel::Entity::isNondestructingAttrId, 0},
    HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_ORDER){GeneralStatus::macEventLogAttrId,
                                             Sa::FlowOut::macEventLogBit},
    HOSTWATCH_LOG_ATTRS(HOSTWATCH_ORDER)};
#undef HOSTWATCH_ORDER
constexpr std::size_t streamedCount = sizeof streamedOrder / sizeof streamedOrder[0];

// The position of `id` in the order, or streamedCount.
std::size_t orderIndex(AttributeId id) {
   for (std::size_t i = 0; i < streamedCount; ++i) {
      if (streamedOrder[i].id == id) return i;
   }
   return streamedCount;
}

// The scalars a flow-out sends between collections, in one message when the peer takes whole
// states and at least two of them are dirty. Their bits are cleared as they are collected, so a
// message that is not written sets them again.
class WholeStateRun {
public:
   WholeStateRun(Sa* sa, Sa::FlowOut* f) : sa_(sa), f_(f) {}

   // Before the dirty scalar at `i` is written.
   void beginAt(std::size_t i) {
      if (scope_ || dirtyScalarsFrom(i) < 2) return;
      scope_.emplace(sa_);
      if (!scope_->collecting()) {
         scope_.reset();
         return;
      }
      start_ = i;
   }
   void wrote(int bit) {
      if (scope_) written_ |= 1u << bit;
   }
   // Writes the run's message, if one is open; false when the output refused it.
   bool end() {
      if (!scope_) return true;
      bool const ok = scope_->done();
      scope_.reset();
      if (!ok) unsent();
      written_ = 0;
      return ok;
   }
   // Where a flow-out whose run was refused resumes.
   AttributeId restart() const { return streamedOrder[start_].id; }
   // The run's values did not go: their bits are set again.
   void unsent() {
      for (int b = 0; b < 32; ++b) {
         if ((written_ >> b) & 1u) f_->zelIsDirtyIs(0, b, true);
      }
      written_ = 0;
   }

private:
   std::size_t dirtyScalarsFrom(std::size_t i) const {
      std::size_t n = 0;
      for (; i < streamedCount && streamedOrder[i].id != GeneralStatus::macEventLogAttrId; ++i) {
         n += f_->zelIsDirty(0, streamedOrder[i].bit) ? 1 : 0;
      }
      return n;
   }

   Sa* sa_;
   Sa::FlowOut* f_;
   std::optional<Sa::WholeStateScope> scope_;
   std::size_t start_ = 0;
   Zel::U32 written_ = 0;
};

}  // namespace

void Sa::FlowOut::dirtyAttributesFromIs(AttributeId start) {
   for (StreamedAttr const& a : streamedOrder) {
      if (a.id >= start) zelIsDirtyIs(0, a.bit, true);
   }
}

Ptr<Sa::FlowOut> Sa::flowOut() const { return Ptr<FlowOut>(rawFlowOut()); }

Sa::FlowOut* Sa::rawFlowOut() const {
   return static_cast<FlowOut*>(Zel::Entity::ZelNboAttrLogSa::rawFlowOut());
}

Ptr<Zel::NboAttrLog::FlowOut> Sa::flowOutIs(Ptr<Zel::NboAttrLog::Out> const& out,
                                            Zel::NboAttrLog::ConnectDesc const& desc, bool flag,
                                            AttributeId start) {
   return Ptr<Zel::NboAttrLog::FlowOut>(new FlowOut(out, desc, flag, start));
}

// ---- the handlers

Ptr<Zel::ZelAttr const> Sa::zelAttr(char const* name) {
   return Ptr<Zel::ZelAttr const>(attributeHandle("Hostwatch::GeneralStatus", name));
}

Sa::Outcome Sa::zelMayWrite(AttributeId id, char const* attrName) {
   if (zelFlag(notificationMutedBit)) return Outcome::postponed;
   // The peer's own change, arriving in a transaction of it: not sent back.
   if (!isActive() && handlingFlowInFor(id)) return Outcome::postponed;
   bool const active = isActive();
   isActiveIs(false);
   if (zelFlag(staleBit) || zelFlag(streamDisabledBit) || !zelFlag(notificationEnabledBit) ||
       active || !rawNboAttrLogOut() || !rawEntity() || zelAwaitsAnnouncement()) {
      return Outcome::dropped;
   }
   if (zelIsLocalWriteOnProxy()) doThrowReadOnly(zelAttr(attrName));
   return Outcome::written;
}

namespace {

Zel::U32 payloadLength(Zel::U32) { return 4; }
Zel::U32 payloadLength(Zel::U64) { return 8; }

}  // namespace

namespace {

constexpr Zel::U32 flagBit(int b) { return 1u << b; }
// The flags under which a handler's whole work on a full output is setting the dirty bit: none of
// the states that would make it refuse, postpone or drop the change, or write it at once.
constexpr Zel::U32 coalescingMask =
    flagBit(Sa::readOnlyProxyBit) | flagBit(Sa::isActiveBit) | flagBit(Sa::staleBit) |
    flagBit(Sa::streamDisabledBit) | flagBit(Sa::notificationMutedBit) |
    flagBit(Sa::usesScheduledFlowOutBit) | flagBit(Sa::handlingScheduledFlowOutBit) |
    flagBit(Sa::notificationEnabledBit);
constexpr Zel::U32 coalescingFlags = flagBit(Sa::notificationEnabledBit);

}  // namespace

// A change of a scalar already waiting for the flow-out, while the output has no room: the
// flow-out sends whatever value the entity has when it runs, so the change has nothing to add.
// This is what a subscriber that has stopped reading costs per change, so it is answered from
// the adapter's flags, its flow-out's bits, its output's level and whether its flow-out is the
// last one scheduled (else the change must move it behind the others, see
// prepareImmediateTransmission).
bool Sa::zelCoalesces(int bit) const {
   if ((zelFlags().value() & coalescingMask) != coalescingFlags) return false;
   FlowOut const* f = rawFlowOut();
   if (!f || !f->zelIsDirty(0, bit)) return false;
   Zel::NboAttrLog::Out const* out = rawNboAttrLogOut();
   if (!out || out->hasSufficientBuffer()) return false;
   // Behind the flow-outs scheduled since it changed last, the change would move it back.
   Zel::NboAttrLog::Demuxer const* demuxer = streamDemuxer();
   return demuxer && demuxer->isLastQueued(this);
}

// Each scalar handler: the checks, then the entity's value at the time of writing.
#define HOSTWATCH_SA_SCALAR(name, Name, id, width, inc, bit) \
   void Sa::on##Name() {                                     \
      if (!zelCoalesces(bit)) (void)zelSerialize##Name();    \
   }                                                         \
   Sa::Outcome Sa::zelSerialize##Name() {                    \
      Outcome const may = zelMayWrite(id, #name);            \
      if (may != Outcome::written) return may;               \
      return zelWriteOrDefer(id, 0, bit, [this] {            \
         Zel::width const v = rawEntity()->name();           \
         return zelWriteScalar(id, v, payloadLength(v));     \
      });                                                    \
   }
HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_SCALAR)
#undef HOSTWATCH_SA_SCALAR

void Sa::onIsNondestructing() { (void)zelSerializeIsNondestructing(); }

Sa::Outcome Sa::zelSerializeIsNondestructing() {
   AttributeId const id = Zel::Entity::isNondestructingAttrId;
   Outcome const may = zelMayWrite(id, "isNondestructing");
   if (may != Outcome::written) return may;
   return zelWriteOrDefer(id, 0, 0, [this, id] {
      return zelWriteScalar(id, rawEntity()->isNondestructing() ? 1 : 0, 1);
   });
}

Sa::Outcome Sa::zelSerializeAttr(AttributeId id) {
   switch (id) {
      case Zel::Entity::isNondestructingAttrId:
         return zelSerializeIsNondestructing();
#define HOSTWATCH_SA_CASE(name, Name, id, width, inc, bit) \
   case id:                                                \
      return zelSerialize##Name();
         HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_CASE)
#undef HOSTWATCH_SA_CASE
      default:
         return Outcome::dropped;
   }
}

void Sa::doNotification(AttributeId id, void* key) {
   switch (id) {
      case Zel::Entity::isNondestructingAttrId:
         onIsNondestructing();
         return;
#define HOSTWATCH_SA_NOTIFY(name, Name, id, width, inc, bit) \
   case id:                                                  \
      on##Name();                                            \
      return;
         HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_SA_NOTIFY)
#undef HOSTWATCH_SA_NOTIFY
      case macEventLogAttrId:
      case -macEventLogAttrId:
         if (key) onMacEventLog(*static_cast<Zel::U32 const*>(key));
         return;
      default:
         return;
   }
}

// ---- the scheduled flow-out

AttributeId Sa::handleAttrFlowOut(AttributeId start) {
   FlowOut* f = rawFlowOut();
   HandlingScheduledFlowOutAnchor handling(this, f != nullptr);
   if (!f) return 0;
   Ptr<FlowOut> keep(f);
   f->stoppedIs(false);
   // Aborts owed to the peer go before anything else.
   for (AttributeId id : std::vector<AttributeId>(f->pendingAborts())) {
      sendTransactionMarker(id, transactionAbort, 0);
      if (f->stopped()) return start;
      f->pendingAbortDel(id);
   }
   std::size_t i;
   if (start < Zel::Entity::isNondestructingAttrId) {
      if (AttributeId next = Zel::Entity::ZelNboAttrLogSa::handleAttrFlowOut(start)) return next;
      if (!continueFlowOut()) return Zel::Entity::isNondestructingAttrId;
      i = 0;
   } else {
      i = orderIndex(start);
      if (i == streamedCount) return 0;
   }
   WholeStateRun run(this, f);
   try {
      for (; i < streamedCount; ++i) {
         AttributeId const id = streamedOrder[i].id;
         int const bit = streamedOrder[i].bit;
         f->attrIdIs(id);
         if (id == macEventLogAttrId) {
            if (!run.end()) return run.restart();
            bool complete = true;
            if (f->zelIsDirty(0, bit)) {
               complete = zelHandleMacEventLogSerializeColl();
               if (complete) {
                  // A change the walk may have passed: walk again.
                  f->zelIsDirtyIs(0, bit, f->zelChangedDuringWalk(0, bit));
                  f->zelChangedDuringWalkIs(0, bit, false);
               }
            }
            if (f->stopped() || !complete) return id;
            if (!continueFlowOut()) return f->hasDirtyAttributes() ? streamedOrder[i + 1].id : 0;
            continue;
         }
         if (f->zelIsDirty(0, bit)) {
            run.beginAt(i);
            Outcome const outcome = zelSerializeAttr(id);
            if (outcome == Outcome::postponed || f->stopped()) return run.end() ? id : run.restart();
            // Written, or not for this adapter: either way the bit has done its job.
            f->zelIsDirtyIs(0, bit, false);
            if (outcome == Outcome::written) run.wrote(bit);
         }
         if (i + 1 < streamedCount && !continueFlowOut()) {
            return run.end() ? streamedOrder[i + 1].id : run.restart();
         }
      }
      if (!run.end()) return run.restart();
   } catch (...) {
      run.unsent();
      throw;
   }
   return f->stopped() ? streamedOrder[streamedCount - 1].id : 0;
}

}  // namespace Hostwatch
