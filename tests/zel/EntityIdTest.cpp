/*
 * Checks that an entity id counts as assigned by its lowest bit alone, prints in hex, and can be
 * ordered and hashed.
 */
#include <Zel/EntityId.h>
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace Zel {
namespace {

TEST(EntityId, IsAssignedExactlyWhenTheLowestBitIsSet) {
   EXPECT_FALSE(EntityId().isAssigned());
   EXPECT_TRUE(EntityId(1).isAssigned());
   EXPECT_FALSE(EntityId(0x8000000000000000ull).isAssigned());
   EXPECT_TRUE(EntityId(0x8000000000000001ull).isAssigned());
}

TEST(EntityId, PrintsInHexAndLeavesTheStreamDecimal) {
   std::ostringstream os;
   // 43 is 0x2b, so a stream left in hex would print 2b again.
   os << EntityId(0x2b) << ' ' << 43;
   EXPECT_EQ(os.str(), "0x2b 43");
}

TEST(EntityId, OrdersAndHashesByValue) {
   EXPECT_LT(EntityId(3), EntityId(5));
   EXPECT_EQ(EntityId(5), EntityId(5));
   std::unordered_set<EntityId> ids;
   // Odd i from 1 to 1999 gives 1000 ids that differ only in their upper half.
   for (U64 i = 1; i < 2000; i += 2) ids.insert(EntityId(i << 32 | 1));
   EXPECT_EQ(ids.size(), 1000u);
   EXPECT_EQ(ids.count(EntityId(U64{3} << 32 | 1)), 1u);
}

}  // namespace
}  // namespace Zel
