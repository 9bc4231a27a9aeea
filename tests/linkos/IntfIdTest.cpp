/*
 * Checks interface names at two levels: the IntfNameTable that stores each distinct name once
 * under an index, and the IntfId that stands for a name in the process-wide table. Tests of
 * capacity, reserve, budget and threads build private tables, because names put into the process
 * table stay there for later tests. Text tests follow a name through valueToStrep and back through
 * sequenceToValue or strepToValue. A refused name must leave the id, the table and the read
 * position as they were.
 */
#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/TextWhole.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zel/RangeErrorOf.h"

using Linkos::IntfId;
using Linkos::IntfNameTable;
using ::testing::HasSubstr;
using Zel::String8;

namespace {

TEST(IntfId, EqualExactlyWhenTheNamesAre) {
   IntfId a(String8("Ethernet1"));
   EXPECT_EQ(a, IntfId(String8("Ethernet1")));
   EXPECT_NE(a, IntfId(String8("Ethernet2")));
   // Case counts: no folding is done before names are compared.
   EXPECT_NE(a, IntfId(String8("ethernet1")));
   EXPECT_EQ(a.name(), "Ethernet1");
   EXPECT_EQ(IntfId(), IntfId(String8()));
   EXPECT_TRUE(IntfId().empty());
   EXPECT_EQ(IntfId().name(), "");
   EXPECT_EQ(IntfId().hash(), IntfId(String8()).hash());
}

TEST(IntfId, HandleInitializedWithTheEmptyNameGivesTheDefault) {
   // Starting from a real name shows that the empty name replaces the old value, which a default
   // id could not show.
   IntfId id(String8("Ethernet3"));
   id.handleInitialized(String8());
   EXPECT_EQ(id, IntfId());
   EXPECT_EQ(id.hash(), IntfId().hash());
}

// Ids made in the reverse of name order get increasing table indexes; the order must still be
// the names' order, as it is in a process whose table holds them the other way round.
TEST(IntfId, OrdersByNameNotByTableIndex) {
   // The last name in order is interned first, so comparing indexes would give the opposite answer
   // to each check below.
   IntfId later(String8("order-zz"));
   IntfId middle(String8("order-mm"));
   IntfId earlier(String8("order-aa"));
   EXPECT_LT(earlier, middle);
   EXPECT_LT(middle, later);
   EXPECT_GT(later, earlier);
   EXPECT_FALSE(later < later);
   EXPECT_LT(IntfId(), earlier);  // the empty name is first
}

TEST(IntfId, HashDependsOnTheNameOnly) {
   // Two private tables get the same names in opposite order, standing in for two processes that
   // learned them differently.
   IntfNameTable forward(16);
   IntfNameTable backward(16);
   char const* names[] = {"hash-a", "hash-b"};
   forward.intern(names[0]);
   forward.intern(names[1]);
   backward.intern(names[1]);
   backward.intern(names[0]);
   for (char const* n : names) {
      // Interning a known name again returns its existing index, so this reads the indexes without
      // adding entries.
      Zel::U32 f = forward.intern(n);
      Zel::U32 b = backward.intern(n);
      // With equal indexes, a hash made from the index would pass the next check unnoticed, so the
      // test stops here.
      ASSERT_NE(f, b) << n;  // the point of the test
      EXPECT_EQ(forward.entry(f).hash, backward.entry(b).hash) << n;
      // The id's hash comes out the same through the process table, where this name has yet
      // another history.
      EXPECT_EQ(IntfId(String8(n)).hash(), forward.entry(f).hash) << n;
   }
   EXPECT_NE(IntfId(String8("hash-a")).hash(), IntfId(String8("hash-b")).hash());
}

TEST(IntfId, AcceptsAnyNameUpToSixtyFourBytesWithoutControlCharacters) {
   // Exactly at the limit of 64 bytes; the 65-byte name in the next test is the first length
   // refused.
   std::string const longest(IntfNameTable::maxNameLength, 'x');
   char const* names[] = {"eth0",        "eth0.100",        "Ethernet1/1", "Port-Channel10",
                          "br-lan",      "veth1234567890a", "vlan@eth0",   "with space",
                          "caf\xc3\xa9", longest.c_str()};
   for (char const* n : names) {
      IntfId id{String8(n)};
      EXPECT_EQ(id.name(), n);
      EXPECT_EQ(id, IntfId(String8(n)));
   }
}

TEST(IntfId, MalformedNameRaisesAndLeavesTheIdUnchanged) {
   struct Case {
      String8 name;
      char const* message;
   };
   // The name with the NUL byte is given its length, 5, because a plain C string would end after
   // "eth" and be accepted. The messages show unprintable bytes escaped, so they can be logged as
   // they are.
   Case const cases[] = {
       {String8(std::string(65, 'y')),
        "interface name too long (65 bytes, at most 64): "
        "'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
        "yyyyyyyyyyyyyyyyyyyyyyy'"},
       {String8("eth\x01"), "interface name contains a control character: 'eth\\x01'"},
       {String8("eth\0x", 5), "interface name contains a control character: 'eth\\x00x'"},
       {String8("tab\t"), "interface name contains a control character: 'tab\\t'"},
       {String8("del\x7f"), "interface name contains a control character: 'del\\x7f'"},
   };
   IntfNameTable& table = IntfNameTable::processTable();
   for (auto const& c : cases) {
      IntfId id(String8("Ethernet9"));
      // Taken after Ethernet9 is interned, so a later difference could come only from the refused
      // name.
      Zel::U32 sizeBefore = table.size();
      EXPECT_EQ(rangeMessageOf([&] { id.handleInitialized(c.name); }), c.message);
      EXPECT_EQ(id, IntfId(String8("Ethernet9")));
      EXPECT_EQ(table.size(), sizeBefore);
   }
}

// Long names are checked eight bytes at a time: a control character must be found in every
// position of a word and in the overlapping tail, and the bytes next to the refused ranges pass.
TEST(IntfNameTable, ControlCharactersAreFoundAnywhereInALongName) {
   // Every position is tried because a word-wise check can miss a byte at a word's edge or in the
   // last four bytes, which do not fill a word.
   std::string const clean = "Ethernet1/1.100-abcd";  // 20 bytes: two words and a tail
   for (char bad : {'\x00', '\x1f', '\x7f'}) {
      for (std::size_t at = 0; at < clean.size(); ++at) {
         // A fresh copy each time keeps one bad byte in the name, so the refusal can be due to
         // that byte alone.
         std::string name = clean;
         name[at] = bad;
         EXPECT_TRUE(rangeErrorOf([&] { IntfNameTable::checkName(name); }))
             << "byte " << int(bad) << " at " << at;
      }
   }
   // The neighbours of the refused values, such as 0x20 above 0x1f and 0x7e and 0x80 around 0x7f.
   // Repeated twice with three bytes added, they make 19 bytes: two full words and a short tail.
   // Bytes of 0x80 and above must pass, or UTF-8 names would be refused.
   std::string edges = "\x20\x7e\x80\xff\x21\x7d\x81\xfe";
   EXPECT_NO_THROW(IntfNameTable::checkName(edges + edges + "\x20\x7e\x80"));
}

TEST(IntfNameTable, RefusesNewNamesWhenFullAndKeepsServingOldOnes) {
   // Capacity counts the empty name, which holds index 0 from the start, so a table of 4 has room
   // for three others.
   IntfNameTable table(4);  // the empty name and three more
   Zel::U32 a = table.intern("a");
   table.intern("b");
   table.intern("c");
   EXPECT_EQ(table.size(), 4u);
   auto e = rangeErrorOf([&] { table.intern("d"); });
   ASSERT_TRUE(e);
   EXPECT_STREQ(e->what(), "interface name table is full (4 names); cannot add 'd'");
   EXPECT_EQ(table.size(), 4u);
   // Known names are looked up before room is asked for, so a full table still answers for them,
   // the empty name included.
   EXPECT_EQ(table.intern("a"), a);
   EXPECT_EQ(table.intern(""), 0u);
   EXPECT_EQ(table.entry(a).name(), "a");
}

TEST(IntfNameTable, TwoThreadsInterningTheSameNamesAgreeOnEveryIndex) {
   constexpr int count = 3000;  // spans several chunks of the table
   IntfNameTable table(4096);
   std::vector<std::string> names;
   for (int i = 0; i < count; ++i) names.push_back("race" + std::to_string(i));
   // Each thread writes its own vector, and both are read only after the joins, so the test itself
   // needs no lock.
   std::vector<Zel::U32> up(count), down(count);
   std::thread t1([&] {
      for (int i = 0; i < count; ++i) up[i] = table.intern(names[i]);
   });
   std::thread t2([&] {
      // Running from the other end makes the threads meet somewhere in the middle, where both may
      // try to add the same name at once. A name must still get one entry.
      for (int i = count - 1; i >= 0; --i) {
         down[i] = table.intern(names[i]);
         // Read back what the other thread may just have published.
         EXPECT_EQ(table.entry(down[i]).name(), names[i]);
      }
   });
   t1.join();
   t2.join();
   // One entry more than the names for the empty name; a name added twice would make the size
   // larger.
   EXPECT_EQ(table.size(), static_cast<Zel::U32>(count + 1));
   for (int i = 0; i < count; ++i) {
      ASSERT_EQ(up[i], down[i]) << names[i];
      EXPECT_EQ(table.entry(up[i]).name(), names[i]);
      // The stored hash must equal the one computed from the name alone, whichever thread added
      // the entry.
      EXPECT_EQ(table.entry(up[i]).hash, IntfNameTable::nameHash(names[i]));
   }
}

TEST(IntfNameTable, FindsKnownNamesAndAddsNone) {
   IntfNameTable table(1024);
   std::vector<std::string> names;
   for (int i = 0; i < 600; ++i) names.push_back("find" + std::to_string(i));
   std::vector<Zel::U32> indexes;
   // The indexes are kept from insertion time, so the later lookups show that growth moved no name
   // to another index.
   for (auto const& n : names) indexes.push_back(table.intern(n));
   // The index has grown several times on the way; every name must still be found.
   for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table.find(names[i]), indexes[i]);
   EXPECT_EQ(table.find(""), 0u);
   EXPECT_EQ(table.find("find600"), std::nullopt);
   // A name longer than the limit cannot be in the table, so find answers that it is absent
   // instead of raising.
   EXPECT_EQ(table.find(std::string(100, 'f')), std::nullopt);
   // 600 names and the empty one: the failed lookups added nothing.
   EXPECT_EQ(table.size(), 601u);
}

// Names from peers stop short of the reserve; a batch goes in whole or not at all.
TEST(IntfNameTable, NamesFromPeersCannotTakeTheLocalReserve) {
   // Capacity 8 less a reserve of 3 leaves 5 entries within reach of peers. The empty name uses
   // one of them, so peers can add four names.
   IntfNameTable table(8, 3);
   EXPECT_EQ(table.peerCapacity(), 5u);
   // Interns a batch under a budget of 100, large enough that only the table's room can refuse it.
   // It also checks that each index lands in the slot of its name, and returns how many names were
   // new.
   auto fromPeer = [&](std::vector<std::string_view> names) {
      std::vector<Zel::U32> indexes(names.size());
      Zel::U32 added = table.internFromPeer(names, indexes, 100);
      for (std::size_t i = 0; i < names.size(); ++i) {
         EXPECT_EQ(table.entry(indexes[i]).name(), names[i]);
      }
      return added;
   };
   EXPECT_EQ(fromPeer({"p1", "p2"}), 2u);
   // p1 is known and p3 is new, so the size goes from 3 to 4.
   EXPECT_EQ(fromPeer({"p3", "p1"}), 1u);
   // The batch needs two entries but only one is left below the peers' limit of 5. Adding p4
   // before noticing that p5 does not fit would break the whole-batch rule, which the find below
   // checks.
   EXPECT_EQ(rangeMessageOf([&] {
                fromPeer({"p4", "p5"});
             }),
             "interface name table has no room for more names from peers (4 of 8 names in use, "
             "3 kept for local ids); cannot add 'p4'");
   EXPECT_EQ(table.find("p4"), std::nullopt) << "half of a refused batch was added";
   // Counted by distinct names, the batch needs one entry and takes the last one open to peers.
   EXPECT_EQ(fromPeer({"p4", "p4"}), 1u) << "a name given twice is one name";
   EXPECT_TRUE(rangeErrorOf([&] { fromPeer({"p5"}); }));
   EXPECT_EQ(fromPeer({"p1", "p4"}), 0u) << "known names must still come through";
   EXPECT_EQ(table.size(), 5u);
   // Local names go on past the peers' limit, using the three reserved entries, 5 to 8. The next
   // local name then fails because the whole table is full.
   for (char const* n : {"l1", "l2", "l3"}) table.intern(n);
   EXPECT_TRUE(rangeErrorOf([&] { table.intern("l4"); }));
}

TEST(IntfNameTable, APeersBudgetPaysForNewNamesOnly) {
   IntfNameTable table(64);
   table.intern("known");
   auto added = [&](std::vector<std::string_view> names, Zel::U32 budget) {
      std::vector<Zel::U32> indexes(names.size());
      return table.internFromPeer(names, indexes, budget);
   };
   // Only n1 costs anything: the known name is free, so a budget of 1 is enough.
   EXPECT_EQ(added({"known", "n1"}, 1), 1u);
   // n1 is known by now, so n2 and n3 need 2 with 1 left. The message names the first new name of
   // the batch.
   EXPECT_EQ(rangeMessageOf([&] {
                added({"n2", "n1", "n3"}, 1);
             }),
             "the peer has used up its budget of new interface names (1 left, 2 needed); cannot "
             "add 'n2'");
   EXPECT_EQ(added({"known", "n1"}, 0), 0u);
   EXPECT_TRUE(rangeErrorOf([&] { added({"n2"}, 0); }));
   // The budget would cover both names, so the refusal comes from the bad one. It stands second to
   // show that names are checked before the first is added.
   EXPECT_EQ(rangeMessageOf([&] {
                added({"n2", "bad\x01"}, 5);
             }),
             "interface name contains a control character: 'bad\\x01'");
   EXPECT_EQ(table.find("n2"), std::nullopt);
   // The empty name, known and n1: the refused batches left nothing behind.
   EXPECT_EQ(table.size(), 3u);
}

// Connections of one peer process, on two threads, spend one budget between them: what they add
// together is what the budget held, never more.
TEST(IntfNameTable, ThreadsSpendingOneBudgetSpendItExactlyOnce) {
   // Two threads offer 400 names each, 800 in all, against a budget of 500. Neither thread can use
   // up the budget alone, and 300 offers must be refused.
   constexpr int each = 400;
   constexpr Zel::U32 budget = 500;
   IntfNameTable table(4096);
   std::atomic<Zel::U32> shared{budget};
   std::atomic<Zel::U32> added{0}, refused{0};
   // The prefix differs per thread, so no name is offered twice and every accepted call costs
   // exactly one unit.
   auto spender = [&](char const* prefix) {
      for (int i = 0; i < each; ++i) {
         std::string const name = prefix + std::to_string(i);
         std::string_view names[] = {name};
         Zel::U32 index;
         try {
            // This form takes the shared atomic budget and charges it itself, so the test does not
            // subtract anything. The result is the number of names added, 1 here.
            added += table.internFromPeer(names, std::span(&index, 1), shared);
         } catch (Zel::RangeException const&) {
            // With room for 4096 names the table cannot be the cause, so each refusal counted here
            // is due to the budget.
            ++refused;
         }
      }
   };
   std::thread a(spender, "spend-a");
   std::thread b(spender, "spend-b");
   a.join();
   b.join();
   EXPECT_EQ(added.load(), budget);
   EXPECT_EQ(refused.load(), 2 * each - budget);
   // A unit lost on a refusal or taken twice would show as a wrong total above or as a remainder
   // here.
   EXPECT_EQ(shared.load(), 0u);
   EXPECT_EQ(table.size(), budget + 1);
}

// Readers look names up while other threads add them (locally and from peers) and the index
// grows under them. The readers take no other cue from the writers until the end, so a name is
// known to them only through what the table itself publishes.
TEST(IntfNameTable, ThreadsLookingUpWhileOthersInternAgree) {
   constexpr int count = 3000;
   IntfNameTable table(4096);
   std::vector<std::string> names;
   for (int i = 0; i < count; ++i) names.push_back("busy" + std::to_string(i));
   std::vector<Zel::U32> local(count), peer(count);
   std::thread writer([&] {
      for (int i = 0; i < count; ++i) local[i] = table.intern(names[i]);
   });
   std::thread peerWriter([&] {
      // Takes the names in pairs from the end: 2999 with 2998, down to 1 with 0. The count must be
      // even, or name 0 would be left out and its index would stay 0.
      for (int i = count - 1; i >= 1; i -= 2) {
         std::string_view pair[] = {names[i], names[i - 1]};
         Zel::U32 indexes[2];
         // A budget of 2 covers the pair even when both names are new, so this call is not
         // refused.
         table.internFromPeer(pair, indexes, 2);
         peer[i] = indexes[0];
         peer[i - 1] = indexes[1];
      }
   });
   std::atomic<bool> written{false};
   // Visits all names in rounds until a round that began after the writers had finished. The
   // stride sets the order: 7 shares no factor with 3000, so k * 7 % 3000 still reaches every name
   // once per round. A stride that shared one would skip names.
   auto reader = [&](int stride) {
      std::vector<bool> seen(count);
      int wrong = 0, missing = 0;
      for (bool last = false; !last;) {
         // The flag is read before the scan. If it is set, every name was already written when
         // this round began, so a name missed now is an error. Read after the scan, it could end
         // the loop on a round that had passed a name before it was added.
         last = written.load(std::memory_order_acquire);
         // Reset for each round, because only the misses of the last one count.
         missing = 0;
         for (int k = 0; k < count; ++k) {
            int i = (k * stride) % count;
            if (seen[i]) continue;
            std::optional<Zel::U32> at = table.find(names[i]);
            if (!at) {
               ++missing;
            } else {
               seen[i] = true;
               // The entry must be readable as soon as find gives its index, even while the other
               // threads are still adding names.
               if (table.entry(*at).name() != names[i]) ++wrong;
            }
         }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(missing, 0) << "names written before the last round were not found";
   };
   std::thread reader1(reader, 1);
   std::thread reader2(reader, 7);
   writer.join();
   peerWriter.join();
   // Stored after both writers are joined; the release pairs with the acquire in the readers, so
   // their last round sees the finished table.
   written.store(true, std::memory_order_release);
   reader1.join();
   reader2.join();
   // Both ways of adding a name must give the same index for it, whichever thread came first.
   EXPECT_EQ(local, peer);
   EXPECT_EQ(table.size(), static_cast<Zel::U32>(count + 1));
}

TEST(IntfIdText, PrintsTheNameAsAQuotedString) {
   EXPECT_EQ(Linkos::valueToStrep(IntfId(String8("Ethernet1"))), "'Ethernet1'");
   EXPECT_EQ(Linkos::valueToStrep(IntfId()), "''");
   // The quote inside the name is escaped, since it would otherwise end the string when read back.
   EXPECT_EQ(Linkos::valueToStrep(IntfId(String8("it's"))), "'it\\'s'");
}

TEST(IntfIdText, EveryPrintedNameReadsBack) {
   std::string const longest(IntfNameTable::maxNameLength, 'z');
   // The quote and the backslash need escaping, and the empty name is readable because it prints
   // as a pair of quotes.
   char const* names[] = {"",           "Ethernet1",   "it's",         "a\\b",
                          "with space", "caf\xc3\xa9", longest.c_str()};
   for (char const* n : names) {
      IntfId id{String8(n)};
      EXPECT_EQ(Zel::strepToValue<IntfId>(Linkos::valueToStrep(id)), id) << n;
   }
}

TEST(IntfIdText, ReadsABareNameUpToTheFirstOtherCharacter) {
   // Leading spaces are skipped, and the slash and the dot belong to a bare name; the comma ends
   // it and stays unread.
   String8 text("  Ethernet1/1.100, 'next'");
   String8::IteratorConst it = text.begin();
   EXPECT_EQ(Linkos::sequenceToValue(it, text.end(), static_cast<IntfId*>(nullptr)),
             IntfId(String8("Ethernet1/1.100")));
   EXPECT_EQ(String8(it), ", 'next'");
   EXPECT_EQ(Zel::strepToValue<IntfId>("\"vlan@eth0\""), IntfId(String8("vlan@eth0")));
}

TEST(IntfIdText, MalformedTextRaisesAndConsumesNothing) {
   struct Case {
      String8 text;
      char const* message;
   };
   // The expected texts are compared as prefixes, so the last one stops before the long quoted
   // name. The two refused names are well formed as strings and fail the name check, by which time
   // the text has been scanned.
   Case const cases[] = {
       {"", "expected an interface name, found end of text"},
       {", x", "expected an interface name, found ', x'"},
       {"'Ethernet1", "unterminated string starting at '\\'Ethernet1'"},
       {"'eth\\x01'", "interface name contains a control character: 'eth\\x01'"},
       {String8("'" + std::string(65, 'q') + "'"), "interface name too long (65 bytes"},
   };
   for (auto const& c : cases) {
      String8::IteratorConst it = c.text.begin();
      EXPECT_THAT(rangeMessageOf([&] {
                     Linkos::sequenceToValue(it, c.text.end(), static_cast<IntfId*>(nullptr));
                  }),
                  ::testing::StartsWith(c.message));
      // The iterator must be back at the start even when the whole quoted string was read before
      // the name was refused.
      EXPECT_EQ(it, c.text.begin()) << c.text;
   }
}

}  // namespace
