#pragma once

#include "platform/runtime/exception.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// Every failure the controls raise, with its message built here and nowhere else.

namespace platform::grid_errors {

EDatabaseError GridNotActive();
EDatabaseError OrdersToSelectNotAscending();

}  // namespace platform::grid_errors
