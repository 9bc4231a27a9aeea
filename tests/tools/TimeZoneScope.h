// A time zone for the length of a test: TZ set to a POSIX zone rule (which needs no zone files),
// and put back as it was when the scope ends. Child processes started meanwhile inherit it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ToolTest {

class TimeZoneScope {
public:
   explicit TimeZoneScope(char const* rule) {
      if (char const* old = std::getenv("TZ")) old_ = old;
      ::setenv("TZ", rule, 1);
      ::tzset();
   }
   ~TimeZoneScope() {
      if (old_) {
         ::setenv("TZ", old_->c_str(), 1);
      } else {
         ::unsetenv("TZ");
      }
      ::tzset();
   }
   TimeZoneScope(TimeZoneScope const&) = delete;
   TimeZoneScope& operator=(TimeZoneScope const&) = delete;

private:
   std::optional<std::string> old_;
};

}  // namespace ToolTest
