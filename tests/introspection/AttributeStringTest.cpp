// attributeString on the four entity types: each answers its own ids with the documented names
// and leaves every other id to the runtime's entity level. Id 386 names a different attribute in
// each derived type, which is where a missing override shows.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/Status.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace Hostwatch;

std::map<Zel::AttributeId, std::string> const& generalStatusNames() {
   static std::map<Zel::AttributeId, std::string> const names = {
       {258, "learnedDynamicMacs"},
       {259, "learnedSecureMacs"},
       {260, "configuredDynamicMacs"},
       {261, "configuredSecureMacs"},
       {262, "configuredStaticMacs"},
       {263, "peerDynamicMacs"},
       {264, "peerStaticMacs"},
       {265, "peerSecureMacs"},
       {266, "learnedRemoteMacs"},
       {267, "configuredRemoteMacs"},
       {268, "receivedRemoteMacs"},
       {269, "peerLearnedRemoteMacs"},
       {270, "peerConfiguredRemoteMacs"},
       {271, "peerReceivedRemoteMacs"},
       {272, "addEvents"},
       {273, "removeEvents"},
       {274, "moveEvents"},
       {275, "otherEvents"},
       {276, "macEventLog"},
       {277, "logFirst"},
       {278, "logLast"},
       {279, "logMax"},
       {280, "version"},
   };
   return names;
}

struct EntityCase {
   char const* what;
   Zel::Ptr<GeneralStatus> entity;
   std::map<Zel::AttributeId, std::string> ownBeyondGeneralStatus;
};

std::vector<EntityCase> entityCases() {
   return {
       {"GeneralStatus", Zel::Ptr<GeneralStatus>(new GeneralStatus("gs")), {}},
       {"IntfStatus",
        intfStatusFactory(Linkos::IntfId(Zel::String8("Ethernet2"))),
        {{386, "intfId"}}},
       {"FdbStatus", Zel::Ptr<GeneralStatus>(new FdbStatus(Bridging::Fid(7))), {{386, "fid"}}},
       {"Status", statusFactory("root"), {{386, "intfStatus"}, {387, "fdbStatus"}}},
   };
}

TEST(AttributeString, OwnIdsGiveTheDocumentedNamesAndOtherIdsTheRuntimesAnswer) {
   Zel::AttributeId const others[] = {-1,  0,   1,   5,   6,   128, 130, 153, 154,   255,
                                      256, 257, 281, 385, 386, 387, 388, 514, 100000};
   for (auto const& c : entityCases()) {
      SCOPED_TRACE(c.what);
      auto own = generalStatusNames();
      own.insert(c.ownBeyondGeneralStatus.begin(), c.ownBeyondGeneralStatus.end());
      for (auto const& [id, name] : own) {
         EXPECT_EQ(c.entity->attributeString(id).stdString(), name) << id;
      }
      for (Zel::AttributeId id : others) {
         if (own.count(id)) continue;
         EXPECT_EQ(c.entity->attributeString(id), c.entity->Zel::Entity::attributeString(id)) << id;
      }
   }
}

// The text names and the attribute table must agree, or a tool that turns a name from one into
// an id through the other addresses the wrong attribute.
TEST(AttributeString, EveryOwnNameResolvesToTheSameIdInTheTypesTable) {
   for (auto const& c : entityCases()) {
      SCOPED_TRACE(c.what);
      auto own = generalStatusNames();
      own.insert(c.ownBeyondGeneralStatus.begin(), c.ownBeyondGeneralStatus.end());
      Zel::ZelAttrTable const* table = c.entity->fwkType()->attrTable();
      for (auto const& [id, name] : own) {
         auto a = table->attr(c.entity->attributeString(id));
         ASSERT_TRUE(a) << name;
         EXPECT_EQ(a->id(), id) << name;
      }
   }
}

}  // namespace
