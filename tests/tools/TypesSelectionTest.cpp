// Which libraries `hostwatch types` loads and which of their types it shows: several libraries
// at once, the --namespace and --type filters, types read from their descriptors alone, and a
// library that describes nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/JsonReader.h"
#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

using Names = std::vector<std::string>;

struct Shown {
   std::vector<std::pair<std::string, Names>> nameSpaces;
   Names types;
};

Shown shownBy(std::vector<std::string> args) {
   args.insert(args.begin(), "types");
   args.push_back("--json");
   ToolRun const run = runTool(args);
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   Json const doc = parseJson(run.out);
   Shown s;
   for (auto const& ns : doc["namespaces"].array) {
      Names types;
      for (auto const& t : ns["types"].array) types.push_back(t.string);
      s.nameSpaces.emplace_back(ns["name"].string, types);
   }
   for (auto const& t : doc["types"].array) s.types.push_back(t["fullName"].string);
   return s;
}

TEST(TypesSelection, LoadsEveryLibraryGivenAndFiltersByNamespaceAndType) {
   std::string const shop = SHOP_LIBRARY, garden = GARDEN_LIBRARY;
   struct Case {
      std::vector<std::string> args;
      std::vector<std::pair<std::string, Names>> nameSpaces;
      Names types;
   };
   Names const shopTypes{"Shop::Price", "Shop::Item", "Shop::Gadget"};
   Case const cases[] = {
       {{"--library", shop, "--library", garden},
        {{"Shop", shopTypes}, {"Garden", {"Garden::Bed"}}},
        {"Shop::Price", "Shop::Item", "Shop::Gadget", "Garden::Bed", "Trowel"}},
       {{"--library", shop, "--library=" + garden, "--namespace", "Garden"},
        {{"Garden", {"Garden::Bed"}}},
        {"Garden::Bed"}},
       {{"--library", shop, "--library", garden, "--namespace", "Garden", "--namespace", "Shop"},
        {{"Shop", shopTypes}, {"Garden", {"Garden::Bed"}}},
        {"Shop::Price", "Shop::Item", "Shop::Gadget", "Garden::Bed"}},
       // Announcement order, whatever the order asked in; a type asked twice shows once.
       {{"--library", shop, "--library", garden, "--type", "Trowel", "--type", "Shop::Gadget",
         "--type", "Shop::Price", "--type", "Trowel"},
        {{"Shop", {"Shop::Price", "Shop::Gadget"}}},
        {"Shop::Price", "Shop::Gadget", "Trowel"}},
       {{"--library", shop, "--namespace", "Shop", "--type", "Shop::Item"},
        {{"Shop", {"Shop::Item"}}},
        {"Shop::Item"}},
   };
   for (auto const& c : cases) {
      Shown const s = shownBy(c.args);
      std::string label;
      for (auto const& a : c.args) label += a + " ";
      EXPECT_EQ(s.nameSpaces, c.nameSpaces) << label;
      EXPECT_EQ(s.types, c.types) << label;
   }
}

TEST(TypesSelection, ATypeThatIsRegisteredButNotDescribedIsReadFromItsDescriptor) {
   ToolRun const run = runTool({"types", "--library", GARDEN_LIBRARY, "--type", "Garden::Shed",
                                "--type", "Zel::Entity", "--json"});
   ASSERT_EQ(run.status, 0) << run.err;
   Json const doc = parseJson(run.out);
   EXPECT_TRUE(doc["namespaces"].array.empty());
   ASSERT_EQ(doc["types"].array.size(), 2u);

   Json const& shed = doc["types"][0];
   EXPECT_EQ(shed["fullName"].string, "Garden::Shed");
   EXPECT_FALSE(shed["described"].boolean);
   EXPECT_TRUE(shed["registered"].boolean);
   EXPECT_EQ(shed["base"].string, "Zel::Entity");
   EXPECT_EQ(shed["kind"].string, "entity");
   EXPECT_EQ(shed["size"].number, 80);
   EXPECT_EQ(shed["constructorArgs"][0]["type"].string, "Zel::Name");
   ASSERT_EQ(shed["attributes"].array.size(), 1u);
   EXPECT_EQ(shed["attributes"][0]["name"].string, "door");
   EXPECT_EQ(shed["attributes"][0]["id"].number, 258);
   EXPECT_EQ(shed["attributes"][0]["flags"][0].string, "0x00222143");

   // The runtime's own entity type: the attributes that every entity has, and the types that
   // derive from it in this process.
   Json const& entity = doc["types"][1];
   EXPECT_EQ(entity["fullName"].string, "Zel::Entity");
   Names derived;
   for (auto const& d : entity["derivedTypes"].array) derived.push_back(d.string);
   EXPECT_EQ(derived, Names{"Garden::Shed"});
   std::vector<double> ids;
   for (auto const& a : entity["attributes"].array) ids.push_back(a["id"].number);
   EXPECT_EQ(ids, (std::vector<double>{5, 6, 128, 129, 130, 153, 154}));

   ToolRun const table = runTool({"types", "--library", GARDEN_LIBRARY, "--type", "Garden::Shed"});
   EXPECT_NE(table.out.find("  described          no (read from its descriptor)\n"),
             std::string::npos)
       << table.out;
}

TEST(TypesSelection, ALibraryThatDescribesNothingShowsNothingAndSaysSo) {
   ToolRun const table = runTool({"types", "--library", SILENT_LIBRARY});
   EXPECT_EQ(table.status, 0);
   EXPECT_EQ(table.out, "");
   EXPECT_EQ(table.err, "hostwatch types: the loaded libraries describe no types\n");

   ToolRun const json = runTool({"types", "--library", SILENT_LIBRARY, "--json"});
   EXPECT_EQ(json.status, 0);
   EXPECT_EQ(json.err, "");
   Json const doc = parseJson(json.out);
   EXPECT_TRUE(doc["namespaces"].array.empty());
   EXPECT_TRUE(doc["types"].array.empty());
}

}  // namespace
