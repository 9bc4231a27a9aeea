// Which libraries `hostwatch types` loads and which of their types it shows: several libraries
// at once, the --namespace and --type filters, types read from their descriptors alone, and a
// library that describes nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/Json.h"
#include "tools/ToolRun.h"

using namespace ToolTest;

namespace {

using Names = std::vector<std::string>;

// The JSON document cut down to names. Namespaces are kept as a vector of pairs, not a map, so
// their order is compared as well. A type outside any namespace, such as Trowel, appears in
// `types` only.
struct Shown {
   std::vector<std::pair<std::string, Names>> nameSpaces;
   Names types;
};

// Takes its arguments by value because it puts "types" in front and "--json" at the end; callers
// pass only the options they want to test.
Shown shownBy(std::vector<std::string> args) {
   args.insert(args.begin(), "types");
   args.push_back("--json");
   ToolRun const run = runTool(args);
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   Json const doc = Json::parse(run.out);
   Shown s;
   for (auto const& ns : doc.at("namespaces")) {
      Names types;
      for (auto const& t : ns.at("types")) types.push_back(t.get<std::string>());
      s.nameSpaces.emplace_back(ns.at("name").get<std::string>(), types);
   }
   for (auto const& t : doc.at("types")) s.types.push_back(t.at("fullName").get<std::string>());
   return s;
}

TEST(TypesSelection, LoadsEveryLibraryGivenAndFiltersByNamespaceAndType) {
   // Made std::string so that "--library=" + garden below joins text; two string literals can't be
   // added.
   std::string const shop = SHOP_LIBRARY, garden = GARDEN_LIBRARY;
   struct Case {
      std::vector<std::string> args;
      std::vector<std::pair<std::string, Names>> nameSpaces;
      Names types;
   };
   Names const shopTypes{"Shop::Price", "Shop::Item", "Shop::Gadget"};
   // Without a filter everything is shown, Trowel included. A --namespace filter drops Trowel,
   // which belongs to none, and asking for Garden before Shop still gives Shop first. The last
   // case combines both filters, which leaves the one type that passes both. One library is given
   // as "--library=" plus its path, to cover that spelling.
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
   // The checks don't stop at a failure, so all cases run; the label gives the arguments of the
   // one that failed.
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
   Json const doc = Json::parse(run.out);
   // Neither type was announced in a namespace, so that list is empty although two types are
   // shown.
   EXPECT_TRUE(doc.at("namespaces").empty());
   ASSERT_EQ(doc.at("types").size(), 2u);

   Json const& shed = doc.at("types").at(0);
   EXPECT_EQ(shed.at("fullName").get<std::string>(), "Garden::Shed");
   EXPECT_FALSE(shed.at("described").get<bool>());
   EXPECT_TRUE(shed.at("registered").get<bool>());
   EXPECT_EQ(shed.at("base").get<std::string>(), "Zel::Entity");
   EXPECT_EQ(shed.at("kind").get<std::string>(), "entity");
   EXPECT_EQ(shed.at("size").get<double>(), 80);
   EXPECT_EQ(shed.at("constructorArgs").at(0).at("type").get<std::string>(), "Zel::Name");
   // Only the attribute of its own is listed, although the base is Zel::Entity. A described type
   // such as Shop::Item lists those of its base too.
   ASSERT_EQ(shed.at("attributes").size(), 1u);
   EXPECT_EQ(shed.at("attributes").at(0).at("name").get<std::string>(), "door");
   EXPECT_EQ(shed.at("attributes").at(0).at("id").get<double>(), 258);
   EXPECT_EQ(shed.at("attributes").at(0).at("flags").at(0).get<std::string>(), "0x00222143");

   // The runtime's own entity type: the attributes that every entity has, and the types that
   // derive from it in this process.
   Json const& entity = doc.at("types").at(1);
   EXPECT_EQ(entity.at("fullName").get<std::string>(), "Zel::Entity");
   Names derived;
   for (auto const& d : entity.at("derivedTypes")) derived.push_back(d.get<std::string>());
   // Only the garden library is loaded in this run, so Shop::Item, which derives from Zel::Entity
   // as well, must not appear.
   EXPECT_EQ(derived, Names{"Garden::Shed"});
   std::vector<double> ids;
   for (auto const& a : entity.at("attributes")) ids.push_back(a.at("id").get<double>());
   // These are the seven attributes that the described entity types of the shop library take over.
   EXPECT_EQ(ids, (std::vector<double>{5, 6, 128, 129, 130, 153, 154}));

   // The table says the same in words, with a row that a described type doesn't have.
   ToolRun const table = runTool({"types", "--library", GARDEN_LIBRARY, "--type", "Garden::Shed"});
   EXPECT_NE(table.out.find("  described          no (read from its descriptor)\n"),
             std::string::npos)
       << table.out;
}

// Describing nothing is not an error: the status is 0 in both forms. The table form explains
// itself on standard error and leaves standard output empty, so a script reading it gets no stray
// text.
TEST(TypesSelection, ALibraryThatDescribesNothingShowsNothingAndSaysSo) {
   ToolRun const table = runTool({"types", "--library", SILENT_LIBRARY});
   EXPECT_EQ(table.status, 0);
   EXPECT_EQ(table.out, "");
   EXPECT_EQ(table.err, "hostwatch types: the loaded libraries describe no types\n");

   // In JSON the two empty lists say it already, so nothing goes to standard error, and the output
   // is still a complete document.
   ToolRun const json = runTool({"types", "--library", SILENT_LIBRARY, "--json"});
   EXPECT_EQ(json.status, 0);
   EXPECT_EQ(json.err, "");
   Json const doc = Json::parse(json.out);
   EXPECT_TRUE(doc.at("namespaces").empty());
   EXPECT_TRUE(doc.at("types").empty());
}

}  // namespace
