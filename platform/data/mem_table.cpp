#include "platform/data/mem_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/data/internal/columns.h"
#include "platform/data/internal/db_errors.h"
#include "platform/data/internal/locate_index.h"
#include "platform/data/internal/notification.h"

namespace platform {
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

}  // namespace

struct TMemTable::Storage {
  using LocateKey = TDataSet::LocateKey;

  // Exact searches by one list of fields and case rule, with the scanning they have cost so
  // far and, once it passed a few table lengths, their index.
  struct Searches {
    std::vector<int> fields;
    bool ignore_case;
    std::size_t scanned = 0;
    std::optional<columns::LocateIndex> index;
  };

  // The first record of `count` matching every key, or -1.
  int Locate(std::span<const LocateKey> keys, TLocateOptions options, std::size_t count);
  // Tells the indexes of record `record`, just appended; an index that cannot take it is
  // dropped.
  void IndexAppended(std::size_t record) noexcept;

  std::vector<columns::Column> columns;
  // A cache: searching is the same with it or without it.
  std::vector<Searches> searches;
  std::vector<const FieldValue*> key_values;  // Locate's, reused

 private:
  bool Matches(const LocateKey& key, std::size_t record, TLocateOptions options) const noexcept;
  std::size_t FindFrom(const LocateKey& key, std::size_t start,
                       TLocateOptions options) const noexcept;
  // The first record matching every key, by scanning; `scanned` counts the records examined.
  int Scan(std::span<const LocateKey> keys, TLocateOptions options, std::size_t count,
           std::size_t& scanned) const noexcept;
  // The searches by `keys`' fields under `ignore_case`, taken in if there is room; nullptr
  // when not kept.
  Searches* SearchesFor(std::span<const LocateKey> keys, bool ignore_case) noexcept;
};

TMemTable::TMemTable() = default;

TMemTable::~TMemTable() {
  notification::TellDroppingFailures([this] { Close(); });
}

void TMemTable::CreateDataSet() {
  if (Active()) throw db_errors::AlreadyOpen();
  if (FieldDefs().Count() == 0) throw db_errors::NoFieldDefs();
  auto storage = std::make_unique<Storage>();
  storage->columns.reserve(static_cast<std::size_t>(FieldDefs().Count()));
  for (const TFieldDef& def : FieldDefs()) {
    if (def.DataType == ftInteger) {
      storage->columns.emplace_back(columns::IntegerColumn{});
    } else {
      storage->columns.emplace_back(columns::StringColumn{});
    }
  }
  storage_ = std::move(storage);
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
  return BookmarkAt(CurrentIndex());
}

TBookmark TMemTable::BookmarkAt(std::int64_t order) const {
  std::byte bytes[kBookmarkSize];
  const auto record = static_cast<std::int32_t>(order);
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
  throw db_errors::BookmarkUnknownRecord();
}

void TMemTable::InternalAppend(std::span<const FieldValue> values) {
  if (record_count_ == kMaxRecords) throw db_errors::DataSetFull(kMaxRecords);
  std::vector<columns::Column>& columns = storage_->columns;
  std::size_t appended = 0;
  try {
    for (; appended < columns.size(); ++appended) {
      columns::Visit(columns[appended], [&](auto& column) { column.Append(values[appended]); });
    }
  } catch (...) {
    while (appended > 0)
      columns::Visit(columns[--appended], [](auto& column) { column.DropLast(); });
    throw;
  }
  ++record_count_;
  storage_->IndexAppended(static_cast<std::size_t>(record_count_ - 1));
}

void TMemTable::InternalClose() noexcept {
  storage_.reset();
  record_count_ = 0;
  opening_ = 0;
}

FieldData TMemTable::InternalGetFieldData(int record_index, int field_index) const noexcept {
  const auto record = static_cast<std::size_t>(record_index);
  return columns::Visit(storage_->columns[static_cast<std::size_t>(field_index)],
                        [record](const auto& column) { return column.Get(record); });
}

int TMemTable::InternalLocate(std::span<const LocateKey> keys, TLocateOptions options) const {
  return storage_->Locate(keys, options, static_cast<std::size_t>(record_count_));
}

std::size_t TMemTable::Storage::FindFrom(const LocateKey& key, std::size_t start,
                                         TLocateOptions options) const noexcept {
  return columns::Visit(columns[static_cast<std::size_t>(key.field->Index())],
                        [&](const auto& column) { return column.Find(key.value, start, options); });
}

bool TMemTable::Storage::Matches(const LocateKey& key, std::size_t record,
                                 TLocateOptions options) const noexcept {
  return columns::Visit(
      columns[static_cast<std::size_t>(key.field->Index())],
      [&](const auto& column) { return column.Matches(record, key.value, options); });
}

int TMemTable::Storage::Scan(std::span<const LocateKey> keys, TLocateOptions options,
                             std::size_t count, std::size_t& scanned) const noexcept {
  // Scan the first key's column; check the other keys only where it matches.
  for (std::size_t r = FindFrom(keys.front(), 0, options); r < count;
       r = FindFrom(keys.front(), r + 1, options)) {
    const bool all = std::all_of(keys.begin() + 1, keys.end(),
                                 [&](const LocateKey& key) { return Matches(key, r, options); });
    if (all) {
      scanned = r + 1;
      return static_cast<int>(r);
    }
  }
  scanned = count;
  return -1;
}

int TMemTable::Storage::Locate(std::span<const LocateKey> keys, TLocateOptions options,
                               std::size_t count) {
  std::size_t scanned = 0;
  if (options.Contains(loPartialKey)) return Scan(keys, options, count, scanned);
  // Case matters only to text fields: searches by integers alone share one index.
  const bool by_text = std::ranges::any_of(
      keys, [](const LocateKey& key) { return key.field->DataType() == ftString; });
  const bool ignore_case = options.Contains(loCaseInsensitive) && by_text;
  Searches* kept = SearchesFor(keys, ignore_case);
  if (kept != nullptr && kept->index) {
    key_values.clear();
    for (const LocateKey& key : keys) key_values.push_back(&key.value);
    return kept->index->Find(columns, key_values);
  }
  const int found = Scan(keys, options, count, scanned);
  if (kept == nullptr) return found;
  // An index pays off once searching has scanned a couple of table lengths (building it costs
  // a few); until then (a search on a fresh table, the common case) it would cost more than it
  // saves.
  constexpr std::size_t kTableLengthsBeforeIndexing = 2;
  kept->scanned += scanned;
  if (kept->scanned >= kTableLengthsBeforeIndexing * count) {
    try {
      kept->index.emplace(columns, kept->fields, ignore_case, count);
    } catch (const std::bad_alloc&) {
      kept->scanned = 0;  // no room for it now: go on scanning
    }
  }
  return found;
}

TMemTable::Storage::Searches* TMemTable::Storage::SearchesFor(std::span<const LocateKey> keys,
                                                              bool ignore_case) noexcept {
  // A few lists of fields are kept; searches by others scan.
  constexpr std::size_t kMostKept = 8;
  for (Searches& kept : searches) {
    const bool same = kept.ignore_case == ignore_case &&
                      std::ranges::equal(kept.fields, keys, {}, {},
                                         [](const LocateKey& key) { return key.field->Index(); });
    if (same) return &kept;
  }
  if (searches.size() == kMostKept) return nullptr;
  try {
    std::vector<int> fields;
    for (const LocateKey& key : keys) fields.push_back(key.field->Index());
    searches.push_back({std::move(fields), ignore_case, 0, std::nullopt});
    return &searches.back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TMemTable::Storage::IndexAppended(std::size_t record) noexcept {
  for (Searches& kept : searches) {
    if (!kept.index) continue;
    try {
      kept.index->Add(columns, record);
    } catch (const std::bad_alloc&) {
      kept.index.reset();  // rebuilt once searching has scanned enough again
      kept.scanned = 0;
    }
  }
}

}  // namespace platform
