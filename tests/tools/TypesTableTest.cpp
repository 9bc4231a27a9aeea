// The readable table of `hostwatch types`, on the types of libShopTypes and libGardenTypes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/TableText.h"
#include "tools/ToolRun.h"
#include "tools/garden/GardenTypes.h"

using namespace ToolTest;

namespace {

using Cells = std::vector<std::string>;

// The tool runs once, on the first call, and the tests share its output through the reference. The
// check stands outside the static, so a failed run is reported in each test that uses the table,
// not just in the first.
std::string const& shopTable() {
   static ToolRun const run = runTool({"types", "--library", SHOP_LIBRARY});
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   return run.out;
}

// Works like shopTable, for the library whose names contain quotes, control characters and invalid
// UTF-8.
std::string const& gardenTable() {
   static ToolRun const run = runTool({"types", "--library", GARDEN_LIBRARY});
   EXPECT_TRUE(run.exited && run.status == 0) << run.err;
   return run.out;
}

// Namespace headings and type names start at the left edge and their details are indented, so
// these lines are the table's outline.
std::vector<std::string> unindentedLines(std::string const& text) {
   std::vector<std::string> out;
   for (auto const& line : linesOf(text)) {
      // The test for an empty line is needed: line[0] of an empty string is '\0', which is not a
      // blank, so separating lines would be counted.
      if (!line.empty() && line[0] != ' ') out.push_back(line);
   }
   return out;
}

TEST(TypesTable, HeadsEachNamespaceAndListsItsTypesInAnnouncementOrder) {
   // The heading counts the types, with the plural for 3 and the singular for Garden's 1.
   EXPECT_EQ(unindentedLines(shopTable()),
             (Cells{"namespace Shop (3 types)", "Shop::Price", "Shop::Item", "Shop::Gadget"}));
   // A type announced outside any namespace gets a heading of its own after the namespaces.
   EXPECT_EQ(unindentedLines(gardenTable()), (Cells{"namespace Garden (1 type)", "Garden::Bed",
                                                    "outside any namespace", "Trowel"}));
}

TEST(TypesTable, ShowsTheFactsOfEachType) {
   // `values` is a list because a fact can take several lines: the constructor has one for each
   // argument.
   struct Case {
      char const* type;
      char const* label;
      Cells values;
   };
   Case const cases[] = {
       {"Shop::Price", "kind", {"value"}},
       {"Shop::Price", "base", {"-"}},
       {"Shop::Price", "size", {"16"}},
       {"Shop::Price", "generic interface", {"yes"}},
       {"Shop::Price", "constructor", {"amount: double", "currency: Zel::String8"}},
       {"Shop::Price", "derived types", {"-"}},
       {"Shop::Price", "attributes", {"2"}},
       {"Shop::Item", "kind", {"entity"}},
       {"Shop::Item", "base", {"Zel::Entity"}},
       {"Shop::Item", "size", {"96"}},
       {"Shop::Item", "generic interface", {"no"}},
       {"Shop::Item", "registered", {"yes"}},
       {"Shop::Item", "constructor", {"name: Zel::Name"}},
       {"Shop::Item", "derived types", {"Shop::Gadget"}},
       // Seven taken over from Zel::Entity, one of them redefined in its place, and two own.
       {"Shop::Item", "attributes", {"9"}},
       {"Shop::Gadget", "base", {"Shop::Item"}},
       {"Shop::Gadget", "attributes", {"11"}},
   };
   for (auto const& c : cases) {
      EXPECT_EQ(fact(typeBlock(shopTable(), c.type), c.label), c.values)
          << c.type << " " << c.label;
   }
   // The "described" row is absent for a described type; it appears only when a type had to be
   // read from its descriptor.
   EXPECT_TRUE(fact(typeBlock(shopTable(), "Shop::Item"), "described").empty());
}

TEST(TypesTable, AttributeRowsCarryIdTypeKeyAndBothFlagWords) {
   struct Case {
      char const* type;
      char const* attr;
      Cells cells;
   };
   // A row splits into seven cells, or eight for parts, whose key column reads "Zel::Name [name]".
   // Gadget's isNondestructing has the same flag words as Item's, which shows that the nearest
   // redefinition is inherited and not the one from Zel::Entity.
   Case const cases[] = {
       {"Shop::Price",
        "amount",
        {"2", "amount", "double", "-", "0x0022010f", "0x00000400", "0x02"}},
       // Redefined by Item: its own flag words, in the place of the inherited one.
       {"Shop::Item",
        "isNondestructing",
        {"6", "isNondestructing", "bool", "-", "0x00002043", "0x01000001", "0x00"}},
       {"Shop::Item",
        "price",
        {"258", "price", "Shop::Price", "-", "0x00222143", "0x01000400", "0x02"}},
       {"Shop::Item",
        "stock",
        {"259", "stock", "Zel::U32", "Zel::U32", "0x01a22143", "0x01000400", "0x02"}},
       {"Shop::Gadget",
        "fullName",
        {"130", "fullName", "Zel::String8", "-", "0x00020001", "0x00000400", "0x08"}},
       {"Shop::Gadget",
        "isNondestructing",
        {"6", "isNondestructing", "bool", "-", "0x00002043", "0x01000001", "0x00"}},
       {"Shop::Gadget",
        "serial",
        {"386", "serial", "Zel::U64", "-", "0x00222143", "0x01000400", "0x02"}},
       {"Shop::Gadget",
        "parts",
        {"387", "parts", "Shop::Item", "Zel::Name", "[name]", "0x09a20143", "0x11000400", "0x22"}},
   };
   for (auto const& c : cases) {
      EXPECT_EQ(attrRow(typeBlock(shopTable(), c.type), c.attr), c.cells)
          << c.type << " " << c.attr;
   }
}

// Zel::Entity's attributes come first, then Item's price and stock, then Gadget's serial and
// parts. isNondestructing stays second although Item redefines it: a redefinition takes the old
// place instead of being added at the end.
TEST(TypesTable, InheritedAttributesComeFirstInTheirBasesOrder) {
   Cells names;
   auto const table = attrTable(typeBlock(shopTable(), "Shop::Gadget"));
   // Ends the test if there is no table, since table[0] is read next.
   ASSERT_FALSE(table.empty());
   EXPECT_EQ(words(table[0]),
             (Cells{"id", "name", "type", "key", "flags[0]", "flags[1]", "introspection"}));
   // Starts at 1 to skip the header; word 1 of a row is the name, after the id.
   for (std::size_t i = 1; i < table.size(); ++i) names.push_back(words(table[i]).at(1));
   EXPECT_EQ(names, (Cells{"zeroReferences", "isNondestructing", "name", "parent", "fullName",
                           "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "price",
                           "stock", "serial", "parts"}));
}

// Garden::Bed is included because its attribute name has a letter of two bytes: the cells after it
// start one byte later than in the header but must stand in the same column on the screen.
TEST(TypesTable, ColumnsLineUpInCharactersAndNoLineEndsInABlank) {
   struct Case {
      std::string const* table;
      char const* type;
   };
   for (auto const& c : {Case{&shopTable(), "Shop::Gadget"}, Case{&gardenTable(), "Garden::Bed"}}) {
      auto const rows = attrTable(typeBlock(*c.table, c.type));
      ASSERT_GE(rows.size(), 2u) << c.type;
      std::string const& header = rows[0];
      // One past the "id" heading. Ids are plain digits at the start of the row, so a byte index
      // can be used here.
      std::size_t const idEnd = header.find("id") + 2;
      for (char const* column : {"name", "type", "key", "flags[0]", "flags[1]", "introspection"}) {
         // The header is plain ASCII, so this byte position is also the column in characters that
         // the rows are measured against.
         std::size_t const start = header.find(column);
         for (std::size_t r = 1; r < rows.size(); ++r) {
            std::string const& row = rows[r];
            // The cell that starts at the header's column, counted in characters.
            std::size_t offset = 0;
            while (offset < row.size() && columnOf(row, offset) < start) ++offset;
            // The cell must start exactly here: something other than a blank, with a blank before
            // it. The size is tested first because a row that is too short leaves `offset` at its
            // end. `offset` - 1 is valid since "id" stands before all these columns.
            EXPECT_TRUE(offset < row.size() && row[offset] != ' ' && row[offset - 1] == ' ')
                << c.type << " column " << column << " in: " << row;
         }
      }
      for (std::size_t r = 1; r < rows.size(); ++r) {
         // Right-aligned means that the last digit stands under the "d" of "id" and a blank
         // follows.
         EXPECT_EQ(rows[r][idEnd - 1] != ' ' && rows[r][idEnd] == ' ', true)
             << "id not right-aligned in: " << rows[r];
      }
   }
   // Covers every line of both tables, not just the attribute rows, so a short last cell may not
   // be padded.
   for (auto const* table : {&shopTable(), &gardenTable()}) {
      for (auto const& line : linesOf(*table))
         EXPECT_FALSE(!line.empty() && line.back() == ' ') << line;
   }
}

TEST(TypesTable, OddBytesInNamesAreShownAsEscapesAndNeverReachTheTerminal) {
   // Control characters and invalid bytes are shown as a backslash, an x and two hex digits, so
   // the byte can still be read, where the JSON form puts a replacement character. Valid UTF-8, as
   // in the third name, is printed as it is. In these literals each `\\` is one printed backslash.
   char const* const shownForms[] = {
       "Garden::\"Plot\"\\\\path",
       "tab\\x09here\\x0anew\\x0dline\\x01\\x1f\\x7f",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb1",
       "lone\\xffcont\\x80",
       "overlong\\xc0\\xafsurrogate\\xed\\xa0\\x80",
       "cut\\xe2\\x82",
   };
   static_assert(std::size(shownForms) == std::size(GardenTest::oddTypeNames));
   Cells expected;
   for (std::size_t i = 0; i < std::size(shownForms); ++i) {
      // The library names its arguments arg0, arg1 and so on, in the order of the names.
      expected.push_back("arg" + std::to_string(i) + ": " + shownForms[i]);
   }
   auto const block = typeBlock(gardenTable(), "Garden::Bed");
   EXPECT_EQ(fact(block, "constructor"), expected);
   // A quote is not escaped in the table, since nothing there is enclosed in quotes.
   EXPECT_EQ(attrRow(block, "l\xc3\xa4\"bel"), (Cells{"2", "l\xc3\xa4\"bel", "Zel::String8", "-",
                                                      "0x0022010f", "0x00000400", "0x02"}));
   for (char c : gardenTable()) {
      unsigned char const b = static_cast<unsigned char>(c);
      // Unlike in the JSON form, bytes from 0x80 up are allowed, because valid UTF-8 is printed
      // raw; only control characters and 0x7f are refused.
      EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7f) << "raw control byte " << int(b);
   }
   // "cut" stands before the last sequence because its two bytes also begin the euro sign, e2 82
   // ac, which the table prints raw. Without the prefix the search would find that valid
   // character.
   for (char const* raw : {"\xff", "\x80", "\xc0\xaf", "\xed\xa0\x80", "cut\xe2\x82"}) {
      EXPECT_EQ(gardenTable().find(raw), std::string::npos) << "raw invalid UTF-8 in the table";
   }
}

}  // namespace
