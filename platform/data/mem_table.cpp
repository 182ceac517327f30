#include "platform/data/mem_table.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/data/internal/db_errors.h"
#include "platform/data/internal/notification.h"
#include "platform/data/internal/table.h"

namespace platform {

// The storage holds values in the form the fields give them, so they pass down and up as they
// are.
static_assert(std::is_same_v<FieldValue, columns::StoredValue>);
static_assert(std::is_same_v<FieldData, columns::StoredData>);

namespace {

// A bookmark's bytes: the table's opening, then the record's index.
constexpr std::size_t kOpeningBytes = sizeof(std::uint64_t);
constexpr std::size_t kBookmarkSize = kOpeningBytes + sizeof(std::int32_t);

std::uint64_t NextOpening() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

struct DecodedBookmark {
  std::uint64_t opening;
  std::int32_t record;
};

DecodedBookmark Decode(const TBookmark& bookmark) noexcept {
  DecodedBookmark decoded{};
  const std::byte* bytes = bookmark.Bytes().data();
  std::memcpy(&decoded.opening, bytes, kOpeningBytes);
  std::memcpy(&decoded.record, bytes + kOpeningBytes, sizeof decoded.record);
  return decoded;
}

columns::Kind KindOf(TFieldType type) noexcept {
  return type == ftInteger ? columns::Kind::kInteger : columns::Kind::kText;
}

}  // namespace

TMemTable::TMemTable() = default;

TMemTable::~TMemTable() {
  notification::TellDroppingFailures([this] { Close(); });
}

void TMemTable::CreateDataSet() {
  if (Active()) throw db_errors::AlreadyOpen();
  if (FieldDefs().Count() == 0) throw db_errors::NoFieldDefs();
  std::vector<columns::Kind> kinds;
  for (const TFieldDef& def : FieldDefs()) kinds.push_back(KindOf(def.DataType));
  records_ = std::make_unique<columns::Table>(kinds);
  opening_ = NextOpening();
  try {
    OpenFields();
  } catch (...) {
    // A failure from a link's handler comes once the table is open, and leaves it open.
    if (!Active()) InternalClose();
    throw;
  }
}

int TMemTable::RecordCount() const noexcept {
  return records_ ? static_cast<int>(records_->Count()) : 0;
}

// --- Bookmarks ---------------------------------------------------------------------------

TBookmark TMemTable::MakeBookmark(std::int32_t record) const noexcept {
  std::byte bytes[kBookmarkSize];
  std::memcpy(bytes, &opening_, kOpeningBytes);
  std::memcpy(bytes + kOpeningBytes, &record, sizeof record);
  return TBookmark(bytes);  // kBookmarkSize fits, so this cannot raise
}

TBookmark TMemTable::GetBookmark() const {
  if (CurrentIndex() < 0) return {};
  return MakeBookmark(CurrentIndex());
}

TBookmark TMemTable::BookmarkAt(std::int64_t order) const {
  RequireActive();
  if (order < 0 || order >= RecordCount()) throw db_errors::NoRecordAtOrder(order);
  return MakeBookmark(static_cast<std::int32_t>(order));
}

void TMemTable::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.Empty()) return;
  MoveTo(RecordOf(bookmark));
}

int TMemTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // An empty bookmark comes first; one that is not empty must be accepted all the same.
  const int record_a = a.Empty() ? -1 : RecordOf(a);
  const int record_b = b.Empty() ? -1 : RecordOf(b);
  if (record_a == record_b) return 0;
  return record_a < record_b ? -1 : 1;
}

std::int64_t TMemTable::BookmarkOrder(const TBookmark& bookmark) const {
  return RecordOf(bookmark);
}

bool TMemTable::BookmarkValid(const TBookmark& bookmark) const noexcept {
  return TryRecordOf(bookmark).has_value();
}

std::optional<int> TMemTable::TryRecordOf(const TBookmark& bookmark) const noexcept {
  if (!Active() || bookmark.Bytes().size() != kBookmarkSize) return std::nullopt;
  const DecodedBookmark decoded = Decode(bookmark);
  if (decoded.opening != opening_ || decoded.record < 0 || decoded.record >= RecordCount()) {
    return std::nullopt;
  }
  return decoded.record;
}

int TMemTable::RecordOf(const TBookmark& bookmark) const {
  if (const std::optional<int> record = TryRecordOf(bookmark)) return *record;
  // Refused: say why.
  RequireActive();
  if (bookmark.Bytes().size() != kBookmarkSize) {
    throw db_errors::BookmarkWrongLength(bookmark.Bytes().size(), kBookmarkSize);
  }
  if (Decode(bookmark).opening != opening_) throw db_errors::BookmarkOfAnotherDataSet();
  throw db_errors::BookmarkUnknownRecord();
}

// --- Storage -----------------------------------------------------------------------------

void TMemTable::InternalAppend(std::span<const FieldValue> values) {
  if (RecordCount() == kMaxRecords) throw db_errors::DataSetFull(kMaxRecords);
  records_->Append(values);
}

void TMemTable::InternalClose() noexcept {
  records_.reset();
  opening_ = 0;
}

FieldData TMemTable::InternalGetFieldData(int record_index, int field_index) const noexcept {
  return records_->Get(static_cast<std::size_t>(record_index),
                       static_cast<std::size_t>(field_index));
}

int TMemTable::InternalLocate(std::span<const std::size_t> fields, std::span<const FieldValue> keys,
                              TLocateOptions options) const {
  const std::optional<std::size_t> found =
      records_->Locate(fields, keys,
                       {.partial = options.Contains(loPartialKey),
                        .ignore_case = options.Contains(loCaseInsensitive)});
  return found ? static_cast<int>(*found) : -1;
}

}  // namespace platform
