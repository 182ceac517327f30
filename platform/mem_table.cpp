/*
 * Stores records as one column per field, a record being the same row in each column.
 * CreateDataSet builds the columns and takes a new opening number before it opens the fields;
 * InternalClose clears all three members. Bookmarks pair that number with a row index, and each
 * use of a bookmark that is not empty checks both. record_count_ decides which rows exist, and an
 * append raises it only after each column has taken its value.
 */
#include "platform/mem_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/db_errors.h"
#include "platform/notification.h"

namespace platform {
namespace {

// A bookmark's bytes: the table's opening, then the record's index.
constexpr std::size_t kOpeningBytes = sizeof(std::uint64_t);
// 8 + 4 = 12 bytes. The two parts are copied separately, so padding in a struct never gets into a
// bookmark.
constexpr std::size_t kBookmarkSize = kOpeningBytes + sizeof(std::int32_t);

// The first number handed out is 1, which leaves 0 to mean closed. The counter is atomic because
// all tables in the process share it.
std::uint64_t NextOpening() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

struct DecodedBookmark {
  std::uint64_t opening;
  std::int32_t record;
};

// REQUIRES: a bookmark of kBookmarkSize bytes, as the length is not checked here. memcpy is used
// because the bytes need not be aligned for integers.
DecodedBookmark Decode(const TBookmark& bookmark) noexcept {
  DecodedBookmark decoded{};
  const std::byte* bytes = bookmark.Bytes().data();
  std::memcpy(&decoded.opening, bytes, kOpeningBytes);
  std::memcpy(&decoded.record, bytes + kOpeningBytes, sizeof decoded.record);
  return decoded;
}

}  // namespace

TMemTable::~TMemTable() {
  // Closing belongs here: once the base destructor runs, a virtual call no longer reaches this
  // class's InternalClose.
  notification::TellDroppingFailures([this] { Close(); });
}

void TMemTable::CreateDataSet() {
  if (Active()) throw db_errors::AlreadyOpen();
  if (FieldDefs().Count() == 0) throw db_errors::NoFieldDefs();
  // Built aside, so running out of memory here leaves the table closed and unchanged.
  std::vector<columns::Column> built;
  built.reserve(static_cast<std::size_t>(FieldDefs().Count()));
  for (const TFieldDef& def : FieldDefs()) {
    if (def.DataType == ftInteger) {
      built.emplace_back(columns::IntegerColumn{});
    } else {
      built.emplace_back(columns::StringColumn{});
    }
  }
  columns_ = std::move(built);
  record_count_ = 0;
  opening_ = NextOpening();
  try {
    OpenFields();
  } catch (...) {
    // A failure from a link's handler comes once the table is open, and leaves it open.
    if (!Active()) InternalClose();
    throw;
  }
}

TBookmark TMemTable::GetBookmark() const {
  if (CurrentIndex() < 0) return {};
  std::byte bytes[kBookmarkSize];
  const std::int32_t record = CurrentIndex();
  std::memcpy(bytes, &opening_, kOpeningBytes);
  std::memcpy(bytes + kOpeningBytes, &record, sizeof record);
  return TBookmark(bytes);
}

void TMemTable::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.Empty()) return;
  MoveTo(RecordOf(bookmark));
}

int TMemTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // An empty bookmark comes first; one that is not empty must be accepted all the same.
  const int record_a = a.Empty() ? -1 : RecordOf(a);
  const int record_b = b.Empty() ? -1 : RecordOf(b);
  // Records 2 and 5 give 0 - 1 = -1; two empty bookmarks give 0.
  return (record_a > record_b) - (record_a < record_b);
}

bool TMemTable::BookmarkValid(const TBookmark& bookmark) const noexcept {
  return TryRecordOf(bookmark).has_value();
}

std::optional<int> TMemTable::TryRecordOf(const TBookmark& bookmark) const noexcept {
  // The length is tested before Decode, which reads all 12 bytes.
  if (!Active() || bookmark.Bytes().size() != kBookmarkSize) return std::nullopt;
  const DecodedBookmark decoded = Decode(bookmark);
  if (decoded.opening != opening_ || decoded.record < 0 || decoded.record >= record_count_) {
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
  // With the length and the opening both right, only the row index can be at fault.
  throw db_errors::BookmarkUnknownRecord();
}

void TMemTable::InternalAppend(std::span<const FieldValue> values) {
  // The limit keeps each row index within the 32 bits a bookmark has for it.
  if (record_count_ == kMaxRecords) throw db_errors::DataSetFull(kMaxRecords);
  // Counts the columns that have taken their value. If the third one raises, this is 2 and the
  // handler drops the last row of columns 1 and 0; the column that raised is left alone, so its
  // Append must undo itself.
  std::size_t appended = 0;
  try {
    for (; appended < columns_.size(); ++appended) {
      std::visit([&](auto& column) { column.Append(values[appended]); }, columns_[appended]);
    }
  } catch (...) {
    while (appended > 0) std::visit([](auto& column) { column.DropLast(); }, columns_[--appended]);
    throw;
  }
  ++record_count_;
}

void TMemTable::InternalClose() noexcept {
  columns_.clear();
  record_count_ = 0;
  opening_ = 0;
}

FieldData TMemTable::InternalGetFieldData(int record_index, int field_index) const noexcept {
  const auto record = static_cast<std::size_t>(record_index);
  return std::visit([record](const auto& column) { return column.Get(record); },
                    columns_[static_cast<std::size_t>(field_index)]);
}

std::size_t TMemTable::FindFrom(const LocateKey& key, std::size_t start,
                                TLocateOptions options) const noexcept {
  const columns::Column& column = columns_[static_cast<std::size_t>(key.field->Index())];
  // The options concern text, so integer columns are searched without them.
  if (const auto* integers = std::get_if<columns::IntegerColumn>(&column)) {
    return integers->Find(key.value, start);
  }
  return std::get<columns::StringColumn>(column).Find(key.value, start, options);
}

bool TMemTable::Matches(const LocateKey& key, std::size_t record,
                        TLocateOptions options) const noexcept {
  const columns::Column& column = columns_[static_cast<std::size_t>(key.field->Index())];
  if (const auto* integers = std::get_if<columns::IntegerColumn>(&column)) {
    return integers->Matches(record, key.value);
  }
  return std::get<columns::StringColumn>(column).Matches(record, key.value, options);
}

// REQUIRES: at least one key. With exactly one, all_of sees an empty range and the first match is
// returned. A result of FindFrom at or past the row count means no further match, and after a
// match in the last row the search restarts at the row count itself.
int TMemTable::InternalLocate(std::span<const LocateKey> keys, TLocateOptions options) const {
  const auto count = static_cast<std::size_t>(record_count_);
  // Scan the first key's column; check the other keys only where it matches.
  for (std::size_t r = FindFrom(keys.front(), 0, options); r < count;
       r = FindFrom(keys.front(), r + 1, options)) {
    const bool all = std::all_of(keys.begin() + 1, keys.end(),
                                 [&](const LocateKey& key) { return Matches(key, r, options); });
    if (all) return static_cast<int>(r);
  }
  return -1;
}

}  // namespace platform
