#pragma once

#include <cstdint>
#include <string_view>

#include "platform/data/memory_data_set.h"
#include "platform/runtime/exception.h"

namespace platform {

// An in-memory table: a data set whose records live in memory (see TMemoryDataSet), filled from
// code or from a file (see platform/sqlite/table_file.h). Single-threaded.
class TMemTable : public TMemoryDataSet {
 public:
  TMemTable();
  ~TMemTable() override;

  // Builds the storage and the fields from the field definitions and opens the table, empty.
  // Raises EDatabaseError when the table is open or has no field definitions.
  void CreateDataSet();

  // Makes the records of `source`, an open table with the same field definitions (names, types,
  // sizes and requirements, in order), this open table's records, in `source`'s record order, in
  // place of all it had, as one change (see TDataSet::ReplaceRecords); `source` is left closed.
  // The records taken get new BookmarkOrders, consecutive from the one returned; every bookmark
  // of the records this table had is refused from then on, as after their delete. A table that
  // has never held a record takes `source`'s storage whole, in constant time. Raises
  // EDatabaseError, changing neither table, when either is closed, `source` is this table, or
  // their fields differ; and as ReplaceRecords raises. `ready`, when given, is called before
  // anything takes effect, to make ready what changes with the records (see TReplaceReady).
  std::int64_t ReplaceRecords(TMemTable& source, const TReplaceReady& ready = {});
};

}  // namespace platform
