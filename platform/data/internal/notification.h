#pragma once

#include <cstddef>

#include "platform/runtime/first_failure.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// How the layer tells its observers (data sources, data links) of an event: every observer is
// told even when one's handler raises; then the first failure travels on.

namespace platform::notification {

// Calls `tell` on each element of `observers`, a vector of pointers, then raises the first
// failure any call raised. By index, so that a handler that adds or removes observers never
// leaves a dangling iterator behind (an observer moved into the place of a departed one may
// miss this event).
template <typename Observers, typename Tell>
void TellEach(const Observers& observers, Tell tell) {
  FirstFailure failure;
  for (std::size_t i = 0; i < observers.size(); ++i) failure.Run([&] { tell(*observers[i]); });
  failure.Rethrow();
}

// Runs `tell` where nothing may raise (destruction): a handler's failure is dropped.
template <typename Tell>
void TellDroppingFailures(Tell tell) noexcept {
  FirstFailure().Run(tell);
}

}  // namespace platform::notification
