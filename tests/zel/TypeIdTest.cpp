/*
 * Checks the length limits of a TypeId name, 1 to 255 bytes, and that two ids are equal when their
 * names are.
 */
#include <Zel/Exception.h>
#include <Zel/TypeId.h>
#include <gtest/gtest.h>

#include <string>

namespace Zel {
namespace {

TEST(TypeId, NamesOfOneTo255BytesAreAccepted) {
   EXPECT_EQ(TypeId("Hostwatch::FdbStatus").name(), String8("Hostwatch::FdbStatus"));
   EXPECT_EQ(TypeId(std::string(255, 'x')).name().size(), 255u);
   EXPECT_EQ(TypeId("A"), TypeId("A"));
   EXPECT_FALSE(TypeId("A") == TypeId("B"));
}

TEST(TypeId, EmptyAndOverlongNamesAreRefused) {
   EXPECT_THROW(TypeId(""), RangeException);
   try {
      // One byte past the limit; the message must state both the actual size and the maximum.
      TypeId(std::string(256, 'x'));
      FAIL() << "a 256-byte name was accepted";
   } catch (RangeException const& e) {
      EXPECT_NE(e.message().stdString().find("256 bytes, at most 255"), std::string::npos)
          << e.message();
   }
}

}  // namespace
}  // namespace Zel
