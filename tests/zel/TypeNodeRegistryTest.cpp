/*
 * Checks the registry that maps full names to ZelType objects, reached through the static
 * functions typeNodeIs and typeNode. The first name registered for a type also becomes its
 * fullName, and later names only add ways to find it. A refused registration must throw and change
 * neither the registry nor the type. The last test makes threads compete for one name.
 */
#include <Zel/Exception.h>
#include <Zel/ZelType.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zel/DescriptorTestTypes.h"

using namespace Zel;
using ZelTest::newType;
using ZelTest::uniqueName;

namespace {

TEST(TypeNodeRegistry, RegisteredTypeIsFoundByFullNameAndTakesThatName) {
   ZelType* t = newType("FdbLike");
   Name const full = uniqueName("RegTest::FdbLike");
   EXPECT_EQ(t->fullName(), "FdbLike");
   EXPECT_EQ(ZelType::typeNode(full), nullptr);
   ZelType::typeNodeIs(t, full);
   EXPECT_EQ(ZelType::typeNode(full), t);
   EXPECT_EQ(t->fullName(), full);
   EXPECT_EQ(ZelType::typeNode(full + "x"), nullptr);
}

TEST(TypeNodeRegistry, SamePairAgainIsANoOpAndATakenNameIsRefused) {
   ZelType* first = newType("Taken");
   ZelType* second = newType("Taken");
   Name const full = uniqueName("RegTest::Taken");
   ZelType::typeNodeIs(first, full);
   // Stands outside the try, so a throw for the repeated pair fails the test.
   ZelType::typeNodeIs(first, full);
   try {
      ZelType::typeNodeIs(second, full);
      FAIL() << "a taken name was registered again";
   } catch (RangeException const& e) {
      EXPECT_NE(e.message().view().find(full.view()), std::string_view::npos);
   }
   EXPECT_EQ(ZelType::typeNode(full), first);
   // The refused type keeps the name it was made with, so the refusal has to come before any
   // renaming.
   EXPECT_EQ(second->fullName(), "Taken");
}

TEST(TypeNodeRegistry, AliasResolvesButFullNameStaysTheFirst) {
   ZelType* t = newType("Seconds");
   Name const first = uniqueName("RegTest::Time"), alias = uniqueName("RegTest::Seconds");
   ZelType::typeNodeIs(t, first);
   ZelType::typeNodeIs(t, alias);
   EXPECT_EQ(ZelType::typeNode(alias), t);
   EXPECT_EQ(t->fullName(), first);
}

TEST(TypeNodeRegistry, NullTypeAndEmptyNameAreRefused) {
   EXPECT_THROW(ZelType::typeNodeIs(nullptr, "RegTest::Null"), RangeException);
   EXPECT_EQ(ZelType::typeNode("RegTest::Null"), nullptr);
   ZelType* t = newType("Nameless");
   EXPECT_THROW(ZelType::typeNodeIs(t, ""), RangeException);
   EXPECT_EQ(ZelType::typeNode(""), nullptr);
   EXPECT_EQ(t->fullName(), "Nameless");
}

TEST(TypeNodeRegistry, ConcurrentClaimsOfOneNameHaveExactlyOneWinner) {
   constexpr int threads = 8;
   std::vector<ZelType*> types;
   // The types and names are made before the threads start, which leaves registration as the only
   // contended work.
   for (int i = 0; i < threads; ++i) types.push_back(newType("Contender"));
   Name const contended = uniqueName("RegTest::Contended");
   std::vector<Name> own;
   for (int i = 0; i < threads; ++i) own.push_back(uniqueName("RegTest::Own"));
   std::atomic<int> wins{0}, refusals{0};
   std::vector<std::thread> pool;
   for (int i = 0; i < threads; ++i) {
      // The index is captured by value because the loop changes it while the threads run; the rest
      // may be references, as the threads are joined before those objects go away.
      pool.emplace_back([&, i] {
         // Each thread also registers a name of its own, which must never fail.
         ZelType::typeNodeIs(types[i], own[i]);
         try {
            ZelType::typeNodeIs(types[i], contended);
            ++wins;
         } catch (RangeException const&) {
            ++refusals;
         }
      });
   }
   for (auto& t : pool) t.join();
   EXPECT_EQ(wins.load(), 1);
   EXPECT_EQ(refusals.load(), threads - 1);
   ZelType const* winner = ZelType::typeNode(contended);
   ASSERT_NE(winner, nullptr);
   // Losing the contended name must not cost a thread the name it registered first.
   for (int i = 0; i < threads; ++i) {
      EXPECT_EQ(ZelType::typeNode(own[i]), types[i]);
   }
}

}  // namespace
