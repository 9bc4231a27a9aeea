// The JSON form of `hostwatch types`: its structure, its agreement with the table, and the
// escaping of whatever bytes a library announced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/JsonReader.h"
#include "tools/TableText.h"
#include "tools/ToolRun.h"
#include "tools/garden/GardenTypes.h"

using namespace ToolTest;

namespace {

using Names = std::vector<std::string>;

Json jsonOf(std::vector<std::string> const& args) {
   ToolRun const run = runTool(args);
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   EXPECT_EQ(run.err, "");
   return parseJson(run.out);
}

Json const& shopJson() {
   static Json const doc = jsonOf({"types", "--library", SHOP_LIBRARY, "--json"});
   return doc;
}

Json const& typeIn(Json const& doc, std::string const& fullName) {
   for (auto const& t : doc["types"].array) {
      if (t["fullName"].string == fullName) return t;
   }
   throw std::runtime_error("no type " + fullName);
}

Json const& attrOf(Json const& type, std::string const& name) {
   for (auto const& a : type["attributes"].array) {
      if (a["name"].string == name) return a;
   }
   throw std::runtime_error("no attribute " + name);
}

Names strings(Json const& array) {
   Names out;
   for (auto const& v : array.array) out.push_back(v.string);
   return out;
}

TEST(TypesJson, ListsNamespacesWithTheirTypesAndOneRecordPerType) {
   Json const& doc = shopJson();
   EXPECT_EQ(doc.keys(), (Names{"namespaces", "types"}));
   ASSERT_EQ(doc["namespaces"].array.size(), 1u);
   EXPECT_EQ(doc["namespaces"][0]["name"].string, "Shop");
   EXPECT_EQ(strings(doc["namespaces"][0]["types"]),
             (Names{"Shop::Price", "Shop::Item", "Shop::Gadget"}));
   Names fullNames;
   for (auto const& t : doc["types"].array) {
      fullNames.push_back(t["fullName"].string);
      EXPECT_EQ(t.keys(),
                (Names{"fullName", "base", "kind", "size", "genericInterface", "registered",
                       "described", "constructorArgs", "derivedTypes", "attributes"}));
      for (auto const& a : t["attributes"].array) {
         EXPECT_EQ(a.keys(), (Names{"id", "name", "type", "keyType", "keyAttrName", "keyTypeName",
                                    "flags", "introspectionFlags"}));
      }
   }
   EXPECT_EQ(fullNames, (Names{"Shop::Price", "Shop::Item", "Shop::Gadget"}));
}

TEST(TypesJson, TypeRecordsCarryTheDescribedFacts) {
   Json const& price = typeIn(shopJson(), "Shop::Price");
   EXPECT_TRUE(price["base"].isNull());
   EXPECT_EQ(price["kind"].string, "value");
   EXPECT_EQ(price["size"].number, 16);
   EXPECT_TRUE(price["genericInterface"].boolean);
   ASSERT_EQ(price["constructorArgs"].array.size(), 2u);
   EXPECT_EQ(price["constructorArgs"][1]["name"].string, "currency");
   EXPECT_EQ(price["constructorArgs"][1]["type"].string, "Zel::String8");

   Json const& item = typeIn(shopJson(), "Shop::Item");
   EXPECT_EQ(item["base"].string, "Zel::Entity");
   EXPECT_EQ(item["kind"].string, "entity");
   EXPECT_EQ(item["size"].number, 96);
   EXPECT_FALSE(item["genericInterface"].boolean);
   EXPECT_TRUE(item["registered"].boolean);
   EXPECT_TRUE(item["described"].boolean);
   EXPECT_EQ(strings(item["derivedTypes"]), (Names{"Shop::Gadget"}));
   EXPECT_EQ(item["attributes"].array.size(), 9u);
}

TEST(TypesJson, AttributeRecordsDistinguishScalarsFromCollections) {
   Json const& gadget = typeIn(shopJson(), "Shop::Gadget");
   Json const& serial = attrOf(gadget, "serial");
   EXPECT_EQ(serial["id"].number, 386);
   EXPECT_EQ(serial["type"].string, "Zel::U64");
   EXPECT_TRUE(serial["keyType"].isNull());
   EXPECT_TRUE(serial["keyAttrName"].isNull());
   EXPECT_TRUE(serial["keyTypeName"].isNull());

   // Defined through the reactor with a key type, and nothing else of a collection.
   Json const& stock = attrOf(gadget, "stock");
   EXPECT_EQ(stock["keyType"].string, "Zel::U32");
   EXPECT_TRUE(stock["keyAttrName"].isNull());
   EXPECT_TRUE(stock["keyTypeName"].isNull());

   // Built by hand; the key type-name string is known only to the descriptor.
   Json const& parts = attrOf(gadget, "parts");
   EXPECT_EQ(parts["id"].number, 387);
   EXPECT_EQ(parts["type"].string, "Shop::Item");
   EXPECT_EQ(parts["keyType"].string, "Zel::Name");
   EXPECT_EQ(parts["keyAttrName"].string, "name");
   EXPECT_EQ(parts["keyTypeName"].string, "Zel::Name");
   EXPECT_EQ(strings(parts["flags"]), (Names{"0x09a20143", "0x11000400"}));
   EXPECT_EQ(parts["introspectionFlags"].string, "0x22");
}

TEST(TypesJson, SaysWhatTheTableSays) {
   ToolRun const table = runTool({"types", "--library", SHOP_LIBRARY});
   for (auto const& t : shopJson()["types"].array) {
      auto const block = typeBlock(table.out, t["fullName"].string);
      auto const rows = attrTable(block);
      ASSERT_EQ(rows.size(), t["attributes"].array.size() + 1) << t["fullName"].string;
      for (std::size_t i = 0; i < t["attributes"].array.size(); ++i) {
         Json const& a = t["attributes"][i];
         Names expected{std::to_string(static_cast<long>(a["id"].number)), a["name"].string,
                        a["type"].string};
         if (a["keyType"].isNull()) {
            expected.push_back("-");
         } else {
            expected.push_back(a["keyType"].string);
            if (!a["keyAttrName"].isNull()) expected.push_back("[" + a["keyAttrName"].string + "]");
         }
         expected.push_back(a["flags"][0].string);
         expected.push_back(a["flags"][1].string);
         expected.push_back(a["introspectionFlags"].string);
         EXPECT_EQ(words(rows[i + 1]), expected);
      }
      EXPECT_EQ(fact(block, "size"), Names{std::to_string(static_cast<long>(t["size"].number))});
   }
}

TEST(TypesJson, EscapesAnnouncedBytesIntoValidJson) {
   std::string const replacement = "\xef\xbf\xbd";  // U+FFFD
   std::string const decoded[] = {
       GardenTest::oddTypeNames[0],
       GardenTest::oddTypeNames[1],
       GardenTest::oddTypeNames[2],
       "lone" + replacement + "cont" + replacement,
       "overlong" + replacement + replacement + "surrogate" + replacement + replacement +
           replacement,
       "cut" + replacement + replacement,
   };
   static_assert(std::size(decoded) == std::size(GardenTest::oddTypeNames));
   ToolRun const run = runTool({"types", "--library", GARDEN_LIBRARY, "--json"});
   ASSERT_EQ(run.status, 0) << run.err;
   Json const doc = parseJson(run.out);
   Json const& bed = typeIn(doc, "Garden::Bed");
   ASSERT_EQ(bed["constructorArgs"].array.size(), std::size(decoded));
   for (std::size_t i = 0; i < std::size(decoded); ++i) {
      EXPECT_EQ(bed["constructorArgs"][i]["type"].string, decoded[i]) << "argument " << i;
   }
   EXPECT_EQ(bed["attributes"][0]["name"].string, "l\xc3\xa4\"bel");
   // Escapes, not raw bytes: the document itself holds no control character but line breaks.
   for (char c : run.out) {
      unsigned char const b = static_cast<unsigned char>(c);
      EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7f) << int(b);
   }
}

}  // namespace
