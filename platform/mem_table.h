#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/columns.h"
#include "platform/data_set.h"
#include "platform/exception.h"

// An in-memory table: a data set whose records live in memory, in the order they were appended
// (its record order), for as long as it is open. Single-threaded.
//
// A bookmark names a record by its position and by the opening of the table it came from, so a
// bookmark from another table, or from before the table was last closed, is refused rather than
// taken for some other record. GotoBookmark, GetBookmark and CompareBookmarks take constant
// time; Locate scans the key field's column in record order.

namespace platform {

class TMemTable : public TDataSet {
 public:
  static constexpr int kMaxRecords = std::numeric_limits<std::int32_t>::max();

  TMemTable() = default;
  ~TMemTable() override;

  // Builds the storage and the fields from the field definitions and opens the table, empty.
  // Raises EDatabaseError when the table is open or has no field definitions.
  void CreateDataSet();

  int RecordCount() const noexcept override { return record_count_; }

  TBookmark GetBookmark() const override;
  void GotoBookmark(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  bool BookmarkValid(const TBookmark& bookmark) const noexcept override;

 protected:
  void InternalAppend(std::span<const FieldValue> values) override;
  void InternalClose() noexcept override;
  FieldData InternalGetFieldData(int record_index, int field_index) const noexcept override;
  int InternalLocate(std::span<const LocateKey> keys, TLocateOptions options) const override;

 private:
  // The record a bookmark names; raises EDatabaseError when the table does not accept it.
  int RecordOf(const TBookmark& bookmark) const;
  // The record a bookmark names, or nullopt when the table does not accept it.
  std::optional<int> TryRecordOf(const TBookmark& bookmark) const noexcept;
  bool Matches(const LocateKey& key, std::size_t record, TLocateOptions options) const noexcept;
  std::size_t FindFrom(const LocateKey& key, std::size_t start,
                       TLocateOptions options) const noexcept;

  std::vector<columns::Column> columns_;
  int record_count_ = 0;
  std::uint64_t opening_ = 0;  // unique to each opening of any table; 0 while closed
};

}  // namespace platform
