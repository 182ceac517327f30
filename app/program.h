#pragma once

#include <memory>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/runtime/console.h"

// The selection demonstration's run: it builds a small in-memory table, binds it to a grid
// through a data source, selects two rows and reports the selection.

namespace app {

// The run's three platform objects. No component owns them: the run creates them (table, data
// source, grid) and frees them (grid, data source, table), so that none is freed while another
// still refers to it.
struct ProgramObjects {
  std::unique_ptr<platform::TMemTable> MemTable;
  std::unique_ptr<platform::TDataSource> Source;
  std::unique_ptr<platform::TDBGrid> Grid;
};

// Where the run gets its objects: the platform's own classes, unless a subclass says otherwise.
class ComponentFactory {
 public:
  virtual ~ComponentFactory() = default;
  virtual std::unique_ptr<platform::TMemTable> CreateMemTable();
  virtual std::unique_ptr<platform::TDataSource> CreateDataSource();
  virtual std::unique_ptr<platform::TDBGrid> CreateGrid();
};

// The whole run. Any failure of the Exception family is reported on `output` as one line,
// "Exception: <class name>: <message>", after the objects have been freed, and the run returns
// normally. A failure of any other kind, or one raised while writing that line, escapes.
void RunSelectionDemo(platform::TextOutput& output, ComponentFactory& factory);

}  // namespace app
