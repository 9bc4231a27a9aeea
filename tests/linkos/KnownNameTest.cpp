// Decoding an interface name the process knows already is the path of every inbound message that
// carries an interface: it must not allocate. This program counts the allocations of each thread
// by replacing the global operator new.
#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "zel/WireMessage.h"

namespace {

thread_local std::size_t allocations = 0;

void* counted(std::size_t n) {
   ++allocations;
   return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void* operator new(std::size_t n) {
   if (void* p = counted(n)) return p;
   throw std::bad_alloc();
}
void* operator new(std::size_t n, std::nothrow_t const&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }

namespace {

using Linkos::IntfId;
using Linkos::IntfNameTable;

TEST(KnownIntfName, DecodesAndIsFoundWithoutAllocating) {
   // Longer than any short-string buffer, so a copy into a string would allocate.
   std::string const name = "Port-Channel1000.4094";
   IntfId const id{Zel::String8(name)};
   hwtest::WireMessage m([&](auto const& out) {
      out << id;
      out << id;
   });
   std::size_t before = allocations;
   IntfId first(m.in.ptr(), Zel::StreamBogon{});
   Linkos::PeerIntfName second(m.in.ptr(), Zel::StreamBogon{});
   auto found = IntfNameTable::processTable().find(second.view());
   std::size_t const used = allocations - before;
   EXPECT_EQ(used, 0u);
   EXPECT_EQ(first, id);
   EXPECT_EQ(found, IntfNameTable::processTable().find(name));
   ASSERT_GT(allocations, 0u) << "the counting operator new is not in use";
}

}  // namespace
