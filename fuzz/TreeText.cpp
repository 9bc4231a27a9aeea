/*
 * Turns the status trees of a directory into something that can be compared. One form is a full
 * text, made for reading and for reports; the other is a pair of digests over the same state, for
 * frequent use. Both walk the entries in the order the directory names them, so two directories
 * compare equal only if that order matches too. When texts differ, a helper cuts both down to the
 * part around the first difference.
 */
#include "TreeText.h"

#include <Hostwatch/GeneralStatus.h>

#include <Hostwatch/Status.h>
#include <Zel/ZelType.h>

#include <bit>
#include <functional>

#include "e2e/StatusDump.h"

namespace hwfuzz {

std::string treeText(Zel::Dir const& dir, SyncStates states) {
   std::string text;
   for (Zel::Name const& name : dir.entryNames()) {
      Zel::Ptr<Zel::Dir::Entry> const entry = dir.entry(name);
      text += "entry " + name.stdString();
      if (states == SyncStates::shown) text += " state " + std::to_string(entry->syncState());
      text += "\n";
      if (auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity())) {
         text += hwe2e::dumpStatus(*s);
      } else {
         text += "(not a status)\n";
      }
   }
   return text;
}

namespace {

// Each number is mixed into the running state, so the order of adding matters. Multiplying only
// carries low bits upwards; the shift brings high bits back down.
class Digest {
public:
   void add(std::uint64_t v) {
      h_ = (h_ ^ v) * 0x100000001b3ull;
      h_ ^= h_ >> 29;
   }
   // std::hash promises equal results only within one run of a program, so digests must not be
   // stored or compared between runs.
   void add(std::string_view s) { add(std::hash<std::string_view>()(s)); }
   std::uint64_t value() const { return h_; }

private:
   std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Only numbers and views: the digest is taken around every frame.
void addStatus(Digest& d, Hostwatch::GeneralStatus const& s) {
   // The type counts by its address, which also holds only within this process.
   d.add(reinterpret_cast<std::uintptr_t>(s.fwkType()));
   d.add(s.isNondestructing());
// The attribute list expands to one add per scalar, so an attribute added to that list enters the
// digest by itself.
#define HWFUZZ_DIGEST(name, Name, id, width, inc, bit) d.add(s.name());
   HOSTWATCH_SCALAR_ATTRS(HWFUZZ_DIGEST)
#undef HWFUZZ_DIGEST
   d.add(s.macEventLogSize());
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      Hostwatch::MacEvent const e = it.value();
      d.add(it.key());
      // Uses the exact bits of the time, so even 0.0 and -0.0 count as different.
      d.add(std::bit_cast<std::uint64_t>(e.time()));
      d.add(e.fid());
      for (std::size_t i = 0; i < Linkos::EthAddr::length; ++i) d.add(e.address()[i]);
      d.add(e.intf().nameView());
      d.add(e.oldIntf().nameView());
      d.add(static_cast<std::uint64_t>(e.etype()));
      d.add(static_cast<std::uint64_t>(e.oldEtype()));
   }
   // Only the root type has the two child collections. This test makes the cast below valid and
   // ends the recursion at children of other types.
   if (s.fwkType() != Hostwatch::Status::_fwkType()) return;
   auto const& root = static_cast<Hostwatch::Status const&>(s);
   d.add(root.intfStatusSize());
   for (auto it = root.intfStatusIteratorConst(); !it.done(); ++it) {
      d.add(it.key().nameView());
      addStatus(d, *it.member());
   }
   d.add(root.fdbStatusSize());
   for (auto it = root.fdbStatusIteratorConst(); !it.done(); ++it) {
      d.add(it.key());
      addStatus(d, *it.member());
   }
}

}  // namespace

// Names go into both digests but the sync state into one only, so a caller can tell a change of
// contents from a change of state. An entry that is not a status adds just its name to the
// contents.
TreePrint treePrint(Zel::Dir const& dir) {
   Digest contents;
   Digest states;
   for (Zel::Name const& name : dir.entryNames()) {
      Zel::Ptr<Zel::Dir::Entry> const entry = dir.entry(name);
      contents.add(name.view());
      states.add(name.view());
      states.add(entry->syncState());
      if (auto const* s = dynamic_cast<Hostwatch::GeneralStatus const*>(entry->entity())) {
         addStatus(contents, *s);
      }
   }
   return {contents.value(), states.value()};
}

std::string textDiff(std::string_view a, std::string_view b, char const* aName, char const* bName) {
   std::size_t same = 0;
   while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
   // Steps back to the start of the differing line. For "x 1\ny 2" and "x 1\ny 3", same is 6, the
   // newline is at 3, and both texts are shown from 4, the "y". That start is never past the end
   // of either text, so substr cannot throw.
   std::size_t const line = a.substr(0, same).rfind('\n');
   std::size_t const from = line == std::string_view::npos ? 0 : line + 1;
   constexpr std::size_t shown = 1500;
   return std::string(aName) + ", from the first difference:\n" +
          std::string(a.substr(from, shown)) + "\n" + bName + ", from there:\n" +
          std::string(b.substr(from, shown));
}

}  // namespace hwfuzz
