#include "platform/controls/internal/grid_errors.h"

namespace platform::grid_errors {

EDatabaseError GridNotActive() {
  return EDatabaseError("Cannot select rows: the grid is not linked to an open data set");
}

EDatabaseError OrdersToSelectNotAscending() {
  return EDatabaseError("The bookmark orders of the records to select must ascend");
}

}  // namespace platform::grid_errors
