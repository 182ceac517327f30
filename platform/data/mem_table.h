#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "platform/data/data_set.h"
#include "platform/runtime/exception.h"

// An in-memory table: a data set whose records live in memory, in the order they were appended
// (its record order), for as long as it is open. Single-threaded.
//
// A bookmark names a record by its position and by the opening of the table it came from, so a
// bookmark from another table, or from before the table was last closed, is refused rather than
// taken for some other record. GotoBookmark, GetBookmark, CompareBookmarks, BookmarkOrder and
// BookmarkAt take constant time. Locate scans the first key field's column in record order;
// once exact searches by the same fields (and case rule) have scanned two table lengths in all,
// the table builds an index of them and answers those in constant time on average. The index is
// kept up to date by AppendRecord and goes with Close. Searches with loPartialKey always scan.

namespace platform {

namespace columns {
class Table;
}

class TMemTable : public TDataSet {
 public:
  static constexpr int kMaxRecords = std::numeric_limits<std::int32_t>::max();

  TMemTable();
  ~TMemTable() override;

  // Builds the storage and the fields from the field definitions and opens the table, empty.
  // Raises EDatabaseError when the table is open or has no field definitions.
  void CreateDataSet();

  int RecordCount() const noexcept override;

  TBookmark GetBookmark() const override;
  void GotoBookmark(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  bool BookmarkValid(const TBookmark& bookmark) const noexcept override;
  // The record's position.
  std::int64_t BookmarkOrder(const TBookmark& bookmark) const override;
  TBookmark BookmarkAt(std::int64_t order) const override;

 protected:
  void InternalAppend(std::span<const FieldValue> values) override;
  void InternalClose() noexcept override;
  FieldData InternalGetFieldData(int record_index, int field_index) const noexcept override;
  int InternalLocate(std::span<const std::size_t> fields, std::span<const FieldValue> keys,
                     TLocateOptions options) const override;

 private:
  // The record a bookmark names; raises EDatabaseError when the table does not accept it.
  int RecordOf(const TBookmark& bookmark) const;
  // The record a bookmark names, or nullopt when the table does not accept it.
  std::optional<int> TryRecordOf(const TBookmark& bookmark) const noexcept;
  // The bookmark of record `record`. REQUIRES: the record exists.
  TBookmark MakeBookmark(std::int32_t record) const noexcept;

  std::unique_ptr<columns::Table> records_;  // null while closed
  std::uint64_t opening_ = 0;                // unique to each opening of any table; 0 while closed
};

}  // namespace platform
