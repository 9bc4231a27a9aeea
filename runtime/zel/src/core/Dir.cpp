/*
 * Keeps named entries that each hold an entity, and tells registered notifiees the name of an
 * entry that is added, removed or changes its sync state. An entry points back to its directory
 * through dir_ while it is attached, and syncing_ counts the attached entries in the syncing
 * state. Insertion, removal and syncStateIs must therefore keep the map, dir_ and syncing_ in step
 * before they notify.
 */
#include <Zel/Dir.h>
#include <Zel/Exception.h>

#include <algorithm>

namespace Zel {

Ptr<Dir> Dir::dirIs(Name name) { return Ptr<Dir>(new Dir(std::move(name))); }

Dir::Dir(Name name) : Entity(std::move(name)) {}

// Notifiees and entries can outlive the directory, so their back pointers are cleared. The
// notifiees are reset through zelNotifierStore because notifierIs would erase from the list being
// walked.
Dir::~Dir() {
   for (NotifieeConst* n : notifiees_) n->zelNotifierStore(nullptr);
   notifiees_.clear();
   for (auto& [name, e] : entries_) {
      if (e->entity_ && e->entity_->rawParent() == this) e->entity_->parentIs(nullptr);
      e->dir_ = nullptr;
   }
}

Ptr<Dir::Entry> Dir::entry(Name const& name) const {
   auto it = entries_.find(name);
   return it == entries_.end() ? nullptr : it->second;
}

Ptr<Dir::Entry> Dir::entryIs(Name const& name, Ptr<Entity> const& entity, SyncState state) {
   if (!entity) throwRangeException("null ValidPtr");
   if (name.empty()) throwRangeException("a directory entry needs a name");
   // Replacing a name removes the old entry first, so observers hear of that name twice: once for
   // the removal and once for the new entry.
   Ptr<Entry> old = entryDel(name);
   Ptr<Entry> e(new Entry(this, name, entity, state));
   entries_.emplace(name, e);
   if (state == syncStateSyncing) ++syncing_;
   entity->parentAttrIdIs(entryAttrId);
   entity->parentIs(Ptr<Entity>(this));
   zelEntryChanged(name);
   return e;
}

Ptr<Dir::Entry> Dir::entryDel(Name const& name) {
   auto it = entries_.find(name);
   if (it == entries_.end()) return nullptr;
   Ptr<Entry> e = std::move(it->second);
   entries_.erase(it);
   if (e->syncState_ == syncStateSyncing) --syncing_;
   // An entity that has since been given another parent keeps it.
   if (e->entity_->rawParent() == this) e->entity_->parentIs(nullptr);
   e->dir_ = nullptr;
   zelEntryChanged(name);
   return e;
}

std::vector<Name> Dir::entryNames() const {
   std::vector<Name> names;
   names.reserve(entries_.size());
   for (auto const& [name, e] : entries_) names.push_back(name);
   return names;
}

String8 Dir::attributeString(AttributeId id) const {
   return id == entryAttrId ? String8("entry") : Entity::attributeString(id);
}

String8 Dir::childFullName(Entity const& child) const {
   // A child "a" of an unnamed root is just "a"; under a root named "d" it is "d/a".
   if (name().empty() && !rawParent()) return child.keyString();
   return fullName() + "/" + child.keyString();
}

void Dir::zelEntryChanged(Name const& name) {
   // Observers may come and go while they are told; tell those registered now, counted.
   std::vector<Ptr<NotifieeConst>> snapshot(notifiees_.begin(), notifiees_.end());
   for (auto const& n : snapshot) {
      if (n->rawNotifier() != this) continue;
      try {
         Expect expect(Exception::anyId);
         n->onEntry(name);
      } catch (...) {
         n->onNotificationException(entryAttrId);
      }
   }
}

void Dir::Entry::syncStateIs(SyncState s) {
   if (s == syncState_) return;
   // A detached entry still records its state but touches no count and tells nobody.
   if (dir_ && syncState_ == syncStateSyncing) --dir_->syncing_;
   if (dir_ && s == syncStateSyncing) ++dir_->syncing_;
   syncState_ = s;
   if (dir_) dir_->zelEntryChanged(name_);
}

void Dir::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& n) {
   auto const* dir = dynamic_cast<Dir const*>(n.ptr());
   Dir const* old = rawNotifier();
   if (dir == old) return;
   // Leaving the old list comes before the store, which may drop the last count on the old
   // directory. A notifier that is not a Dir casts to null and only detaches.
   if (old) {
      auto& v = const_cast<Dir*>(old)->notifiees_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
   }
   zelNotifierStore(dir);
   if (dir) const_cast<Dir*>(dir)->notifiees_.push_back(this);
}

Dir::NotifieeConst::~NotifieeConst() {
   if (Dir const* d = rawNotifier()) {
      auto& v = const_cast<Dir*>(d)->notifiees_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
   }
}

}  // namespace Zel
