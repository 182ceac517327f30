#pragma once

#include "platform/data/mem_table.h"

namespace app {

// Gives a closed table with no field definitions its two fields, id (integer) and nombre (text
// of at most 50 characters), opens it and appends the four sample rows in record order:
// 1 Ana, 2 Belen, 3 Carlos, 4 David. Whatever the table refuses travels on unchanged.
void SetUpSampleTable(platform::TMemTable& table);

}  // namespace app
