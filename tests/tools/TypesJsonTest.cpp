// The JSON form of `hostwatch types`: its structure, its agreement with the table, and the
// escaping of whatever bytes a library announced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/Json.h"
#include "tools/TableText.h"
#include "tools/ToolRun.h"
#include "tools/garden/GardenTypes.h"

using namespace ToolTest;

namespace {

using Names = std::vector<std::string>;

// Any output on standard error fails the test, even when the status is 0. These checks don't stop
// the test, so parsing is tried in any case.
Json jsonOf(std::vector<std::string> const& args) {
   ToolRun const run = runTool(args);
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   EXPECT_EQ(run.err, "");
   return Json::parse(run.out);
}

// The tool runs once per test process, on the first call. The document then stays in place to the
// end, so references that typeIn and attrOf return into it remain valid across tests.
Json const& shopJson() {
   static Json const doc = jsonOf({"types", "--library", SHOP_LIBRARY, "--json"});
   return doc;
}

// The result points into `doc`, which must outlive it. An unknown name throws, so the test ends
// with that name in the message instead of going on with a wrong record.
Json const& typeIn(Json const& doc, std::string const& fullName) {
   for (auto const& t : doc.at("types")) {
      if (t.at("fullName").get<std::string>() == fullName) return t;
   }
   throw std::runtime_error("no type " + fullName);
}

// Works like typeIn, within one type's record: the first attribute of that name, by reference, or
// an exception.
Json const& attrOf(Json const& type, std::string const& name) {
   for (auto const& a : type.at("attributes")) {
      if (a.at("name").get<std::string>() == name) return a;
   }
   throw std::runtime_error("no attribute " + name);
}

// Turns an array of strings into a vector, so that one comparison covers content, order and
// length.
Names strings(Json const& array) {
   Names out;
   for (auto const& v : array) out.push_back(v.get<std::string>());
   return out;
}

TEST(TypesJson, ListsNamespacesWithTheirTypesAndOneRecordPerType) {
   Json const& doc = shopJson();
   // Keys are compared as ordered lists here and below, so a key that is missing, added or moved
   // fails.
   EXPECT_EQ(keysOf(doc), (Names{"namespaces", "types"}));
   // Ends the test if the count is wrong, because the next lines index element 0.
   ASSERT_EQ(doc.at("namespaces").size(), 1u);
   EXPECT_EQ(doc.at("namespaces").at(0).at("name").get<std::string>(), "Shop");
   EXPECT_EQ(strings(doc.at("namespaces").at(0).at("types")),
             (Names{"Shop::Price", "Shop::Item", "Shop::Gadget"}));
   Names fullNames;
   for (auto const& t : doc.at("types")) {
      fullNames.push_back(t.at("fullName").get<std::string>());
      EXPECT_EQ(keysOf(t),
                (Names{"fullName", "base", "kind", "size", "genericInterface", "registered",
                       "described", "constructorArgs", "derivedTypes", "attributes"}));
      for (auto const& a : t.at("attributes")) {
         EXPECT_EQ(keysOf(a), (Names{"id", "name", "type", "keyType", "keyAttrName", "keyTypeName",
                                     "flags", "introspectionFlags"}));
      }
   }
   // The flat list has the same types in the same order as the namespace's own list above.
   EXPECT_EQ(fullNames, (Names{"Shop::Price", "Shop::Item", "Shop::Gadget"}));
}

// Scripts grep the output: each attribute and each constructor argument is one whole line.
TEST(TypesJson, EachAttributeAndConstructorArgumentIsOneLine) {
   // The cached document holds only parsed values, and this test is about line breaks, so the tool
   // is run again for its raw text.
   ToolRun const run = runTool({"types", "--library", SHOP_LIBRARY, "--json"});
   std::size_t attrs = 0, args = 0;
   // The expected counts are taken from the parsed document, so adding an attribute to the library
   // doesn't break this test.
   for (auto const& t : shopJson().at("types")) {
      attrs += t.at("attributes").size();
      args += t.at("constructorArgs").size();
   }
   std::size_t attrLines = 0, argLines = 0;
   for (auto const& line : linesOf(run.out)) {
      // Strips the indentation. Each line must hold something besides blanks: otherwise
      // find_first_not_of gives npos and substr throws.
      std::string const record = line.substr(line.find_first_not_of(' '));
      if (record.starts_with("{\"id\": ")) {
         ++attrLines;
         // The closing brace on the same line shows that the record isn't spread over several; the
         // comma follows all records but the last of a list.
         EXPECT_TRUE(record.ends_with("}") || record.ends_with("},")) << line;
      }
      // Namespace records start with a name as well, so a "type" key is asked for too. Their
      // "types" key doesn't match, because the pattern has the quote right after "type".
      if (record.starts_with("{\"name\": ") && record.find("\"type\": ") != std::string::npos) {
         ++argLines;
      }
   }
   EXPECT_EQ(attrLines, attrs);
   EXPECT_EQ(argLines, args);
   // A list of names is also kept on one line.
   EXPECT_NE(run.out.find("\n      \"derivedTypes\": [\"Shop::Gadget\"],\n"), std::string::npos);
}

TEST(TypesJson, TypeRecordsCarryTheDescribedFacts) {
   Json const& price = typeIn(shopJson(), "Shop::Price");
   EXPECT_TRUE(price.at("base").is_null());
   EXPECT_EQ(price.at("kind").get<std::string>(), "value");
   // Numbers are read as double, which holds integers of this size exactly, so comparing for
   // equality is sound.
   EXPECT_EQ(price.at("size").get<double>(), 16);
   EXPECT_TRUE(price.at("genericInterface").get<bool>());
   ASSERT_EQ(price.at("constructorArgs").size(), 2u);
   EXPECT_EQ(price.at("constructorArgs").at(1).at("name").get<std::string>(), "currency");
   EXPECT_EQ(price.at("constructorArgs").at(1).at("type").get<std::string>(), "Zel::String8");

   Json const& item = typeIn(shopJson(), "Shop::Item");
   EXPECT_EQ(item.at("base").get<std::string>(), "Zel::Entity");
   EXPECT_EQ(item.at("kind").get<std::string>(), "entity");
   EXPECT_EQ(item.at("size").get<double>(), 96);
   EXPECT_FALSE(item.at("genericInterface").get<bool>());
   EXPECT_TRUE(item.at("registered").get<bool>());
   EXPECT_TRUE(item.at("described").get<bool>());
   EXPECT_EQ(strings(item.at("derivedTypes")), (Names{"Shop::Gadget"}));
   // Inherited attributes are counted: seven from Zel::Entity plus Item's own price and stock.
   EXPECT_EQ(item.at("attributes").size(), 9u);
}

TEST(TypesJson, AttributeRecordsDistinguishScalarsFromCollections) {
   Json const& gadget = typeIn(shopJson(), "Shop::Gadget");
   // A scalar has all three key fields present but null, so a reader never has to ask whether the
   // keys exist.
   Json const& serial = attrOf(gadget, "serial");
   EXPECT_EQ(serial.at("id").get<double>(), 386);
   EXPECT_EQ(serial.at("type").get<std::string>(), "Zel::U64");
   EXPECT_TRUE(serial.at("keyType").is_null());
   EXPECT_TRUE(serial.at("keyAttrName").is_null());
   EXPECT_TRUE(serial.at("keyTypeName").is_null());

   // Defined through the reactor with a key type, and nothing else of a collection.
   Json const& stock = attrOf(gadget, "stock");
   EXPECT_EQ(stock.at("keyType").get<std::string>(), "Zel::U32");
   EXPECT_TRUE(stock.at("keyAttrName").is_null());
   EXPECT_TRUE(stock.at("keyTypeName").is_null());

   // Built by hand; the key type-name string is known only to the descriptor.
   Json const& parts = attrOf(gadget, "parts");
   EXPECT_EQ(parts.at("id").get<double>(), 387);
   EXPECT_EQ(parts.at("type").get<std::string>(), "Shop::Item");
   EXPECT_EQ(parts.at("keyType").get<std::string>(), "Zel::Name");
   EXPECT_EQ(parts.at("keyAttrName").get<std::string>(), "name");
   EXPECT_EQ(parts.at("keyTypeName").get<std::string>(), "Zel::Name");
   // Flag words are strings of eight hex digits with leading zeros, not JSON numbers; the
   // introspection flags have two digits.
   EXPECT_EQ(strings(parts.at("flags")), (Names{"0x09a20143", "0x11000400"}));
   EXPECT_EQ(parts.at("introspectionFlags").get<std::string>(), "0x22");
}

// Checks the two forms against each other for every attribute, so they can't drift apart even
// where no other test pins the value.
TEST(TypesJson, SaysWhatTheTableSays) {
   ToolRun const table = runTool({"types", "--library", SHOP_LIBRARY});
   for (auto const& t : shopJson().at("types")) {
      auto const block = typeBlock(table.out, t.at("fullName").get<std::string>());
      auto const rows = attrTable(block);
      // One row more than the attributes, for the header; this is also why row i + 1 is read
      // below. A mismatch ends the test before any row is indexed.
      ASSERT_EQ(rows.size(), t.at("attributes").size() + 1) << t.at("fullName").get<std::string>();
      for (std::size_t i = 0; i < t.at("attributes").size(); ++i) {
         Json const& a = t.at("attributes")[i];
         // The id goes through long because std::to_string of a double would give "386.000000"
         // instead of "386".
         Names expected{std::to_string(static_cast<long>(a.at("id").get<double>())),
                        a.at("name").get<std::string>(), a.at("type").get<std::string>()};
         // Rebuilds the table's key cell: "-" for a scalar, the key type alone as for stock
         // ("Zel::U32"), or the key type and the key attribute as for parts ("Zel::Name [name]").
         // The last is two words once the row is split.
         if (a.at("keyType").is_null()) {
            expected.push_back("-");
         } else {
            expected.push_back(a.at("keyType").get<std::string>());
            if (!a.at("keyAttrName").is_null())
               expected.push_back("[" + a.at("keyAttrName").get<std::string>() + "]");
         }
         expected.push_back(a.at("flags").at(0).get<std::string>());
         expected.push_back(a.at("flags").at(1).get<std::string>());
         expected.push_back(a.at("introspectionFlags").get<std::string>());
         EXPECT_EQ(words(rows[i + 1]), expected);
      }
      EXPECT_EQ(fact(block, "size"),
                Names{std::to_string(static_cast<long>(t.at("size").get<double>()))});
   }
}

TEST(TypesJson, EscapesAnnouncedBytesIntoValidJson) {
   std::string const replacement = "\xef\xbf\xbd";  // U+FFFD
   // What a JSON reader should get back for each announced name. The first three are valid UTF-8
   // and return unchanged. In the others each invalid byte becomes one replacement character: two
   // for the overlong form, three for the surrogate, two for the cut-off sequence.
   std::string const decoded[] = {
       GardenTest::oddTypeNames[0],
       GardenTest::oddTypeNames[1],
       GardenTest::oddTypeNames[2],
       "lone" + replacement + "cont" + replacement,
       "overlong" + replacement + replacement + "surrogate" + replacement + replacement +
           replacement,
       "cut" + replacement + replacement,
   };
   // Stops the build if a name is added to the library's list but not here.
   static_assert(std::size(decoded) == std::size(GardenTest::oddTypeNames));
   ToolRun const run = runTool({"types", "--library", GARDEN_LIBRARY, "--json"});
   ASSERT_EQ(run.status, 0) << run.err;
   Json const doc = Json::parse(run.out);
   Json const& bed = typeIn(doc, "Garden::Bed");
   ASSERT_EQ(bed.at("constructorArgs").size(), std::size(decoded));
   for (std::size_t i = 0; i < std::size(decoded); ++i) {
      EXPECT_EQ(bed.at("constructorArgs").at(i).at("type").get<std::string>(), decoded[i])
          << "argument " << i;
   }
   // This name has both a quote and a letter beyond ASCII, so it needs both kinds of escape. In
   // the literal the escaped quote also ends `\xa4`; the "be" after it would otherwise be read as
   // more hex digits.
   EXPECT_EQ(bed.at("attributes").at(0).at("name").get<std::string>(), "l\xc3\xa4\"bel");
   // Escapes, not raw bytes: the document itself is ASCII, with no control character but line
   // breaks, and names beyond ASCII come out as \u escapes.
   for (char c : run.out) {
      // char may be signed, and then bytes from 0x80 up would be negative and compare as below
      // 0x20.
      unsigned char const b = static_cast<unsigned char>(c);
      EXPECT_FALSE((b < 0x20 && b != '\n') || b >= 0x7f) << int(b);
   }
   // A raw string, so the backslashes are those of the output. The last character, U+1F331, lies
   // beyond 16 bits and needs a surrogate pair: 0x1f331 - 0x10000 = 0xf331, whose upper bits give
   // d83c and whose lower ten give df31.
   EXPECT_NE(run.out.find(R"("type": "caf\u00e9 \u20ac \ud83c\udf31")"), std::string::npos);
}

}  // namespace
