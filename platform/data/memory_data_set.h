#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "platform/data/data_set.h"
#include "platform/runtime/exception.h"

// The storage of a data set whose records live in memory, in the order they were appended (its
// record order), for as long as it is open: the in-memory table (TMemTable) and the data sets
// that keep a copy of their records in memory. Single-threaded.
//
// Each record appended gets an id, one more than the last record's, never reused while the data
// set is open; a bookmark names a record by its id and by the opening of the data set it came
// from, so a bookmark from another data set, from before it was last closed, or of a deleted
// record, is refused rather than taken for some other record. Its BookmarkOrder is the id.
// GetBookmark, GotoBookmark, CompareBookmarks, BookmarkOrder and BookmarkAt take constant time;
// RecNo, Next, Prior and Delete logarithmic time in the number of records (under a sort or a
// filter, see TDataSet for the view's costs). What a deleted record's values took is given back
// as records are deleted: each block of kBlockRecords ids is compacted once a 64th of its rows
// are deleted. Post overwrites integers in place and puts a new text beside its block's other
// texts, moving none of them; the block's texts are packed anew once a quarter of its rows have
// new texts.
//
// Locate scans the first key field's column in record order; once exact searches by the same
// fields (and case rule) have scanned two table lengths in all, the data set builds an index of
// them and answers those in constant time on average; searches for every match (LocateAll) scan
// towards it too, and through it take time that follows the matches. The index follows
// AppendRecord and Delete, is dropped by a Post that changes a value it holds, and is rebuilt
// once searching has scanned enough again. It goes with Close. Searches with loPartialKey always
// scan.

namespace platform {

namespace columns {
class Table;
}

class TMemoryDataSet : public TDataSet {
 public:
  // The most records a data set takes while it is open, deleted ones included.
  static constexpr int kMaxRecords = std::numeric_limits<std::int32_t>::max();

  // Closes the data set.
  ~TMemoryDataSet() override;

  TBookmark GetBookmark() const override;
  void GotoBookmark(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  bool BookmarkValid(const TBookmark& bookmark) const noexcept override;
  // The record's id.
  std::int64_t BookmarkOrder(const TBookmark& bookmark) const override;
  TBookmark BookmarkAt(std::int64_t order) const override;
  const TBookmarkStamp* BookmarkStamp() const noexcept override {
    return stamp_ ? &*stamp_ : nullptr;
  }

  // The view's sort: see TDataSet::SetSort for the names, what they do and what they refuse.
  // Kept while the data set is closed and put in force as it opens.
  void SetIndexFieldNames(std::string_view names) { SetSort(names); }
  const std::string& IndexFieldNames() const noexcept { return SortNames(); }

 protected:
  TMemoryDataSet();
  // Builds the storage and the fields from the field definitions and opens the data set, empty.
  // Raises EDatabaseError when it is open or has no field definitions.
  void OpenStorage();
  // TMemTable::ReplaceRecords: makes `source`'s records this data set's in place of all it had.
  // REQUIRES: both open, with the same field definitions.
  std::int64_t ReplaceRecordsFrom(TMemoryDataSet& source, const TReplaceReady& ready = {});
  // Appends a record holding `values`, one per field in the form the fields store them, as
  // InternalAppend does but with no conversion. Raises std::bad_alloc, changing nothing.
  RecordOrder AppendStored(std::span<const FieldValue> values);
  // InternalPost in two steps, for a storage that makes a post durable before it takes effect in
  // memory: StagePost takes the values aside, raising as InternalPost does and changing nothing;
  // CommitStagedPost gives them to the record, DropStagedPost lets them go. REQUIRES, for the
  // last two: StagePost of the same record with the same `changed`, and no change of the
  // records since.
  void StagePost(RecordOrder record, std::span<const FieldValue> values,
                 std::span<const bool> changed);
  void CommitStagedPost(RecordOrder record, std::span<const bool> changed) noexcept;
  void DropStagedPost(RecordOrder record, std::span<const bool> changed) noexcept;
  // Makes room for deleting `records` (ascending, each a record's), so that InternalDelete of
  // the same records cannot fail. Raises std::bad_alloc.
  void ReserveDelete(std::span<const RecordOrder> records);

  int InternalRecordCount() const noexcept override;
  RecordOrder InternalOrderLimit() const noexcept override;
  RecordOrder InternalAppend(std::span<const Variant> values) override;
  void InternalUndoAppend(RecordOrder record) noexcept override;
  void InternalPost(RecordOrder record, std::span<const FieldValue> values,
                    std::span<const bool> changed) override;
  void InternalPrepareDelete(std::span<const RecordOrder> records) override {
    ReserveDelete(records);
  }
  void InternalDelete(std::span<const RecordOrder> records) override;
  void InternalClose() noexcept override;
  FieldData InternalGetFieldData(RecordOrder record, int field_index) const noexcept override;
  RecordOrder InternalFirst() const noexcept override;
  RecordOrder InternalLast() const noexcept override;
  RecordOrder InternalNext(RecordOrder record) const noexcept override;
  RecordOrder InternalPrior(RecordOrder record) const noexcept override;
  bool InternalExists(RecordOrder order) const noexcept override { return Exists(order); }
  int InternalRecNo(RecordOrder record) const noexcept override;
  int InternalRecordsBefore(RecordOrder order) const noexcept override;
  RecordOrder InternalAt(int index) const noexcept override;
  RecordOrder InternalLocate(std::span<const std::size_t> fields, std::span<const FieldValue> keys,
                             TLocateOptions options) const override;
  void InternalLocateAll(std::span<const std::size_t> fields, std::span<const FieldValue> keys,
                         TLocateOptions options,
                         const std::function<void(RecordOrder)>& take) const override;

 private:
  // AppendRecord's values as the columns take them, each converted by its field.
  class ConvertedValues;

  // The record a bookmark names; raises EDatabaseError when the table does not accept it.
  RecordOrder RecordOf(const TBookmark& bookmark) const;
  // The record a bookmark names, or nullopt when the table does not accept it.
  std::optional<RecordOrder> TryRecordOf(const TBookmark& bookmark) const noexcept;
  // Whether a record has order `order`: the one check, inline, as every bookmark read makes it.
  bool Exists(RecordOrder order) const noexcept;

  std::unique_ptr<columns::Table> records_;  // null while closed
  std::vector<std::size_t> deleting_;        // InternalDelete's ids, reused
  std::uint64_t opening_ = 0;                // unique to each opening of any table; 0 while closed
  std::optional<TBookmarkStamp> stamp_;      // the opening, then the id; none while closed
};

}  // namespace platform
