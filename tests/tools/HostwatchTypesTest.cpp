// `hostwatch types` on the status library itself: what libHostwatch describes when the command
// loads it, by default or by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "introspection/DocumentedTypes.h"
#include "tools/Json.h"
#include "tools/TableText.h"
#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

using Names = std::vector<std::string>;

// The command runs once per test process, and the parsed document stays alive in the static. That
// is what lets typeIn() and attrOf() hand out references into it. A failed run is recorded in
// whichever test asks first.
Json const& hostwatchJson() {
   static Json const doc = [] {
      ToolRun const run = runTool({"types", "--library", HOSTWATCH_LIBRARY, "--json"});
      EXPECT_TRUE(run.exited && run.status == 0) << run.err;
      return Json::parse(run.out);
   }();
   return doc;
}

// Searches the flat list of types by qualified name. A missing type throws, which fails the
// calling test with the name in the message.
Json const& typeIn(std::string const& fullName) {
   for (auto const& t : hostwatchJson().at("types")) {
      if (t.at("fullName").get<std::string>() == fullName) return t;
   }
   throw std::runtime_error("no type " + fullName);
}

// The names keep the order of the output, because the tests below check that order and not just
// which names are present.
Names attrNames(Json const& type) {
   Names out;
   for (auto const& a : type.at("attributes")) out.push_back(a.at("name").get<std::string>());
   return out;
}

// The result points into `type`, so pass a part of a document that stays alive, as typeIn() gives.
Json const& attrOf(Json const& type, std::string const& name) {
   for (auto const& a : type.at("attributes")) {
      if (a.at("name").get<std::string>() == name) return a;
   }
   throw std::runtime_error("no attribute " + name);
}

TEST(HostwatchTypes, TheDefaultLibraryIsTheStatusLibraryFoundNextToTheCommand) {
   ToolRun const byDefault = runTool({"types", "--json"});
   ASSERT_TRUE(byDefault.exited && byDefault.status == 0) << byDefault.err;
   EXPECT_EQ(Json::parse(byDefault.out).at("namespaces").size(),
             hostwatchJson().at("namespaces").size());
   // The outputs are compared as raw text, so the order of members and the formatting have to
   // agree as well as the content.
   ToolRun const byPath = runTool({"types", "--json", "--library", HOSTWATCH_LIBRARY});
   EXPECT_EQ(byDefault.out, byPath.out);
}

TEST(HostwatchTypes, DescribesNamespaceHostwatchWithItsFiveTypesInOrder) {
   Json const& doc = hostwatchJson();
   // Types from Zel, Linkos and Bridging appear as attribute and argument types, yet only the
   // library's own namespace may be listed.
   ASSERT_EQ(doc.at("namespaces").size(), 1u);
   EXPECT_EQ(doc.at("namespaces").at(0).at("name").get<std::string>(), "Hostwatch");
   Names types;
   for (auto const& t : doc.at("namespaces").at(0).at("types"))
      types.push_back(t.get<std::string>());
   EXPECT_EQ(types, (Names{"Hostwatch::MacEvent", "Hostwatch::GeneralStatus",
                           "Hostwatch::IntfStatus", "Hostwatch::FdbStatus", "Hostwatch::Status"}));
}

TEST(HostwatchTypes, EachTypeHasItsBaseKindAndConstructorArguments) {
   struct Case {
      char const* type;
      char const* base;  // null for none
      char const* kind;
      // Pairs of argument name and type, in the order the constructor takes them; the comparison
      // below is sensitive to that order.
      std::vector<std::pair<std::string, std::string>> args;
   };
   Case const cases[] = {
       {"Hostwatch::MacEvent",
        nullptr,
        "value",
        {{"time", "Zel::Seconds"},
         {"fid", "Bridging::Fid"},
         {"address", "Linkos::EthAddr"},
         {"intf", "Linkos::IntfId"},
         {"oldIntf", "Linkos::IntfId"},
         {"etype", "Bridging::EntryType"},
         {"oldEtype", "Bridging::EntryType"}}},
       {"Hostwatch::GeneralStatus", "Zel::Entity", "entity", {{"name", "Zel::Name"}}},
       {"Hostwatch::IntfStatus",
        "Hostwatch::GeneralStatus",
        "entity",
        {{"intfId", "Linkos::IntfId"}}},
       {"Hostwatch::FdbStatus", "Hostwatch::GeneralStatus", "entity", {{"fid", "Bridging::Fid"}}},
       {"Hostwatch::Status", "Hostwatch::GeneralStatus", "entity", {{"name", "Zel::Name"}}},
   };
   for (auto const& c : cases) {
      Json const& t = typeIn(c.type);
      if (c.base) {
         EXPECT_EQ(t.at("base").get<std::string>(), c.base) << c.type;
      } else {
         // A type without a base must still have the member, holding JSON null; at() would throw
         // if it were left out.
         EXPECT_TRUE(t.at("base").is_null()) << c.type;
      }
      EXPECT_EQ(t.at("kind").get<std::string>(), c.kind) << c.type;
      EXPECT_GT(t.at("size").get<double>(), 0) << c.type;
      EXPECT_TRUE(t.at("genericInterface").get<bool>()) << c.type;
      EXPECT_TRUE(t.at("registered").get<bool>()) << c.type;
      std::vector<std::pair<std::string, std::string>> args;
      for (auto const& a : t.at("constructorArgs")) {
         args.emplace_back(a.at("name").get<std::string>(), a.at("type").get<std::string>());
      }
      EXPECT_EQ(args, c.args) << c.type;
   }
   // Only this type's size is pinned to a number. For the entities the loop above just asks for a
   // size greater than zero.
   EXPECT_EQ(typeIn("Hostwatch::MacEvent").at("size").get<double>(), 40);
   Names derived;
   for (auto const& d : typeIn("Hostwatch::GeneralStatus").at("derivedTypes")) {
      derived.push_back(d.get<std::string>());
   }
   // Sorting both sides by name keeps the order in which derived types are listed out of the
   // check.
   std::sort(derived.begin(), derived.end());
   EXPECT_EQ(derived,
             (Names{"Hostwatch::FdbStatus", "Hostwatch::IntfStatus", "Hostwatch::Status"}));
}

TEST(HostwatchTypes, StatusHasItsChildCollections) {
   struct Case {
      char const* name;
      double id;
      char const* member;
      char const* keyType;
      // Names the child's own attribute that holds its key: a member of intfStatus is found by its
      // intfId, a member of fdbStatus by its fid.
      char const* keyAttr;
   };
   for (auto const& c :
        {Case{"intfStatus", 386, "Hostwatch::IntfStatus", "Linkos::IntfId", "intfId"},
         Case{"fdbStatus", 387, "Hostwatch::FdbStatus", "Bridging::Fid", "fid"}}) {
      Json const& a = attrOf(typeIn("Hostwatch::Status"), c.name);
      EXPECT_EQ(a.at("id").get<double>(), c.id) << c.name;
      EXPECT_EQ(a.at("type").get<std::string>(), c.member) << c.name;
      EXPECT_EQ(a.at("keyType").get<std::string>(), c.keyType) << c.name;
      EXPECT_EQ(a.at("keyAttrName").get<std::string>(), c.keyAttr) << c.name;
      EXPECT_EQ(a.at("keyTypeName").get<std::string>(), c.keyType) << c.name;
      // Flags are written as hex strings and compared as text, so the zero padding counts: eight
      // digits for each flag word and two for the introspection flags.
      EXPECT_EQ(a.at("flags").at(0).get<std::string>(), "0x09a20143") << c.name;
      EXPECT_EQ(a.at("flags").at(1).get<std::string>(), "0x11000400") << c.name;
      EXPECT_EQ(a.at("introspectionFlags").get<std::string>(), "0x22") << c.name;
   }
   ToolRun const table = runTool({"types", "--type", "Hostwatch::Status"});
   // The table has to show the same facts as the JSON in one row, with the key attribute in
   // brackets.
   EXPECT_EQ(attrRow(typeBlock(table.out, "Hostwatch::Status"), "intfStatus"),
             (Names{"386", "intfStatus", "Hostwatch::IntfStatus", "Linkos::IntfId", "[intfId]",
                    "0x09a20143", "0x11000400", "0x22"}));
}

TEST(HostwatchTypes, GeneralStatusAttributesComeAfterTheEntitysAndBeforeEachDerivedTypesOwn) {
   // These seven names head the list of each entity type checked here, before anything the library
   // adds.
   Names const entity{"zeroReferences",
                      "isNondestructing",
                      "name",
                      "parent",
                      "fullName",
                      "zelNboAttrLogSaForMsgChannel",
                      "zelHasAttrLogInterface"};
   Names own;
   for (hwtest::AttrRow const& row : hwtest::documented::generalStatusRows()) {
      // Rows with an id below 258 are skipped, so `own` holds only what GeneralStatus adds to the
      // entity's attributes.
      if (row.id >= 258) own.push_back(row.name);
   }
   Names general = entity;
   general.insert(general.end(), own.begin(), own.end());
   Json const& gs = typeIn("Hostwatch::GeneralStatus");
   EXPECT_EQ(attrNames(gs), general);
   for (std::size_t i = 0; i < own.size(); ++i) {
      // The ids must run without a gap in the documented order: the first own attribute has 258,
      // the next 259 and so on. An attribute inserted in the middle would shift the ones after it
      // and fail here.
      EXPECT_EQ(attrOf(gs, own[i]).at("id").get<double>(), 258 + static_cast<double>(i)) << own[i];
   }
   EXPECT_EQ(attrOf(gs, "macEventLog").at("type").get<std::string>(), "Hostwatch::MacEvent");
   EXPECT_EQ(attrOf(gs, "macEventLog").at("keyType").get<std::string>(), "Zel::U32");
   EXPECT_EQ(attrOf(gs, "logMax").at("flags").at(1).get<std::string>(), "0x40000410");

   struct Derived {
      char const* type;
      Names tail;
   };
   for (auto const& d : {Derived{"Hostwatch::IntfStatus", {"intfId", "fwkKey"}},
                         Derived{"Hostwatch::FdbStatus", {"fid", "fwkKey"}},
                         Derived{"Hostwatch::Status", {"intfStatus", "fdbStatus"}}}) {
      // Each derived list is the whole inherited list followed by the type's own tail, so
      // FdbStatus ends with fid and fwkKey.
      Names expected = general;
      expected.insert(expected.end(), d.tail.begin(), d.tail.end());
      EXPECT_EQ(attrNames(typeIn(d.type)), expected) << d.type;
   }
   // The id 386 is also that of intfStatus in Status, so an id identifies an attribute only
   // together with its type.
   EXPECT_EQ(attrOf(typeIn("Hostwatch::IntfStatus"), "intfId").at("id").get<double>(), 386);
   // The id of fwkKey is 0 although it stands last, so position in the list does not follow from
   // the id.
   EXPECT_EQ(attrOf(typeIn("Hostwatch::FdbStatus"), "fwkKey").at("id").get<double>(), 0);
}

TEST(HostwatchTypes, MacEventFieldsAreNumberedFromTwo) {
   Names const fields{"time", "fid", "address", "intf", "oldIntf", "etype", "oldEtype"};
   Json const& event = typeIn("Hostwatch::MacEvent");
   EXPECT_EQ(attrNames(event), fields);
   for (std::size_t i = 0; i < fields.size(); ++i) {
      Json const& a = attrOf(event, fields[i]);
      // The id is the position plus two: time has 2, fid 3, and oldEtype, the seventh field, 8.
      EXPECT_EQ(a.at("id").get<double>(), 2 + static_cast<double>(i)) << fields[i];
      EXPECT_EQ(a.at("flags").at(0).get<std::string>(), "0x0022010f") << fields[i];
      EXPECT_EQ(a.at("flags").at(1).get<std::string>(), "0x00000400") << fields[i];
      EXPECT_EQ(a.at("introspectionFlags").get<std::string>(), "0x02") << fields[i];
   }
   EXPECT_EQ(attrOf(event, "intf").at("type").get<std::string>(), "Linkos::IntfId");
}

}  // namespace
