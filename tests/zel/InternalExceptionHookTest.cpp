// The internal-exception hook hears every broken rule of the runtime, also where a caller expects
// and handles it, and nothing else.
#include <Zel/Exception.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> heard;

void hear(Zel::Exception const& e) { heard.push_back(e.message().stdString()); }

TEST(InternalExceptionHook, HearsInternalErrorsExpectedOrNotAndNoOthers) {
   heard.clear();
   Zel::internalExceptionHookIs(hear);
   {
      Zel::Expect expect(Zel::Exception::anyId);
      EXPECT_THROW(Zel::throwInternalException("a broken rule"), Zel::InternalException);
      EXPECT_THROW(ZEL_ASSERT(1 + 1 == 3), Zel::InternalException);
      EXPECT_THROW(Zel::throwRangeException("a bad value"), Zel::RangeException);
   }
   EXPECT_THROW(Zel::throwInternalException("unexpected"), Zel::InternalException);
   Zel::internalExceptionHookIs(nullptr);
   EXPECT_THROW(Zel::throwInternalException("after the hook went"), Zel::InternalException);
   EXPECT_EQ(heard, (std::vector<std::string>{"a broken rule", "assertion failed: 1 + 1 == 3",
                                              "unexpected"}));
}

}  // namespace
