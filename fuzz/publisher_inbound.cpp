// Fuzz target: the inbound side of a publisher.
//
// The publisher serves the small tree (SmallTree.h) in a directory, as `hostwatch publish` does;
// the input is what a subscriber sends it on a fresh connection (a preamble, then frames), a
// frame at a time. What the publisher writes goes on to a real mirror, and after every frame and
// every input these hold:
//   - nothing the subscriber sent raised an internal error, other than the refusal of its writes
//     ("write-update from readonly proxy");
//   - the serving connection made no copy, entity or adapter for the subscriber, and the
//     subscriber added no interface name to the process's table;
//   - the published directory and the whole published tree are as they were (compared in full);
//   - what the publisher wrote is a well-formed attribute log, which the mirror read without a
//     refusal and, once told it is in sync, holds the published tree exactly.
// The tree, its directory and their text are built once: an input that changed them breaks the
// target anyway.
#include <Hostwatch/Status.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/StreamConnection.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Invariant.h"
#include "PeerLink.h"
#include "SmallTree.h"
#include "TreeText.h"

namespace {

using hwfuzz::broken;
using hwfuzz::PeerLink;
using hwfuzz::SyncStates;
using hwfuzz::treeText;
namespace inv = hwfuzz::invariant;
using Bytes = std::span<Zel::U8 const>;

struct Published {
   Published() : tree(hwfuzz::smallTree()), dir(Zel::Dir::dirIs("")) {
      dir->entryIs(tree->name(), tree);
      text = treeText(*dir, SyncStates::left_out);
      entities = 1 + tree->intfStatusSize() + tree->fdbStatusSize();
   }
   Zel::Ptr<Hostwatch::Status> tree;
   Zel::Ptr<Zel::Dir> dir;
   std::string text;
   std::size_t entities;
};

Published& published() {
   static Published* p = new Published;  // lives as long as the process, as a publisher's tree
   return *p;
}

bool isWriteRefusal(std::string const& internalError) {
   return internalError.starts_with("write-update from readonly proxy: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   Published& p = published();
   Linkos::IntfNameTable const& names = Linkos::IntfNameTable::processTable();
   hwfuzz::InternalErrors internal;
   PeerLink serving(Zel::NboAttrLog::Demuxer::roleAccepting, {});
   serving.demuxer().publishedDirIs(p.dir);
   PeerLink mirror(Zel::NboAttrLog::Demuxer::roleConnecting, {});
   Zel::Ptr<Zel::Dir> const mounts = Zel::Dir::dirIs("");
   mirror.demuxer().mountDirIs(mounts);
   bool mirrorInSync = false;
   // Moves what the publisher writes on to the mirror until neither moves.
   auto relay = [&] {
      for (int i = 0;; ++i) {
         bool moved = serving.step();
         if (Bytes fresh = serving.takeNew(); !fresh.empty()) {
            mirror.send(fresh);
            moved = true;
         }
         if (!moved) break;
         if (i == 200000) broken(inv::settles, "the publisher and its mirror keep moving");
      }
      mirrorInSync =
          mirrorInSync || mirror.demuxer().state() == Zel::NboAttrLog::Demuxer::stateInSync;
   };
   relay();

   for (Bytes piece : hwfuzz::framePieces(Bytes(data, size))) {
      Zel::U32 const namesBefore = names.size();
      serving.send(piece);
      relay();
      std::string const what = hwfuzz::pieceText(piece);
      for (std::string const& m : internal.messages()) {
         if (!isWriteRefusal(m)) broken(inv::noInternalError, what + ": " + m);
      }
      internal.clear();
      if (names.size() != namesBefore) {
         broken(inv::subscriberAddsNoName,
                what + " added " + std::to_string(names.size() - namesBefore) + " names");
      }
      std::size_t const copies = serving.demuxer().mountDir()->entryCount();
      std::size_t const adapters = serving.demuxer().reactorCount();
      if (copies != 0 || adapters > p.entities) {
         broken(inv::servingMakesNothing, what + ": " + std::to_string(copies) + " copies and " +
                                              std::to_string(adapters) + " adapters for " +
                                              std::to_string(p.entities) + " published entities");
      }
      Zel::Ptr<Zel::Dir::Entry> const entry = p.dir->entry(p.tree->name());
      if (!entry || entry->entity() != p.tree.ptr() ||
          entry->syncState() != Zel::Dir::syncStateLocal) {
         broken(inv::publishedDirUnchanged,
                what + ": the entry of the tree " +
                    (entry ? "says sync state " + std::to_string(entry->syncState()) : "went"));
         // As it was, for the next frame and input.
         if (entry && entry->entity() == p.tree.ptr()) {
            entry->syncStateIs(Zel::Dir::syncStateLocal);
         } else {
            p.dir->entryIs(p.tree->name(), p.tree);
         }
      }
      if (!serving.connection().isOpen()) break;
   }

   serving.hangUp();
   relay();
   serving.release();
   for (std::string const& m : internal.messages()) {
      if (!isWriteRefusal(m)) broken(inv::noInternalError, "while the subscriber went: " + m);
   }
   std::string const tree = treeText(*p.dir, SyncStates::left_out);
   if (tree != p.text) {
      broken(inv::publishedTreeUnchanged, hwfuzz::textDiff(p.text, tree, "published", "now"));
   }
   if (std::string const fault = hwfuzz::wireShapeFault(serving.written()); !fault.empty()) {
      broken(inv::wellFormedOutput, "the publisher wrote " + fault);
   }
   mirror.hangUp();
   std::string const closed = mirror.connection().closeReason().stdString();
   Zel::U64 const refused = mirror.demuxer().messagesRefused();
   if (refused != 0 || closed != "the peer closed the connection") {
      broken(inv::publisherStreamsItsTree,
             "the mirror refused " + std::to_string(refused) + " messages (" +
                 mirror.demuxer().lastRefusal().stdString() + ") and closed: " + closed);
   }
   if (mirrorInSync) {
      std::string const copy = treeText(*mounts, SyncStates::left_out);
      if (copy != p.text) {
         broken(inv::publisherStreamsItsTree,
                "in sync, but " + hwfuzz::textDiff(p.text, copy, "published", "the mirror's"));
      }
   }
   return 0;
}
