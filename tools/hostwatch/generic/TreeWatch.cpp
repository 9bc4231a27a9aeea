/*
 * Follows entities by hanging a client on each one's generic interface and comparing what is
 * reported with the texts recorded earlier. Following an entity records its state, then follows
 * its children the same way, so a whole tree is reached from its root. A report leads to a fresh
 * read of the attribute or member; if the text differs, the record is updated and a line goes out
 * through one common writer, which stamps and flushes it. Letting an entity go also lets go of the
 * children recorded under it.
 */
#include "generic/TreeWatch.h"

#include <chrono>
#include <sstream>

#include "OutputCheck.h"
#include "generic/GenericValues.h"

namespace HostwatchTool {

using Zel::AttributeId;
using Zel::GenericIf;
using Zel::Ptr;

// One line of output before it is formatted, either about an entity or about the publisher. A line
// about an entity carries at least one change, which write() relies on when it takes the first.
struct TreeWatch::Line {
   struct Change {
      Ptr<GenericIf> key;    // null for a scalar
      Ptr<GenericIf> value;  // null: the member was deleted
   };
   Line() = default;
   // Lets callers build a line from a braced list; the burst flag stays false, so the line is
   // written as a single change unless the caller sets it.
   Line(std::string r, std::string a, std::vector<Change> c)
       : ref(std::move(r)), attr(std::move(a)), changes(std::move(c)) {}

   std::string ref;  // empty: a line about the publisher
   std::string attr;
   std::vector<Change> changes;
   // Chooses the JSON shape only: true gives a "changes" array, false puts the one change straight
   // into the object. The text form lists however many changes there are.
   bool burst = false;
   std::string event, reason;  // of the publisher
};

// One entity followed: its generic interface, and the state last written of it (each value's
// text, by attribute and by key).
class TreeWatch::Watched : public GenericIf::Client {
public:
   // The reference text and the table of attributes are taken once here; every later line and
   // every look-up of a reported id uses them.
   Watched(TreeWatch& w, Ptr<GenericIf> gi) : w_(w), gi_(std::move(gi)) {
      ref_ = valueText(*gi_);
      for (Zel::ZelAttr const* a : stateAttributes(gi_->type())) attrs_[a->id()] = a;
   }

   // Takes the state, writes it unless `quietly`, and follows what is below.
   void start(bool quietly) {
      gi_->notificationDeferredIs(w_.style_.coalesce);
      gi_->clientIs(Ptr<GenericIf::Client>(this));
      for (auto const& [id, a] : attrs_) {
         if (!a->isCollection()) {
            Ptr<GenericIf> v = readScalar(*gi_, *a);
            // Recorded even when nothing is written, so that with a quiet start the first report
            // is still compared with the state at the start and only a real difference is printed.
            scalars_[id] = valueText(*v);
            if (!quietly) w_.write({ref_, a->name().stdString(), {{nullptr, v}}});
            continue;
         }
         for (Member const& m : readMembers(*gi_, *a)) {
            members_[id][valueText(*m.key)] = valueText(*m.value);
            if (!quietly) w_.write({ref_, a->name().stdString(), {{m.key, m.value}}});
            // Called after the member's own line is written, so a child's state follows the line
            // that names the child.
            if (holdsEntities(*a)) child(*a, valueText(*m.key), m.value, quietly);
         }
      }
   }

   // Lets go of the generic interface and of every child followed.
   void stop() {
      gi_->clientDel(this);
      for (auto const& [key, entity] : children_) w_.entityDel(entity);
      children_.clear();
   }

   void onAttribute(GenericIf&, AttributeId id) override {
      auto it = attrs_.find(id);
      // Attributes outside the entity's state, such as its name or parent, are not in the table,
      // and reports about them are dropped here.
      if (it == attrs_.end()) return;
      Zel::ZelAttr const& a = *it->second;
      if (!a.isCollection()) {
         Ptr<GenericIf> v = readScalar(*gi_, a);
         std::string text = valueText(*v);
         // The comparison is between text forms, so a report that leaves the text the same writes
         // nothing, for example when a resync sends the value again.
         if (scalars_[id] == text) return;
         scalars_[id] = std::move(text);
         w_.write({ref_, a.name().stdString(), {{nullptr, v}}});
         return;
      }
      // Any number of members changed: all of them against what was written.
      std::map<std::string, std::string>& known = members_[id];
      // Sorted by the key's text, not in the collection's order, so changed members come out with
      // "10" before "9".
      std::map<std::string, Member> now;
      for (Member& m : readMembers(*gi_, a)) now[valueText(*m.key)] = std::move(m);
      Line line{ref_, a.name().stdString(), {}};
      std::vector<std::pair<std::string, Ptr<GenericIf>>> joined;
      // First pass, for members that are gone. With a:1, b:2, c:3 recorded and b:2, c:4, d:5 now,
      // it reports a as deleted; the next pass skips b and reports c as 4 and d as 5.
      for (auto k = known.begin(); k != known.end();) {
         if (now.count(k->first)) {
            ++k;
            continue;
         }
         // The member is no longer in the collection to supply its key, so the key is read back
         // from the recorded text.
         line.changes.push_back({keyOf(a, k->first), nullptr});
         left(k->first);
         // Erasing returns the next position; the old one is invalid from here on, which is why
         // the key is used before this step.
         k = known.erase(k);
      }
      for (auto const& [keyText, m] : now) {
         std::string text = valueText(*m.value);
         auto k = known.find(keyText);
         if (k != known.end() && k->second == text) continue;
         bool const isNew = k == known.end();
         // Recorded whether the member is new or changed; whether it was new had to be worked out
         // before, because this assignment creates the entry.
         known[keyText] = std::move(text);
         line.changes.push_back({m.key, m.value});
         if (isNew && holdsEntities(a)) joined.emplace_back(keyText, m.value);
      }
      if (line.changes.empty()) return;
      // A single change is written in the plain form even with coalescing. In the example above
      // the coalesced text ends in "a deleted; c 4; d 5", and without coalescing the same changes
      // make three lines.
      if (w_.style_.coalesce && line.changes.size() > 1) {
         line.burst = true;
         w_.write(line);
      } else {
         for (auto const& c : line.changes) w_.write({ref_, line.attr, {c}});
      }
      // Left until the collection's lines are out, so that a new child's state comes after the
      // line that announces it. It is never quiet: a child that joins later is news even with a
      // quiet start.
      for (auto const& [keyText, value] : joined) child(a, keyText, value, false);
   }

   void onAttribute(GenericIf&, AttributeId id, GenericIf const& key) override {
      auto it = attrs_.find(id);
      if (it == attrs_.end() || !it->second->isCollection()) return;
      Zel::ZelAttr const& a = *it->second;
      std::string const keyText = valueText(key);
      // The report passes a plain reference, while the look-up and the line both need a counted
      // pointer.
      Ptr<GenericIf> const k = key.clone();
      // The report does not say whether the member was set or deleted; the current copy decides,
      // and null means it is gone.
      Ptr<GenericIf> const v = readMember(*gi_, a, k);
      std::map<std::string, std::string>& known = members_[id];
      auto at = known.find(keyText);
      if (!v) {
         // A member that came and went before it was ever recorded is not worth a deletion line.
         if (at == known.end()) return;
         known.erase(at);
         w_.write({ref_, a.name().stdString(), {{k, nullptr}}});
         left(keyText);
         return;
      }
      std::string text = valueText(*v);
      if (at != known.end() && at->second == text) return;
      bool const isNew = at == known.end();
      known[keyText] = std::move(text);
      w_.write({ref_, a.name().stdString(), {{k, v}}});
      if (isNew && holdsEntities(a)) child(a, keyText, v, false);
   }

private:
   Ptr<GenericIf> keyOf(Zel::ZelAttr const& a, std::string const& text) const {
      return a.keyType()->genericIfFromStrep(Zel::String8(text), true);
   }
   void child(Zel::ZelAttr const&, std::string const& keyText, Ptr<GenericIf> const& value,
              bool quietly) {
      Ptr<GenericIf> gi = Zel::ZelType::genericIf(value->wrappedObject(), true);
      // A member whose object has no generic interface cannot be followed; its line in the
      // collection is still written.
      if (!gi) return;
      children_[keyText] = gi->wrappedObject();
      w_.entityIs(gi, quietly);
   }
   void left(std::string const& keyText) {
      auto c = children_.find(keyText);
      if (c == children_.end()) return;
      Zel::PtrInterface const* entity = c->second;
      children_.erase(c);
      w_.entityDel(entity);
   }

   TreeWatch& w_;
   Ptr<GenericIf> gi_;
   std::string ref_;
   std::map<AttributeId, Zel::ZelAttr const*> attrs_;
   std::map<AttributeId, std::string> scalars_;
   std::map<AttributeId, std::map<std::string, std::string>> members_;
   std::map<std::string, Zel::PtrInterface const*> children_;
};

TreeWatch::TreeWatch(std::ostream& out, WatchStyle style) : out_(out), style_(style) {}

// Starts again from the first entry each time, because letting one entity go can remove its
// children from the map as well and would leave a running iterator invalid.
TreeWatch::~TreeWatch() {
   while (!watched_.empty()) entityDel(watched_.begin()->first);
}

void TreeWatch::entityIs(Ptr<GenericIf> const& gi, bool quietly) {
   Zel::PtrInterface const* entity = gi ? gi->wrappedObject() : nullptr;
   if (!entity || watched_.count(entity)) return;
   Ptr<Watched> w(new Watched(*this, gi));
   // Entered before it starts, because starting follows the children and comes back to this
   // method; an entity met again on the way is then found here and skipped.
   watched_[entity] = w;
   w->start(quietly);
}

bool TreeWatch::watches(Zel::PtrInterface const* entity) const {
   return watched_.count(entity) != 0;
}

void TreeWatch::entityDel(Zel::PtrInterface const* entity) {
   auto it = watched_.find(entity);
   if (it == watched_.end()) return;
   // This copy of the pointer keeps the object alive through stop(), after the map has given up
   // its own.
   Ptr<Watched> const w = it->second;
   watched_.erase(it);
   w->stop();
}

// Leaves the reference empty, which is how write() tells a line about the publisher from one about
// an entity.
void TreeWatch::publisherIs(std::string const& what, std::string const& why) {
   Line line;
   line.event = what;
   line.reason = why;
   write(line);
}

void TreeWatch::write(Line const& line) {
   // The stamp is the time of writing on this machine, not one sent by the publisher. A burst has
   // a single stamp for all its changes.
   double const now = std::chrono::duration<double>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
   std::string const time = isoTime(now, style_.zone);
   if (style_.json) {
      Json j = Json::object();
      j["time"] = time;
      if (line.ref.empty()) {
         j["publisher"] = line.event;
         if (!line.reason.empty()) j["reason"] = jsonString(line.reason);
      } else {
         j["ref"] = jsonString(line.ref);
         j["attribute"] = jsonString(line.attr);
         // Shared by the single and the burst shape, so a change looks the same in both. A scalar
         // has no key, and a deleted member has "deleted" in place of a value.
         auto change = [](Json& into, Line::Change const& c) {
            if (c.key) into["key"] = valueJson(*c.key);
            if (c.value) {
               into["value"] = valueJson(*c.value);
            } else {
               into["deleted"] = true;
            }
         };
         if (line.burst) {
            Json changes = Json::array();
            for (auto const& c : line.changes) {
               Json one = Json::object();
               change(one, c);
               changes.push_back(std::move(one));
            }
            j["changes"] = std::move(changes);
         } else {
            change(j, line.changes.front());
         }
      }
      out_ << jsonText(j, [](std::string_view, Json const&) { return true; });
   } else {
      std::ostringstream s;
      s << time << ' ';
      if (line.ref.empty()) {
         s << "publisher " << line.event;
         if (!line.reason.empty()) s << ": " << line.reason;
      } else {
         s << line.ref << ' ' << line.attr;
         // A space before the first change and "; " before each later one, so the separator never
         // trails.
         char const* sep = " ";
         for (auto const& c : line.changes) {
            s << sep;
            if (c.key) s << valueText(*c.key) << ' ';
            s << (c.value ? valueText(*c.value) : std::string("deleted"));
            sep = "; ";
         }
      }
      out_ << s.str() << '\n';
   }
   // Done for every line, so that a reader at the other end of a pipe sees a change when it
   // happens rather than when a buffer fills.
   flush();
}

void TreeWatch::flush() { flushOrThrow(out_, "the changes to standard output"); }

}  // namespace HostwatchTool
