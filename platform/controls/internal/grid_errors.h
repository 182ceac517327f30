#pragma once

#include <cstdint>

#include "platform/runtime/exception.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// Every failure the controls raise, with its message built here and nowhere else.

namespace platform::grid_errors {

EDatabaseError GridNotActive();
EDatabaseError OrdersToSelectNotAscending();
// An order handed to the list names no record of its data set.
EDatabaseError NoRecordAtOrder(std::int64_t order);
// A range's end is a record the view hides, so the range has no place in the view.
EDatabaseError RecordHidden();
// A grid's window was asked to show a negative number of rows.
EListError NegativeRowCount(int rows);

}  // namespace platform::grid_errors
