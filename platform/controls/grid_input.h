#pragma once

#include "platform/runtime/enum_set.h"

// What a person does to a data grid, as its host hands it on (see TDBGrid::MouseDown and
// KeyDown): the modifier keys held, and the keys the grid acts on.

namespace platform {

enum TShiftStateFlag { ssShift, ssCtrl };
using TShiftState = TSet<TShiftStateFlag>;

enum TGridKey {
  gkUp,        // the record before the current one
  gkDown,      // the record after it
  gkPageUp,    // a window's height up
  gkPageDown,  // a window's height down
  gkHome,      // the first record
  gkEnd,       // the last record
  gkSpace,     // the current record's selection
  gkA,         // with Ctrl: every record
};

}  // namespace platform
