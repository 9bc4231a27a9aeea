// An environment variable set for a scope, for the test and the commands it starts, and put
// back as it was (or unset) when the scope ends.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace AgentTest {

class EnvScope {
public:
   EnvScope(char const* name, std::string const& value) : name_(name) {
      if (char const* old = ::getenv(name)) old_ = old;
      ::setenv(name, value.c_str(), 1);
   }
   ~EnvScope() {
      if (old_) {
         ::setenv(name_, old_->c_str(), 1);
      } else {
         ::unsetenv(name_);
      }
   }
   EnvScope(EnvScope const&) = delete;
   EnvScope& operator=(EnvScope const&) = delete;

private:
   char const* name_;
   std::optional<std::string> old_;
};

}  // namespace AgentTest
