#include "platform/data/internal/table.h"

#include <new>

namespace platform::columns {

void Table::UndoAppend(RecordId id) noexcept {
  planner_.Deleting(Read(), id);
  columns_.DropLast();
  map_.UndoAppend();
}

void Table::Delete(RecordId id) {
  map_.PrepareDelete(id);
  planner_.Deleting(Read(), id);
  const std::size_t b = BlockOf(id);
  if (!map_.Delete(id)) return;
  // Reclaiming is not part of the delete: without memory for it, the block waits.
  try {
    columns_.Compact(b, map_.LiveRows(b));
    map_.Compacted(b);
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): compacted by a later delete
  }
}

}  // namespace platform::columns
