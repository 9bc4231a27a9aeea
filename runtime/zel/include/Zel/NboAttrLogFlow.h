// Zel::NboAttrLog::FlowOut and FlowIn: the state of one scheduled flow-out of a stream adapter,
// and of one inbound transaction that a peer has open on an entity.
//
// A flow-out is how an adapter sends later what it could not send at once: its type's dirty bits
// (in a derived class) say which attributes still owe their value, the current attribute and a
// bookmark say where a resumable walk of a collection stopped, the stopped bit says that a write
// had to stop, and the pending aborts are transactions the peer must be told were given up. The
// adapter's demuxer runs it (Demuxer::runFlowOuts) whenever the connection's output has room.
//
// The rule for walks: a bookmark belongs to the walk that stored it. It is stored and read with
// the walk's attribute id and key type, and only that walk sees it; a walk of another collection
// finds none. It is freed when the walk takes it back, when the flow-out goes, or by
// bookmarkDel(walk).
//
// A flow-in records that the peer began a transaction of one attribute of one entity on this
// connection and has not ended or aborted it; the adapter then sends no change of that attribute
// back to the same peer.
#pragma once

#include <Zel/EntityId.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace Zel {

namespace NboAttrLog {

class Out;

// Describes the connection a flow-out serves; empty for a connection's own adapters.
struct ConnectDesc {
   String8 label;
};

class FlowOut : public PtrInterface {
public:
   static constexpr U32 stoppedBit = 0x10;

   AttributeId attrId() const { return attrId_; }
   void attrIdIs(AttributeId id) { attrId_ = id; }

   U32 zelDataBits() const { return dataBits_; }
   void zelDataBitsIs(U32 bits) { dataBits_ = bits; }
   bool stopped() const { return (dataBits_ & stoppedBit) != 0; }
   void stoppedIs(bool b) { dataBits_ = b ? (dataBits_ | stoppedBit) : (dataBits_ & ~stoppedBit); }

   // The bookmark of `walk`, or null when there is none or it belongs to another walk.
   template <class Key>
   Key const* bookmark(AttributeId walk) const {
      if (!bookmark_ || bookmark_->walk != walk || bookmark_->type() != typeid(Key)) return nullptr;
      return &static_cast<Bookmark<Key> const*>(bookmark_.get())->key;
   }
   bool hasBookmark() const { return bookmark_ != nullptr; }
   AttributeId bookmarkWalk() const { return bookmark_ ? bookmark_->walk : 0; }
   // Stores where `walk` resumes. A flow-out holds one bookmark: storing a second one while the
   // first is held is a programming error (assertion).
   template <class Key>
   void bookmarkIs(AttributeId walk, Key const& key) {
      zelCheckNoBookmark();
      bookmark_ = std::make_unique<Bookmark<Key>>(walk, key);
   }
   // Frees the bookmark if it belongs to `walk`; whether it did.
   bool bookmarkDel(AttributeId walk);

   // Transactions that this flow-out's adapter began on its output and has not ended; the
   // runtime keeps them as markers are sent.
   bool transactionOpen(AttributeId id) const;
   std::vector<AttributeId> const& openTransactions() const { return open_; }
   void transactionOpenIs(AttributeId id, bool open);

   // Aborts still owed to the peer, sent by the next run before anything else.
   std::vector<AttributeId> const& pendingAborts() const { return pendingAborts_; }
   void pendingAbortIs(AttributeId id);
   void pendingAbortDel(AttributeId id);

   // Whether anything is left to send. A type's flow-out adds its dirty bits.
   virtual bool hasDirtyAttributes() const { return !pendingAborts_.empty(); }
   // A new request for everything from `start` on, folded into this flow-out (the runtime's
   // createFlowOut when the adapter has one already). A type's flow-out sets its dirty bits.
   virtual void dirtyAttributesFromIs(AttributeId start) { (void)start; }

   ConnectDesc const& connectDesc() const { return desc_; }
   AttributeId startAttr() const { return start_; }
   bool flag() const { return flag_; }

   // The attribute the next handleAttrFlowOut call starts at (the runtime's scheduling state).
   AttributeId resumeAt() const { return resumeAt_; }
   void resumeAtIs(AttributeId id) { resumeAt_ = id; }

protected:
   // `out` is the output it serves (its adapter's), `flag` the caller's, kept for it.
   FlowOut(Ptr<Out> const& out, ConnectDesc const& desc, bool flag, AttributeId start);
   ~FlowOut() override;

private:
   struct BookmarkBase {
      explicit BookmarkBase(AttributeId w) : walk(w) {}
      virtual ~BookmarkBase() = default;
      virtual std::type_info const& type() const = 0;
      AttributeId walk;
   };
   template <class Key>
   struct Bookmark : BookmarkBase {
      Bookmark(AttributeId w, Key const& k) : BookmarkBase(w), key(k) {}
      std::type_info const& type() const override { return typeid(Key); }
      Key key;
   };
   void zelCheckNoBookmark() const;

   AttributeId attrId_ = 0;
   AttributeId start_;
   AttributeId resumeAt_ = 0;
   U32 dataBits_ = 0;
   bool flag_;
   ConnectDesc desc_;
   std::unique_ptr<BookmarkBase> bookmark_;
   std::vector<AttributeId> open_;
   std::vector<AttributeId> pendingAborts_;
};

class FlowIn : public PtrInterface {
public:
   static Ptr<FlowIn> flowInIs(EntityId eid, AttributeId aid) {
      return Ptr<FlowIn>(new FlowIn(eid, aid));
   }
   EntityId entityId() const { return eid_; }
   AttributeId aid() const { return aid_; }
   // The end of the transaction has arrived and is being applied.
   bool handlingTransaction() const { return handlingTransaction_; }
   void handlingTransactionIs(bool b) { handlingTransaction_ = b; }

private:
   FlowIn(EntityId eid, AttributeId aid) : eid_(eid), aid_(aid) {}
   EntityId eid_;
   AttributeId aid_;
   bool handlingTransaction_ = false;
};

}  // namespace NboAttrLog
}  // namespace Zel
