#pragma once

#include "platform/runtime/enum_set.h"

// The options of a data grid.

namespace platform {

enum TDBGridOption {
  dgEditing,              // cells can be edited
  dgTitles,               // a title row names the columns
  dgIndicator,            // a column marks the current row
  dgColLines,             // lines between columns
  dgRowLines,             // lines between rows
  dgTabs,                 // the Tab key moves between cells
  dgRowSelect,            // selection covers whole rows
  dgAlwaysShowSelection,  // the selection shows when the grid has no focus
  dgMultiSelect,          // several rows can be selected at once
};

using TDBGridOptions = TSet<TDBGridOption>;

// A new grid's options.
inline constexpr TDBGridOptions kDefaultGridOptions{dgEditing,  dgTitles,   dgIndicator,
                                                    dgColLines, dgRowLines, dgTabs};

}  // namespace platform
