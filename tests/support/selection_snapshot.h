#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/bookmark_list.h"
#include "platform/data/data_set.h"
#include "tests/support/tables.h"

namespace test_support {

// Snapshot(data_set), then what a grid's selection of it holds, read without moving the data
// set: "selected" and the BookmarkOrders of every selected record (shown or hidden), then
// "listed" and how many the view shows and hides.
inline std::vector<std::string> Snapshot(const platform::TDataSet& data_set,
                                         const platform::TBookmarkList& selection) {
  std::vector<std::string> lines = Snapshot(data_set);
  std::string selected = "selected";
  for (const std::int64_t order : selection.Orders()) selected += " " + std::to_string(order);
  lines.push_back(selected);
  lines.push_back("listed " + std::to_string(selection.Count()) + " hidden " +
                  std::to_string(selection.HiddenCount()));
  return lines;
}

}  // namespace test_support
