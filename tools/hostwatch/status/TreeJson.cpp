/*
 * Builds a JSON value from a status tree and turns it into text. Root, interface and fid nodes
 * each start with their identifying member and get the rest from addGeneral(), so the three share
 * one layout. renderTreeJson() applies the selection, then joins the nodes into one document or
 * writes each child as its own.
 */
#include "status/TreeJson.h"

#include "JsonText.h"
#include "status/StatusView.h"

namespace HostwatchTool {

namespace {

using Hostwatch::GeneralStatus;

Json eventJson(LoggedEvent const& l) {
   Hostwatch::MacEvent const& e = l.event;
   return Json{{"seq", l.seq},
               {"kind", eventKind(e)},
               {"time", e.time()},
               {"fid", e.fid().value()},
               {"address", addressText(e.address())},
               {"intf", jsonString(e.intf().nameView())},
               {"oldIntf", jsonString(e.oldIntf().nameView())},
               {"etype", entryTypeText(e.etype())},
               {"oldEtype", entryTypeText(e.oldEtype())}};
}

// The attributes every status entity has, after the members that say which one it is.
void addGeneral(Json& node, GeneralStatus const& s) {
   node["version"] = s.version();
   node["logFirst"] = s.logFirst();
   node["logLast"] = s.logLast();
   node["logMax"] = s.logMax();
   Json counters = Json::object();
   // Names and readers come from the counterAttrs() table, so a counter added there shows up here
   // without a change.
   for (CounterAttr const& c : counterAttrs()) counters[c.name] = c.read(s);
   node["counters"] = std::move(counters);
   Json events = Json::array();
   for (LoggedEvent const& l : eventsOldestFirst(s)) events.push_back(eventJson(l));
   node["events"] = std::move(events);
}

// Tests both the key and the kind of the JSON value passed with it; members such as "counters" or
// "fids" get false.
bool treeOneLine(std::string_view key, Json const& container) {
   return key == "events" && container.is_object();
}

// The rule for compact output: it ignores its arguments.
bool allOnOneLine(std::string_view, Json const&) { return true; }

Json intfJson(Hostwatch::IntfStatus const& intf) {
   Json node{{"intf", jsonString(intf.intfId().nameView())}};
   addGeneral(node, intf);
   return node;
}

Json fidJson(Hostwatch::FdbStatus const& fid) {
   Json node{{"fid", fid.fid().value()}};
   addGeneral(node, fid);
   return node;
}

}  // namespace

std::string renderTreeJson(Hostwatch::GeneralStatus const& status, TreeJsonOptions const& options) {
   OneLineRule const rule = options.compact ? &allOnOneLine : &treeOneLine;
   auto const interfaces = shownInterfaces(status, options.selection);
   auto const fids = shownFids(status, options.selection);
   // Without the root, the children's texts are joined with nothing added between them, and an
   // empty choice gives an empty string.
   if (!options.selection.showsRoot()) {
      std::string out;
      for (auto const* intf : interfaces) out += jsonText(intfJson(*intf), rule);
      for (auto const* fid : fids) out += jsonText(fidJson(*fid), rule);
      return out;
   }
   Json root{{"name", jsonString(status.name().stdString())}};
   addGeneral(root, status);
   Json intfArray = Json::array();
   for (auto const* intf : interfaces) intfArray.push_back(intfJson(*intf));
   Json fidArray = Json::array();
   for (auto const* fid : fids) fidArray.push_back(fidJson(*fid));
   // Both arrays are set even when no child was chosen, so a reader finds the keys in any root
   // document.
   root["interfaces"] = std::move(intfArray);
   root["fids"] = std::move(fidArray);
   return jsonText(root, rule);
}

}  // namespace HostwatchTool
