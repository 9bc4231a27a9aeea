#include "agent/MacTableStatus.h"

#include <algorithm>

#include "status/StatusView.h"

namespace HostwatchTool {

namespace {

using Hostwatch::MacEvent;

// 0 means "no event" in logFirst and logLast, so the numbers skip it when they wrap.
Zel::U32 nextSeq(Zel::U32 seq) { return seq == 0xffffffffu ? 1 : seq + 1; }

enum class EventKind { add, remove, move, other };

void countEvent(Hostwatch::GeneralStatus& s, EventKind kind) {
   switch (kind) {
      case EventKind::add: s.addEventsInc(1); break;
      case EventKind::remove: s.removeEventsInc(1); break;
      case EventKind::move: s.moveEventsInc(1); break;
      case EventKind::other: s.otherEventsInc(1); break;
   }
}

void countEntry(Hostwatch::GeneralStatus& s, Bridging::EntryType t, int delta) {
   // An entry type without a counter (unknown) still makes events; it counts nowhere.
   if (CounterAttr const* c = macCounterOf(t)) c->add(s, delta);
}

}  // namespace

MacTableStatus::MacTableStatus(Zel::Ptr<Hostwatch::Status> status) : status_(std::move(status)) {}

MacEntry const* MacTableStatus::entry(Key key) const {
   auto it = entries_.find(key);
   return it == entries_.end() ? nullptr : &it->second;
}

std::vector<MacTableStatus::Key> MacTableStatus::keys() const {
   std::vector<Key> out;
   out.reserve(entries_.size());
   for (auto const& [key, e] : entries_) out.push_back(key);
   return out;
}

void MacTableStatus::portIs(Linkos::IntfId port) {
   if (status_->intfStatus(port)) return;
   status_->intfStatusIs(port);
   touch(*status_);
}

void MacTableStatus::portDel(Linkos::IntfId port, Zel::Seconds now) {
   if (!status_->intfStatus(port)) return;
   std::vector<Key> left;
   for (auto const& [key, e] : entries_) {
      if (!e.own && e.intf == port) left.push_back(key);
   }
   for (Key k : left) entryDel(k, now);
   status_->intfStatusDel(port);
   touch(*status_);
}

void MacTableStatus::entryIs(Key key, MacEntry const& e, Zel::Seconds now) {
   auto [it, added] = entries_.try_emplace(key, e);
   if (added) {
      apply(nullptr, &e, now);
      return;
   }
   if (it->second == e) return;
   MacEntry const was = it->second;
   it->second = e;
   if (was.fid != e.fid) {
      // An event belongs to one fid: out of the old one, into the new one.
      apply(&was, nullptr, now);
      apply(nullptr, &e, now);
   } else {
      apply(&was, &e, now);
   }
}

void MacTableStatus::entryDel(Key key, Zel::Seconds now) {
   auto it = entries_.find(key);
   if (it == entries_.end()) return;
   MacEntry const was = it->second;
   entries_.erase(it);
   apply(&was, nullptr, now);
}

void MacTableStatus::clear(Zel::Seconds now) {
   for (Key k : keys()) entryDel(k, now);
   if (status_->intfStatusSize() > 0 || status_->fdbStatusSize() > 0) {
      status_->intfStatusDelAll();
      status_->fdbStatusDelAll();
      touch(*status_);
   }
}

void MacTableStatus::batchEnd() {
   for (auto const& s : touched_) s->versionInc(1);
   touched_.clear();
}

void MacTableStatus::scopesOf(MacEntry const& e, std::vector<Scope*>& into) {
   into.push_back(status_.ptr());
   if (e.own) return;
   Zel::Ptr<Hostwatch::FdbStatus> fid = status_->fdbStatus(e.fid);
   if (!fid) fid = status_->fdbStatusIs(e.fid);
   into.push_back(fid.ptr());
   Zel::Ptr<Hostwatch::IntfStatus> intf = status_->intfStatus(e.intf);
   if (!intf) intf = status_->intfStatusIs(e.intf);
   into.push_back(intf.ptr());
}

// One event: `was` and `now` are the entry before and after (null when absent); they share a
// fid. Every scope of either side counts the event and logs it; the counters move from the
// scopes of `was` to those of `now`.
void MacTableStatus::apply(MacEntry const* was, MacEntry const* now, Zel::Seconds time) {
   std::vector<Scope*> before, after;
   if (was) scopesOf(*was, before);
   if (now) scopesOf(*now, after);
   EventKind const kind = !was                    ? EventKind::add
                          : !now                  ? EventKind::remove
                          : was->intf != now->intf ? EventKind::move
                                                   : EventKind::other;
   std::vector<Scope*> all = before;
   for (Scope* s : after) {
      if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
   }
   for (Scope* s : before) countEntry(*s, was->etype, -1);
   for (Scope* s : after) countEntry(*s, now->etype, 1);
   MacEntry const& any = now ? *now : *was;
   MacEvent const event(time, any.fid, any.address, now ? now->intf : Linkos::IntfId(),
                        was ? was->intf : Linkos::IntfId(),
                        now ? now->etype : Bridging::EntryType::unknown,
                        was ? was->etype : Bridging::EntryType::unknown);
   for (Scope* s : all) {
      countEvent(*s, kind);
      record(*s, event);
   }
}

void MacTableStatus::record(Scope& s, MacEvent const& e) {
   // Room first, so that the log never holds more than logMax events, not even for a moment.
   if (s.macEventLogSize() >= s.logMax()) {
      Zel::U32 const oldest = s.logFirst();
      s.macEventLogDel(oldest);
      s.logFirstIs(nextSeq(oldest));
   }
   bool const wasEmpty = s.macEventLogSize() == 0;
   Zel::U32 const seq = nextSeq(s.logLast());
   s.macEventLogIs(seq, e);
   if (wasEmpty) s.logFirstIs(seq);
   s.logLastIs(seq);
   touch(s);
}

void MacTableStatus::touch(Scope& s) {
   for (auto const& t : touched_) {
      if (t.ptr() == &s) return;
   }
   touched_.emplace_back(&s);
}

}  // namespace HostwatchTool
