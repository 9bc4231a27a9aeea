// Zel::Dir: a directory of named entities, where a process mounts the roots it publishes and
// where the runtime mounts the roots that a peer announces on a connection.
//
// Each entry names one entity and holds it counted; a mounted entity's parent is the directory.
// An entry also says where its entity stands: owned here (local), mounted from a peer and still
// receiving its first whole state (syncing), or mounted and in sync with the peer. Observers
// (Dir::NotifieeConst) hear onEntry(name) when an entry is added, replaced, removed or changes its
// sync state. The rule: a directory, like the entities in it, is used from one thread.
#pragma once

#include <Zel/Entity.h>
#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <map>
#include <vector>

namespace Zel {

class Dir : public Entity {
public:
   class Entry;
   class NotifieeConst;

   static constexpr AttributeId entryAttrId = 256;

   enum SyncState : U8 { syncStateLocal = 0, syncStateSyncing = 1, syncStateInSync = 3 };

   static Ptr<Dir> dirIs(Name name);

   // The entry of that name, or null.
   Ptr<Entry> entry(Name const& name) const;
   // Mounts `entity` under `name`, replacing (and unmounting) an entry of that name. A null
   // entity or an empty name is refused with a RangeException.
   Ptr<Entry> entryIs(Name const& name, Ptr<Entity> const& entity,
                      SyncState state = syncStateLocal);
   // Unmounts and returns the entry of that name, or null.
   Ptr<Entry> entryDel(Name const& name);
   std::size_t entryCount() const { return entries_.size(); }
   // How many entries are mounted from a peer and still receiving their first whole state.
   std::size_t syncingCount() const { return syncing_; }
   // The names of the entries, in byte order.
   std::vector<Name> entryNames() const;

   String8 attributeString(AttributeId id) const override;
   // A root mounted in an unnamed directory keeps its own name as its full name.
   String8 childFullName(Entity const& child) const override;

   void zelEntryChanged(Name const& name);

protected:
   explicit Dir(Name name);
   ~Dir() override;

private:
   friend class NotifieeConst;
   std::map<Name, Ptr<Entry>> entries_;
   std::vector<NotifieeConst*> notifiees_;
   std::size_t syncing_ = 0;
};

class Dir::Entry : public PtrInterface {
public:
   Name const& name() const { return name_; }
   Entity* entity() const { return entity_.ptr(); }
   SyncState syncState() const { return syncState_; }
   // Whether the entity is a copy of a peer's (mounted from a connection, in sync or not): it
   // stays one while the entry is, whatever happens to the connections it came through.
   bool isCopy() const { return syncState_ != syncStateLocal; }
   // Tells the directory's observers when the state changes.
   void syncStateIs(SyncState s);
   Dir* dir() const { return dir_; }
   // The runtime's: the connection that streams the copy in (its demuxer), while one does.
   PtrInterface const* zelMountedBy() const { return mountedBy_; }
   void zelMountedByIs(PtrInterface const* by) { mountedBy_ = by; }

private:
   friend class Dir;
   Entry(Dir* dir, Name name, Ptr<Entity> entity, SyncState s)
       : dir_(dir), name_(std::move(name)), entity_(std::move(entity)), syncState_(s) {}
   Dir* dir_;  // cleared when the entry leaves its directory
   Name name_;
   Ptr<Entity> entity_;
   SyncState syncState_;
   PtrInterface const* mountedBy_ = nullptr;  // uncounted; cleared by the connection as it ends
};

// Observes a directory's entries. Attach with notifierIs(dir); registration is immediate.
class Dir::NotifieeConst : public Entity::NotifieeConst {
public:
   Dir const* rawNotifier() const {
      return static_cast<Dir const*>(Entity::NotifieeConst::rawNotifier());
   }
   // A notifier that is not a directory counts as none.
   void notifierIs(Ptr<PtrInterface const> const& n) override;
   virtual void onEntry(Name const& name) { (void)name; }

protected:
   NotifieeConst() = default;
   ~NotifieeConst() override;

private:
   friend class Dir;
};

}  // namespace Zel
