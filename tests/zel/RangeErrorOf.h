// rangeErrorOf(f): run f and hand back the Zel::RangeException it raised, so a test can check
// the message and ids. A test fails when f raises nothing or something else.
#pragma once

#include <Zel/Exception.h>
#include <gtest/gtest.h>

#include <optional>

template <class F>
std::optional<Zel::RangeException> rangeErrorOf(F&& f) {
   try {
      f();
   } catch (Zel::RangeException const& e) {
      return e;
   } catch (std::exception const& e) {
      ADD_FAILURE() << "expected a RangeException, got: " << e.what();
      return std::nullopt;
   }
   ADD_FAILURE() << "expected a RangeException, nothing was raised";
   return std::nullopt;
}

// The message of the RangeException that f raises, or "" after a recorded failure.
template <class F>
std::string rangeMessageOf(F&& f) {
   auto e = rangeErrorOf(std::forward<F>(f));
   return e ? std::string(e->what()) : std::string();
}
