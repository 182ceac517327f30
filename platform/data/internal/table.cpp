#include "platform/data/internal/table.h"

#include <new>

namespace platform::columns {

void Table::UndoAppend(RecordId id) noexcept {
  planner_.Deleting(Read(), id);
  columns_.DropLast();
  map_.UndoAppend();
}

void Table::Delete(std::span<const RecordId> ids) {
  PrepareDelete(ids);  // room first, for every block the ids touch; then nothing can fail
  ForEachBlock(ids, [&](std::size_t b, std::span<const RecordId> in_block) {
    for (const RecordId id : in_block) planner_.Deleting(Read(), id);
    if (map_.Delete(b, in_block)) Reclaim(b);
  });
}

void Table::Reclaim(std::size_t b) noexcept {
  // Reclaiming is not part of the delete: without memory for it, the block waits.
  try {
    columns_.Compact(b, map_.LiveRows(b));
    map_.Compacted(b);
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): compacted by a later delete
  }
}

}  // namespace platform::columns
