/*
 * Implements the two baselines: a setter that stores only a value that differs, and an observer
 * whose callback is nothing but a compiler memory barrier.
 */
#include "Baseline.h"

#include <benchmark/benchmark.h>

namespace bench {

namespace {

struct PlainSetter : Setter {
   void fieldIs(Zel::U32 v) override {
      if (field != v) field = v;
   }
   Zel::U32 field = 0;
};

struct NullObserver : Observer {
   void onField() override { benchmark::ClobberMemory(); }
};

}  // namespace

std::unique_ptr<Setter> plainSetter() { return std::make_unique<PlainSetter>(); }
std::unique_ptr<Observer> nullObserver() { return std::make_unique<NullObserver>(); }

}  // namespace bench
