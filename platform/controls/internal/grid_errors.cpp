#include "platform/controls/internal/grid_errors.h"

namespace platform::grid_errors {

EDatabaseError GridNotActive() {
  return EDatabaseError("Cannot select rows: the grid is not linked to an open data set");
}

}  // namespace platform::grid_errors
