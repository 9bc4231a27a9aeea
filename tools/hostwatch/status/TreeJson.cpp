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
   for (CounterAttr const& c : counterAttrs()) counters[c.name] = c.read(s);
   node["counters"] = std::move(counters);
   Json events = Json::array();
   for (LoggedEvent const& l : eventsOldestFirst(s)) events.push_back(eventJson(l));
   node["events"] = std::move(events);
}

bool treeOneLine(std::string_view key, Json const& container) {
   return key == "events" && container.is_object();
}

}  // namespace

std::string renderTreeJson(Hostwatch::GeneralStatus const& status) {
   Json root{{"name", jsonString(status.name().stdString())}};
   addGeneral(root, status);
   Json interfaces = Json::array();
   for (auto const* intf : interfacesInOrder(status)) {
      Json node{{"intf", jsonString(intf->intfId().nameView())}};
      addGeneral(node, *intf);
      interfaces.push_back(std::move(node));
   }
   Json fids = Json::array();
   for (auto const* fid : fidsInOrder(status)) {
      Json node{{"fid", fid->fid().value()}};
      addGeneral(node, *fid);
      fids.push_back(std::move(node));
   }
   root["interfaces"] = std::move(interfaces);
   root["fids"] = std::move(fids);
   return jsonText(root, &treeOneLine);
}

}  // namespace HostwatchTool
