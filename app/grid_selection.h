#pragma once

#include <cstdint>

#include "app/program.h"
#include "platform/runtime/console.h"

// The grid selection and its report, the steps of the run after the sample table is filled.

namespace app {

// Connects the data source to the table and the grid to the data source, and adds whole-row and
// multi-row selection to the grid's options.
void BindGrid(ProgramObjects& objects);

// Locates the record whose id is `id` and marks the grid's current row as selected. A search
// that finds nothing is not noticed: the row that was current stays so and is marked.
void SelectRowWithId(ProgramObjects& objects, std::int32_t id);

// Writes "SelectedRows Count: <n>", then one line per selected row in the selection's order,
// "Row <i> ID: <id> Nombre: <nombre>", with the table's controls disabled during the walk and
// enabled again whatever happens.
void ReportSelection(ProgramObjects& objects, platform::TextOutput& output);

// The steps above for the rows with id 2 and 4.
void SelectAndReport(ProgramObjects& objects, platform::TextOutput& output);

}  // namespace app
