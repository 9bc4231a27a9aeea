// Baselines for the model's costs: the same work done plainly. Their implementations live in
// Baseline.cpp so that calls through these interfaces stay real indirect calls, as the model's
// virtual writers and notifiee callbacks are.
#pragma once

#include <Zel/Types.h>

#include <memory>

namespace bench {

struct Setter {
   virtual ~Setter() = default;
   // Compare-and-store of one field.
   virtual void fieldIs(Zel::U32 v) = 0;
};

struct Observer {
   virtual ~Observer() = default;
   virtual void onField() = 0;
};

std::unique_ptr<Setter> plainSetter();
std::unique_ptr<Observer> nullObserver();

}  // namespace bench
