/*
 * Builds two tallies of forwarding entries that can be compared as plain maps. kernelTally
 * classifies and counts the entries one by one, while mirrorTally copies counters that are already
 * summed. They agree only because both use the same keys, "switch", "intf NAME" and "fid N", with
 * the counter names below them, and because neither keeps a zero or an empty scope. describe turns
 * either one into text for a failure message.
 */
#include "agent/FdbTally.h"

#include <algorithm>
#include <sstream>

#include "agent/NetnsLab.h"

namespace AgentTest {

namespace {

bool hasFlag(Json const& e, char const* flag) {
   if (!e.contains("flags")) return false;
   auto const& f = e.at("flags");
   return std::find(f.begin(), f.end(), flag) != f.end();
}

// The order of the tests matters: an externally learned entry is learnedRemoteMacs even when it is
// also static or sticky. A missing state counts as not fixed, so an entry with neither state nor
// flags is learnedDynamicMacs.
std::string kindOf(Json const& e) {
   std::string const state = e.value("state", "");
   bool const fixed = state == "permanent" || state == "static";
   bool const sticky = hasFlag(e, "sticky");
   if (hasFlag(e, "extern_learn")) return "learnedRemoteMacs";
   if (fixed) return sticky ? "configuredSecureMacs" : "configuredStaticMacs";
   if (sticky) return "configuredDynamicMacs";
   return "learnedDynamicMacs";
}

// The name is tested before the value is read, so counters of events or versions are never
// converted here.
void countersOf(Json const& scope, std::map<std::string, std::uint64_t>& into) {
   for (auto it = scope.at("counters").begin(); it != scope.at("counters").end(); ++it) {
      std::string const& name = it.key();
      if (name.size() > 4 && name.ends_with("Macs") && it.value().get<std::uint64_t>() > 0) {
         into[name] = it.value().get<std::uint64_t>();
      }
   }
}

}  // namespace

// vlanFiltering must match the bridge's real setting. Without filtering each port entry counts in
// fid 1, whatever its VLAN; with it, VLAN 10 counts in fid 10 and an entry without a VLAN in fid
// 0.
Tally kernelTally(std::string const& ns, std::string const& bridge, bool vlanFiltering) {
   Json const entries = Json::parse(NetnsLab::run("bridge -n " + ns + " -j fdb show br " + bridge));
   Tally t;
   for (Json const& e : entries) {
      // The bridge's forwarding database, not the devices' own address lists.
      if (e.value("master", "") != bridge) continue;
      std::string const kind = kindOf(e);
      ++t["switch"][kind];
      if (e.at("ifname") == bridge) continue;  // the bridge's own: the switch only
      ++t["intf " + e.at("ifname").get<std::string>()][kind];
      int const fid = vlanFiltering ? e.value("vlan", 0) : 1;
      ++t["fid " + std::to_string(fid)][kind];
   }
   return t;
}

Tally mirrorTally(Json const& tree) {
   Tally t;
   countersOf(tree, t["switch"]);
   for (Json const& i : tree.at("interfaces")) {
      countersOf(i, t["intf " + i.at("intf").get<std::string>()]);
   }
   for (Json const& f : tree.at("fids")) {
      countersOf(f, t["fid " + std::to_string(f.at("fid").get<int>())]);
   }
   // Indexing t above creates a scope even when all its counters are zero. Such scopes must go, as
   // kernelTally creates one only when it counts an entry.
   for (auto it = t.begin(); it != t.end();) it = it->second.empty() ? t.erase(it) : std::next(it);
   return t;
}

std::string describe(Tally const& t) {
   std::ostringstream s;
   for (auto const& [scope, kinds] : t) {
      s << "  " << scope << ":";
      for (auto const& [kind, n] : kinds) s << ' ' << kind << '=' << n;
      s << '\n';
   }
   return s.str();
}

}  // namespace AgentTest
