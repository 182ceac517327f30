/*
 * Builds the exceptions for failures of the grid and its selection and returns them by value,
 * leaving the throw to the caller. Where an order or a row count is at fault, the message includes
 * the number.
 */
#include "platform/controls/internal/grid_errors.h"

namespace platform::grid_errors {

EDatabaseError GridNotActive() {
  return EDatabaseError("Cannot select rows: the grid is not linked to an open data set");
}

EDatabaseError OrdersToSelectNotAscending() {
  return EDatabaseError("The bookmark orders of the records to select must ascend");
}

EDatabaseError NoRecordAtOrder(std::int64_t order) {
  return EDatabaseError("No record of this data set has the bookmark order " +
                        std::to_string(order));
}

EDatabaseError RecordHidden() {
  return EDatabaseError("The record is hidden by the data set's filter");
}

EListError NegativeRowCount(int rows) {
  return EListError("A grid cannot show " + std::to_string(rows) + " rows: it shows 0 or more");
}

}  // namespace platform::grid_errors
