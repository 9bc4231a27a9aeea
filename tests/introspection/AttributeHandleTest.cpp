// The attribute handles the stream adapters name attributes by: one per documented pair, looked
// up through the type's own descriptor at load, so each is the type's table entry for that name.
#include "introspection/DocumentedTypes.h"

#include <Hostwatch/Introspection.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HandleSet {
   char const* type;
   std::vector<std::string> names;
};

std::vector<HandleSet> documentedHandles() {
   std::vector<std::string> gs = {"isNondestructing", "zelNboAttrLogSaForMsgChannel",
                                  "zelHasAttrLogInterface"};
   // Then every stored and constant attribute of its own, 258 to 280.
   for (hwtest::AttrRow const& row : hwtest::documented::generalStatusRows()) {
      if (row.id >= 258) gs.push_back(row.name);
   }
   return {
       {"Hostwatch::GeneralStatus", gs},
       {"Hostwatch::IntfStatus",
        {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "intfId", "fwkKey"}},
       {"Hostwatch::FdbStatus",
        {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "fid", "fwkKey"}},
       {"Hostwatch::Status",
        {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface", "intfStatus", "fdbStatus"}},
   };
}

TEST(AttributeHandles, EveryDocumentedHandleIsTheTypesTableEntry) {
   for (auto const& set : documentedHandles()) {
      Zel::ZelType const* type = Zel::ZelType::typeNode(Zel::Name(set.type));
      ASSERT_NE(type, nullptr) << set.type;
      for (auto const& name : set.names) {
         SCOPED_TRACE(std::string(set.type) + "." + name);
         Zel::ZelAttr* h = Hostwatch::attributeHandle(Zel::Name(set.type), Zel::Name(name));
         ASSERT_NE(h, nullptr);
         EXPECT_EQ(h->name(), Zel::Name(name));
         EXPECT_EQ(h->owner(), type);
         EXPECT_EQ(h, type->attrTable()->attr(Zel::Name(name)).ptr());
      }
   }
}

TEST(AttributeHandles, NullWhereTheTypeHasNoSuchAttributeOrKeepsNoHandle) {
   struct Case {
      char const* type;
      char const* name;
   };
   Case const cases[] = {
       // Not defined for the type at all.
       {"Hostwatch::IntfStatus", "fid"},
       {"Hostwatch::FdbStatus", "intfId"},
       {"Hostwatch::GeneralStatus", "intfStatus"},
       {"Hostwatch::GeneralStatus", "fwkKey"},
       {"Hostwatch::Status", "noSuchAttribute"},
       {"Hostwatch::NoSuchType", "version"},
       // Defined, but no adapter names it, so no handle is kept.
       {"Hostwatch::Status", "learnedDynamicMacs"},
       {"Hostwatch::MacEvent", "time"},
   };
   for (auto const& c : cases) {
      EXPECT_EQ(Hostwatch::attributeHandle(Zel::Name(c.type), Zel::Name(c.name)), nullptr)
          << c.type << "." << c.name;
   }
}

}  // namespace
