/*
 * Keeps a data set's records in a table of columns whose record ids double as the data set's
 * record orders, and serves reading, stepping, changing and searching by passing each call on to
 * it. OpenStorage builds that table and draws a fresh opening number that goes into its bookmarks.
 * InternalClose drops both, so a bookmark is accepted only during the opening that made it and
 * while its record exists. A deleted record's id stays used up, so the size limit counts ids given
 * rather than records held, and positions come from ranks, not ids.
 */
#include "platform/data/memory_data_set.h"

#include <atomic>
#include <cstddef>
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

// A bookmark's bytes: the record's id, then the table's opening (see TBookmarkStamp).
constexpr std::size_t kOpeningBytes = sizeof(std::uint64_t);
// Four bytes of id and eight of opening, packed with no padding: 12 in all, where
// sizeof(DecodedBookmark) may be 16 through alignment.
constexpr std::size_t kBookmarkSize = sizeof(std::int32_t) + kOpeningBytes;

// Counts up before returning, so the first opening is 1 and 0 is left to mean closed. The counter
// is shared by all tables and atomic, so tables opened on different threads still get different
// numbers.
std::uint64_t NextOpening() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

struct DecodedBookmark {
  std::uint64_t opening;
  std::int32_t record;
};

// Needs kBookmarkSize bytes, so callers check the length first. The values are copied out because
// the opening starts at byte 4, where a direct eight-byte read could be misaligned.
DecodedBookmark Decode(const TBookmark& bookmark) noexcept {
  DecodedBookmark decoded{};
  const std::byte* bytes = bookmark.Bytes().data();
  std::memcpy(&decoded.record, bytes, sizeof decoded.record);
  std::memcpy(&decoded.opening, bytes + sizeof decoded.record, kOpeningBytes);
  return decoded;
}

columns::Kind KindOf(TFieldType type) noexcept {
  return type == ftInteger ? columns::Kind::kInteger : columns::Kind::kText;
}

}  // namespace

TMemoryDataSet::TMemoryDataSet() = default;

// Closes here rather than leaving it to the base destructor, where virtual calls would no longer
// reach this class's storage methods.
TMemoryDataSet::~TMemoryDataSet() {
  notification::TellDroppingFailures([this] { Close(); });
}

void TMemoryDataSet::OpenStorage() {
  if (Active()) throw db_errors::AlreadyOpen();
  if (FieldDefs().Count() == 0) throw db_errors::NoFieldDefs();
  std::vector<columns::Kind> kinds;
  // One kind for each definition, in order, so a field's index is also its column's index.
  for (const TFieldDef& def : FieldDefs()) kinds.push_back(KindOf(def.DataType));
  records_ = std::make_unique<columns::Table>(kinds);
  opening_ = NextOpening();
  std::byte suffix[kOpeningBytes];
  std::memcpy(suffix, &opening_, kOpeningBytes);
  stamp_.emplace(suffix);  // ids stay below kMaxRecords, so each fits the stamp's 32 bits
  try {
    OpenFields();
  } catch (...) {
    // A failure from a link's handler comes once the table is open, and leaves it open.
    if (!Active()) InternalClose();
    throw;
  }
}

namespace {

// Another record's stored values, as a column takes them.
class StoredRecord {
 public:
  // Holds a reference and an id, not a copy, so the table must outlive it and keep the record
  // while it is read.
  StoredRecord(const columns::Table& table, columns::RecordId id) noexcept
      : table_(table), id_(id) {}
  std::optional<std::int32_t> Integer(std::size_t c) const noexcept {
    const columns::StoredData data = table_.Get(id_, c);
    const auto* integer = std::get_if<std::int32_t>(&data);
    return integer == nullptr ? std::nullopt : std::optional(*integer);
  }
  // Adds to `bytes` without clearing them. The result tells null from empty text: both add
  // nothing, but only null gives false.
  bool Text(std::size_t c, std::string& bytes) const {
    const columns::StoredData data = table_.Get(id_, c);
    const auto* text = std::get_if<std::string_view>(&data);
    if (text != nullptr) bytes += *text;
    return text != nullptr;
  }

 private:
  const columns::Table& table_;
  columns::RecordId id_;
};

}  // namespace

// Takes the records in one of two ways: by swapping the two storages, or by copying record by
// record and removing the copies if something fails. `append` and `undo` share `whole` and
// `first`, so an undo reverses the way that was taken.
std::int64_t TMemoryDataSet::ReplaceRecordsFrom(TMemoryDataSet& source,
                                                const TReplaceReady& ready) {
  columns::Table& from = *source.records_;
  // A swap brings the source's ids along, so it is used only if this table has given out no id and
  // the source's ids run from 0 without a gap. With ids 0, 1 and 3 left in the source, NextId is 4
  // but Count is 3, so its records are copied and numbered consecutively instead.
  const bool whole = records_->NextId() == 0 && from.NextId() == from.Count();
  RecordOrder first = 0;  // the first of the records copied in
  // Removes the newest record first until the id limit is back at `first`, which leaves the older
  // records and the next id as they were before the copy.
  const auto take_back = [&] {
    while (InternalOrderLimit() > first) records_->UndoAppend(records_->NextId() - 1);
  };
  const auto append = [&]() -> RecordOrder {
    if (whole) {
      records_.swap(source.records_);
      return 0;
    }
    first = InternalOrderLimit();
    // Checked for the whole batch before the first copy. Comparing the room left, rather than a
    // sum, keeps the arithmetic within range.
    if (static_cast<std::size_t>(kMaxRecords) - records_->NextId() < from.Count()) {
      throw db_errors::DataSetFull(kMaxRecords);
    }
    try {
      for (std::size_t rank = 0; rank < from.Count(); ++rank) {
        StoredRecord record(from, from.Select(rank));
        records_->Append(record);
      }
    } catch (...) {
      take_back();
      throw;
    }
    return first;
  };
  const auto undo = [&] {
    if (whole) {
      records_.swap(source.records_);
    } else {
      take_back();
    }
  };
  // The source is closed only after this returns. If it throws, the source stays open.
  const RecordOrder taken = TDataSet::ReplaceRecords(append, undo, ready);
  source.Close();
  return taken;
}

int TMemoryDataSet::InternalRecordCount() const noexcept {
  return records_ ? static_cast<int>(records_->Count()) : 0;
}

// One past the highest id given, deleted records included, so it can exceed the record count.
// Needs open storage, unlike InternalRecordCount, which gives 0 when closed.
TDataSet::RecordOrder TMemoryDataSet::InternalOrderLimit() const noexcept {
  return static_cast<RecordOrder>(records_->NextId());
}

// --- Bookmarks ---------------------------------------------------------------------------

bool TMemoryDataSet::Exists(RecordOrder order) const noexcept {
  // The sign is tested before the cast, since kNoRecord is -1 and is no valid id.
  return order >= 0 && records_->Exists(static_cast<columns::RecordId>(order));
}

TBookmark TMemoryDataSet::GetBookmark() const {
  if (CurrentRecord() == kNoRecord) return {};
  return stamp_->Make(CurrentRecord());
}

TBookmark TMemoryDataSet::BookmarkAt(std::int64_t order) const {
  // Comes first because Exists reads the storage, which a closed table does not have.
  RequireActive();
  if (!Exists(order)) throw db_errors::NoRecordAtOrder(order);
  return stamp_->Make(order);
}

void TMemoryDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark leaves the position alone and raises nothing, even on a closed table.
  if (bookmark.Empty()) return;
  GoToRecord(RecordOf(bookmark));
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // An empty bookmark comes first; one that is not empty must be accepted all the same.
  const RecordOrder record_a = a.Empty() ? kNoRecord : RecordOf(a);
  const RecordOrder record_b = b.Empty() ? kNoRecord : RecordOf(b);
  return CompareInView(record_a, record_b);
}

std::int64_t TMemoryDataSet::BookmarkOrder(const TBookmark& bookmark) const {
  return RecordOf(bookmark);
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) const noexcept {
  return TryRecordOf(bookmark).has_value();
}

// The order of the tests matters: the length is checked before Decode reads the bytes, and the
// table is known to be open before Exists uses the storage. The opening must match as well as the
// id, because ids start again at 0 on reopening: a bookmark of record 0 from opening 3 is refused
// in opening 4, even if a record 0 exists there.
std::optional<TDataSet::RecordOrder> TMemoryDataSet::TryRecordOf(
    const TBookmark& bookmark) const noexcept {
  if (!Active() || bookmark.Bytes().size() != kBookmarkSize) return std::nullopt;
  const DecodedBookmark decoded = Decode(bookmark);
  if (decoded.opening != opening_ || !Exists(decoded.record)) {
    return std::nullopt;
  }
  return decoded.record;
}

// Repeats the tests of TryRecordOf in the same order to choose the error, so what is left at the
// end can only be a missing record. A new test there needs its own error here.
TDataSet::RecordOrder TMemoryDataSet::RecordOf(const TBookmark& bookmark) const {
  if (const std::optional<RecordOrder> record = TryRecordOf(bookmark)) return *record;
  // Refused: say why.
  RequireActive();
  if (bookmark.Bytes().size() != kBookmarkSize) {
    throw db_errors::BookmarkWrongLength(bookmark.Bytes().size(), kBookmarkSize);
  }
  if (Decode(bookmark).opening != opening_) throw db_errors::BookmarkOfAnotherDataSet();
  throw db_errors::BookmarkUnknownRecord();
}

// --- Storage -----------------------------------------------------------------------------

namespace {

// A record's order is its id.
columns::RecordId IdOf(std::int64_t record) noexcept {
  return static_cast<columns::RecordId>(record);
}
std::int64_t OrderOf(columns::RecordId id) noexcept { return static_cast<std::int64_t>(id); }
// Turns a step or search that found nothing into the data set's own mark for no record.
std::int64_t OrderOf(std::optional<columns::RecordId> id) noexcept {
  return id ? OrderOf(*id) : -1;  // kNoRecord
}

}  // namespace

// Gives an append the caller's values, each converted by its field when the storage asks for that
// column, so no converted row is built first.
class TMemoryDataSet::ConvertedValues {
 public:
  ConvertedValues(const TMemoryDataSet& table, std::span<const Variant> values) noexcept
      : table_(table), values_(values) {}
  std::optional<std::int32_t> Integer(std::size_t c) const {
    return table_.FieldAt(c).ConvertInteger(Value(c));
  }
  bool Text(std::size_t c, std::string& bytes) const {
    return table_.FieldAt(c).ConvertText(Value(c), bytes);
  }

 private:
  const Variant& Value(std::size_t c) const noexcept {
    static const Variant null;  // for the fields left over
    // With three fields and two values, column 2 reads as null. The null is static because a
    // reference to it is returned.
    return c < values_.size() ? values_[c] : null;
  }

  const TMemoryDataSet& table_;
  std::span<const Variant> values_;
};

TDataSet::RecordOrder TMemoryDataSet::InternalAppend(std::span<const Variant> values) {
  // Tests the next id, not the count, so deleting records makes no room for new ones.
  if (records_->NextId() == static_cast<std::size_t>(kMaxRecords)) {
    throw db_errors::DataSetFull(kMaxRecords);
  }
  ConvertedValues source(*this, values);
  return OrderOf(records_->Append(source));
}

// Takes values already in stored form, so the fields' conversions are not run, unlike in
// InternalAppend.
TDataSet::RecordOrder TMemoryDataSet::AppendStored(std::span<const FieldValue> values) {
  if (records_->NextId() == static_cast<std::size_t>(kMaxRecords)) {
    throw db_errors::DataSetFull(kMaxRecords);
  }
  columns::StoredValues source(values);
  return OrderOf(records_->Append(source));
}

void TMemoryDataSet::InternalUndoAppend(RecordOrder record) noexcept {
  records_->UndoAppend(IdOf(record));
}

void TMemoryDataSet::InternalPost(RecordOrder record, std::span<const FieldValue> values,
                                  std::span<const bool> changed) {
  columns::StoredValues source(values);
  records_->Update(IdOf(record), source, changed);
}

// First half of a post in two steps. Whatever can fail belongs here, since CommitStagedPost and
// DropStagedPost, one of which ends it, may not throw.
void TMemoryDataSet::StagePost(RecordOrder record, std::span<const FieldValue> values,
                               std::span<const bool> changed) {
  columns::StoredValues source(values);
  records_->StageUpdate(IdOf(record), source, changed);
}

void TMemoryDataSet::CommitStagedPost(RecordOrder record, std::span<const bool> changed) noexcept {
  records_->CommitUpdate(IdOf(record), changed);
}

void TMemoryDataSet::DropStagedPost(RecordOrder record, std::span<const bool> changed) noexcept {
  records_->DropUpdate(IdOf(record), changed);
}

// Does the preparation for a delete ahead of it. It also sizes `deleting_`, so that InternalDelete
// can refill the list for the same records without allocating.
void TMemoryDataSet::ReserveDelete(std::span<const RecordOrder> records) {
  deleting_.assign(records.begin(), records.end());  // orders of records are ids
  records_->PrepareDelete(deleting_);
}

void TMemoryDataSet::InternalDelete(std::span<const RecordOrder> records) {
  deleting_.assign(records.begin(), records.end());  // orders of records are ids
  records_->Delete(deleting_);
}

// Also clears up after an OpenStorage that failed before the table became active. An opening of 0
// matches no bookmark, as NextOpening starts at 1.
void TMemoryDataSet::InternalClose() noexcept {
  records_.reset();
  opening_ = 0;
  stamp_.reset();
}

// A text comes back as a view of the stored bytes, not a copy.
FieldData TMemoryDataSet::InternalGetFieldData(RecordOrder record, int field_index) const noexcept {
  return records_->Get(IdOf(record), static_cast<std::size_t>(field_index));
}

TDataSet::RecordOrder TMemoryDataSet::InternalFirst() const noexcept {
  return records_->Count() == 0 ? kNoRecord : OrderOf(records_->Select(0));
}

TDataSet::RecordOrder TMemoryDataSet::InternalLast() const noexcept {
  // The empty case is tested first because Count() - 1 would wrap around at zero.
  return records_->Count() == 0 ? kNoRecord : OrderOf(records_->Select(records_->Count() - 1));
}

TDataSet::RecordOrder TMemoryDataSet::InternalNext(RecordOrder record) const noexcept {
  // Asks the storage rather than adding 1, since deletes leave gaps between ids.
  return OrderOf(records_->After(IdOf(record)));
}

TDataSet::RecordOrder TMemoryDataSet::InternalPrior(RecordOrder record) const noexcept {
  return OrderOf(records_->Before(IdOf(record)));
}

int TMemoryDataSet::InternalRecordsBefore(RecordOrder order) const noexcept {
  // Nothing lies before order 0, and a negative order must not reach the cast to an id.
  return order <= 0 ? 0 : static_cast<int>(records_->Rank(IdOf(order)));
}

// `index` counts from 0 over the records present and must be below their count.
TDataSet::RecordOrder TMemoryDataSet::InternalAt(int index) const noexcept {
  return OrderOf(records_->Select(static_cast<std::size_t>(index)));
}

// Rank counts the records with lower ids, and record numbers start at 1: with ids 0, 2 and 5
// present, record 5 has rank 2 and number 3.
int TMemoryDataSet::InternalRecNo(RecordOrder record) const noexcept {
  return static_cast<int>(records_->Rank(IdOf(record))) + 1;
}

namespace {

columns::MatchRule RuleOf(TLocateOptions options) noexcept {
  return {.partial = options.Contains(loPartialKey),
          .ignore_case = options.Contains(loCaseInsensitive)};
}

}  // namespace

TDataSet::RecordOrder TMemoryDataSet::InternalLocate(std::span<const std::size_t> fields,
                                                     std::span<const FieldValue> keys,
                                                     TLocateOptions options) const {
  return OrderOf(records_->Locate(fields, keys, RuleOf(options)));
}

// Passes each match to `take` as the storage finds it, with its id turned into an order, so no
// list of matches is built here.
void TMemoryDataSet::InternalLocateAll(std::span<const std::size_t> fields,
                                       std::span<const FieldValue> keys, TLocateOptions options,
                                       const std::function<void(RecordOrder)>& take) const {
  records_->LocateAll(fields, keys, RuleOf(options),
                      [&](columns::RecordId id) { take(OrderOf(id)); });
}

}  // namespace platform
