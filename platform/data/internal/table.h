#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/data/internal/columns.h"
#include "platform/data/internal/record_map.h"
#include "platform/data/internal/rows.h"
#include "platform/data/internal/search_planner.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// The in-memory table's records: a column per field (columns.h), which records exist and where
// their values are (record_map.h), and the searches over them (search_planner.h). Records are
// named by ids given in the order they were appended (see record_map.h); record order is id
// order. Columns are numbered from 0 in the order of the kinds given.
//
// Every change (Append, Update, Delete) takes effect whole or, raising std::bad_alloc, not at
// all. What Delete leaves of a deleted record is reclaimed as it goes, a block at a time; a
// block that cannot be compacted for want of memory keeps its deleted rows until a later delete
// in it.

namespace platform::columns {

class Table {
 public:
  // An empty table with one column of each of `kinds`. Raises std::bad_alloc.
  explicit Table(std::span<const Kind> kinds) : columns_(kinds) {}

  std::size_t Count() const noexcept { return map_.Count(); }
  // The id the next record appended gets.
  RecordId NextId() const noexcept { return map_.NextId(); }
  bool Exists(RecordId id) const noexcept { return map_.Exists(id); }

  // Record order. Rank: the number of records before `id`, which need name no record. The
  // others REQUIRE: the records named exist; Select: rank < Count().
  std::size_t Rank(RecordId id) const noexcept { return map_.Rank(id); }
  RecordId Select(std::size_t rank) const noexcept { return map_.Select(rank); }
  // The record after (before) `id` in record order, or nullopt.
  std::optional<RecordId> After(RecordId id) const noexcept {
    const std::size_t rank = map_.Rank(id) + 1;
    return rank < Count() ? std::optional(map_.Select(rank)) : std::nullopt;
  }
  std::optional<RecordId> Before(RecordId id) const noexcept {
    const std::size_t rank = map_.Rank(id);
    return rank > 0 ? std::optional(map_.Select(rank - 1)) : std::nullopt;
  }

  // Record `id`'s value in column `column`. REQUIRES: the record exists, the column too.
  StoredData Get(RecordId id, std::size_t column) const noexcept { return Read().Get(column, id); }

  // The one way values go in (see ValueSource): each column takes its value from the source.
  // Adds a record holding the source's value for each column, and returns its id. Raises what
  // the source raises, or std::bad_alloc, leaving the table as it was.
  template <ValueSource S>
  RecordId Append(S& source) {
    const RecordId id = map_.NextId();
    map_.PrepareAppend();
    columns_.Append(BlockOf(id), source);
    map_.Append();
    planner_.Appended(Read(), id);
    return id;
  }
  // Undoes the Append that returned `id`, with nothing else changed since.
  void UndoAppend(RecordId id) noexcept;
  // Gives record `id` the source's value for each column c with changed[c] set. Raises what the
  // source raises, or std::bad_alloc, leaving the table as it was. REQUIRES: the record exists;
  // one entry per column in `changed`.
  template <ValueSource S>
  void Update(RecordId id, S& source, std::span<const bool> changed) {
    StageUpdate(id, source, changed);
    CommitUpdate(id, changed);
  }
  // Update in two steps (see ColumnSet::Stage): StageUpdate raises as Update does, changing
  // nothing; CommitUpdate or DropUpdate, with the same `changed` and no change of the table
  // between, make it or let it go.
  template <ValueSource S>
  void StageUpdate(RecordId id, S& source, std::span<const bool> changed) {
    columns_.Stage(BlockOf(id), map_.RowOf(id), source, changed);
  }
  void CommitUpdate(RecordId id, std::span<const bool> changed) noexcept {
    columns_.CommitStaged(BlockOf(id), map_.RowOf(id), changed);
    planner_.Changed(changed);
  }
  void DropUpdate(RecordId id, std::span<const bool> changed) noexcept {
    columns_.DropStaged(BlockOf(id), changed);
  }
  // Deletes the records `ids` names: from now on they do not exist, and their ids name nothing.
  // Raises std::bad_alloc, leaving the table as it was. REQUIRES: the ids ascend, each naming a
  // record.
  void Delete(std::span<const RecordId> ids);
  // Makes room for Delete(ids), which then cannot fail. Raises std::bad_alloc.
  void PrepareDelete(std::span<const RecordId> ids) {
    ForEachBlock(ids, [&](std::size_t b, std::span<const RecordId> in_block) {
      map_.PrepareDelete(b, in_block.size());
    });
  }

  // The first record whose columns `by` match `keys` (one each, in the same order) under
  // `rule`, or nullopt. REQUIRES: `by` is not empty and names columns of the table. Const, as
  // searching changes no record: what the planner learns of the searches is a cache.
  std::optional<RecordId> Locate(std::span<const std::size_t> by, std::span<const StoredValue> keys,
                                 MatchRule rule) const noexcept {
    return planner_.Locate(Read(), by, keys, rule);
  }
  // Calls take(id) with every record Locate could find, in record order. Raises what `take`
  // raises. Const as Locate is.
  template <typename Take>
  void LocateAll(std::span<const std::size_t> by, std::span<const StoredValue> keys, MatchRule rule,
                 Take take) const {
    planner_.LocateAll(Read(), by, keys, rule, take);
  }

 private:
  Rows Read() const noexcept { return {columns_, map_}; }
  // Calls visit(b, ids of block b) for each block that `ids` (ascending) touches, in order.
  template <typename Visit>
  static void ForEachBlock(std::span<const RecordId> ids, Visit visit) {
    for (std::size_t i = 0; i < ids.size();) {
      const std::size_t b = BlockOf(ids[i]);
      std::size_t end = i + 1;
      while (end < ids.size() && BlockOf(ids[end]) == b) ++end;
      visit(b, ids.subspan(i, end - i));
      i = end;
    }
  }
  // Compacts block b if memory allows; without it the block waits for a later delete.
  void Reclaim(std::size_t b) noexcept;

  ColumnSet columns_;
  RecordMap map_;
  mutable SearchPlanner planner_;
};

}  // namespace platform::columns
