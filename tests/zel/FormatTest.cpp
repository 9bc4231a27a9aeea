/*
 * Checks formatted results that are short, 1002 characters long and empty, so that neither a long
 * result is cut nor an empty one mishandled.
 */
#include <Zel/String8.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Format, ShortAndLongResults) {
   EXPECT_EQ(Zel::format("junk at column %lld deserializing %s", 3LL, "abc"),
             "junk at column 3 deserializing abc");
   std::string const longText(1000, 'x');
   Zel::String8 const s = Zel::format("<%s>", longText.c_str());
   EXPECT_EQ(s.size(), 1002u);
   EXPECT_EQ(s.stdString(), "<" + longText + ">");
   EXPECT_EQ(Zel::format("%s", ""), "");
}

}  // namespace
