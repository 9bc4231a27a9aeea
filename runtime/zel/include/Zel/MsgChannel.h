// Zel::MsgChannel: what the runtime knows of the message channel an adapter streams on while a
// peer's announcement of a child is being applied.
//
// A channel is the set of adapters that stream one mounted tree on one connection; each has an
// entry (Constrainer::ZelEntry) that the tree's adapters share and whose mode says how far the
// peer has come with it (bound: an announcement of the peer has been applied; in sync: the
// peer's sync mode has arrived). While a DeserializingEidAnchor lives, the thread's constrainer
// holds the entity id that the peer announced for the next child of a parent, so that whoever
// binds that child's adapter binds it to the announced id and to nothing read elsewhere.
// The rule: anchors are strictly scoped (LIFO) and belong to the thread that made them.
#pragma once

#include <Zel/EntityId.h>
#include <Zel/Ptr.h>
#include <Zel/Types.h>

#include <vector>

namespace Zel {

class Entity;

namespace MsgChannel {

class Constrainer {
public:
   class ZelEntry;
   enum Mode : U8 { modeNone = 0, modeBound = 1, modeInSync = 3 };

   // The entity id announced for the next child of `parent`, or an unassigned id when no
   // anchor for that parent lives.
   EntityId deserializingEid(Entity const* parent) const;

   void zelAnchorIs(EntityId eid, Entity const* parent);
   void zelAnchorDel();

private:
   struct Anchor {
      EntityId eid;
      Entity const* parent;
   };
   std::vector<Anchor> anchors_;
};

class Constrainer::ZelEntry : public PtrInterface {
public:
   static Ptr<ZelEntry> zelEntryIs() { return Ptr<ZelEntry>(new ZelEntry); }
   Mode mode() const { return mode_; }
   void modeIs(Mode m) { mode_ = m; }

private:
   ZelEntry() = default;
   Mode mode_ = modeNone;
};

// The thread's constrainer.
Constrainer* constrainer();

class DeserializingEidAnchor {
public:
   DeserializingEidAnchor(EntityId eid, Entity const* parent) {
      constrainer()->zelAnchorIs(eid, parent);
   }
   ~DeserializingEidAnchor() { constrainer()->zelAnchorDel(); }
   DeserializingEidAnchor(DeserializingEidAnchor const&) = delete;
   DeserializingEidAnchor& operator=(DeserializingEidAnchor const&) = delete;
};

}  // namespace MsgChannel
}  // namespace Zel
