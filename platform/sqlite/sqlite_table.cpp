#include "platform/sqlite/sqlite_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>
#include <utility>

#include "platform/data/mem_table.h"
#include "platform/runtime/internal/text_codec.h"
#include "platform/sqlite/internal/database.h"
#include "platform/sqlite/internal/rows.h"

namespace platform {
namespace {

using sqlite::Database;
using sqlite::QuoteIdentifier;
using sqlite::Statement;

constexpr int kDefaultTextSize = 255;

// The field a column of declared type `declared` becomes: its type and size, or nullopt for a
// type no field holds.
struct FieldType {
  TFieldType type;
  int size;
};

std::optional<FieldType> FieldTypeOf(std::string_view declared) {
  std::string type;
  for (const char c : declared) {
    if (c != ' ') type += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (type == "INTEGER") return FieldType{ftInteger, 0};
  if (type == "TEXT") return FieldType{ftString, kDefaultTextSize};
  for (const std::string_view prefix : {"VARCHAR(", "CHAR("}) {
    if (!type.starts_with(prefix) || !type.ends_with(')')) continue;
    const std::string_view digits(type.data() + prefix.size(), type.size() - prefix.size() - 1);
    int size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error == std::errc() && end == digits.data() + digits.size() && size >= 1 &&
        size <= kMaxStringFieldSize) {
      return FieldType{ftString, size};
    }
  }
  return std::nullopt;
}

FieldValue Owned(const FieldData& data) {
  if (const auto* integer = std::get_if<std::int32_t>(&data)) return *integer;
  if (const auto* text = std::get_if<std::string_view>(&data)) return std::string(*text);
  return std::monostate{};
}

// Resets a statement run again and again, whatever way its run ends, so that it is ready for
// the next.
struct Rerun {
  explicit Rerun(Statement& run) noexcept : statement(run) {}
  Rerun(const Rerun&) = delete;
  Rerun& operator=(const Rerun&) = delete;
  ~Rerun() { statement.Reset(); }
  Statement& statement;
};

// The table's columns as field definitions, in `defs`; the field that is the rowid, if any.
// Raises EDatabaseError for a column no field holds, no such table, or columns that take every
// name of the rowid (no query could reach it).
std::optional<std::size_t> ReadColumns(const Database& db, const std::string& table,
                                       TFieldDefs& defs) {
  Statement columns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
  columns.Bind(1, table);
  std::optional<std::size_t> integer_key;
  int keys = 0;
  while (columns.Step()) {
    const std::string_view column = columns.Text(0);
    std::string name;
    if (!text_codec::AppendFromUtf8(column, name).Ok()) {
      throw EDatabaseError(db.Context() + "column " + QuoteIdentifier(column) +
                           " has a name that is not single-byte text");
    }
    const std::optional<FieldType> type = FieldTypeOf(columns.Text(1));
    if (!type) {
      throw EDatabaseError(db.Context() + "column " + QuoteIdentifier(column) + " is of type " +
                           std::string(columns.Text(1).empty() ? "(none)" : columns.Text(1)) +
                           ", which no field holds");
    }
    if (columns.Integer(3) > 0) {
      ++keys;
      if (type->type == ftInteger) integer_key = static_cast<std::size_t>(defs.Count());
    }
    try {
      defs.Add(name, type->type, type->size, columns.Integer(2) != 0);
    } catch (const EDatabaseError& refused) {
      throw EDatabaseError(db.Context() + refused.Message());
    }
  }
  if (defs.Count() == 0) throw EDatabaseError(db.Context() + "there is no such table");
  if (!sqlite::RowidName(defs)) {
    throw EDatabaseError(db.Context() + "its columns take every name of the rowid");
  }
  // A single INTEGER PRIMARY KEY column is the rowid itself.
  return keys == 1 ? integer_key : std::nullopt;
}

}  // namespace

TSQLiteTable::TSQLiteTable() = default;

TSQLiteTable::~TSQLiteTable() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a link's failure as the data set goes
  }
}

std::string TSQLiteTable::Context(std::string_view doing) const {
  return "Cannot " + std::string(doing) + " table " + table_name_ + " of " + database_name_ + ": ";
}

void TSQLiteTable::RequireClosed() const {
  if (Active()) throw EDatabaseError(Context("change the database or the table of") + "it is open");
}

void TSQLiteTable::SetDatabaseName(std::string path) {
  RequireClosed();
  database_name_ = std::move(path);
}

void TSQLiteTable::SetTableName(std::string name) {
  RequireClosed();
  table_name_ = std::move(name);
}

void TSQLiteTable::Open() {
  if (Active()) throw EDatabaseError(Context("open") + "it is open already");
  auto db =
      std::make_unique<Database>(database_name_, SQLITE_OPEN_READWRITE, nullptr, Context("open"));
  sqlite3_busy_timeout(db->Handle(), busy_timeout_);
  TMemTable read;
  const std::optional<std::size_t> rowid_field = ReadColumns(*db, table_name_, read.FieldDefs());
  // Only a table the data set can hold puts the database in WAL mode, which outlives the
  // connection: a refused Open leaves the database as it was.
  {
    Statement wal(*db, "PRAGMA journal_mode = WAL");
    if (!wal.Step() || wal.Text(0) != "wal") {
      throw EDatabaseError(db->Context() + "the database cannot be put in WAL mode");
    }
  }
  db->Execute("PRAGMA synchronous = FULL");
  read.CreateDataSet();
  std::vector<std::int64_t> rowids;
  sqlite::ReadRows(*db, table_name_, read, rowids, OnProgress());

  sqlite::DefineFields(FieldDefs(), {read.FieldDefs().begin(), read.FieldDefs().end()});
  append_context_ = Context("append to");
  post_context_ = Context("post to");
  delete_context_ = Context("delete from");
  refresh_context_ = Context("refresh");
  db_ = std::move(db);
  rowids_ = std::move(rowids);
  rowid_field_ = rowid_field;
  rowid_name_ = *sqlite::RowidName(read.FieldDefs());  // ReadColumns made sure of one
  try {
    OpenStorage();
    converted_.assign(static_cast<std::size_t>(FieldCount()), {});
    staged_changed_ = std::make_unique<bool[]>(static_cast<std::size_t>(FieldCount()));
    ReplaceRecordsFrom(read);
  } catch (...) {
    if (Active()) {
      Close();
    } else {
      InternalClose();
    }
    throw;
  }
}

void TSQLiteTable::ReadFirstRows(TMemTable& into, std::int64_t count) const {
  // As Open says it: to the person who opens a table, the first rows are its opening.
  const std::string context = Context("open");
  if (into.Active())
    throw EDatabaseError(context + "the table to read its first rows into is open");
  if (count < 0) throw EDatabaseError(context + "a negative number of rows");
  const Database db(database_name_, SQLITE_OPEN_READONLY, nullptr, context);
  sqlite3_busy_timeout(db.Handle(), busy_timeout_);
  const std::vector<TFieldDef> kept(into.FieldDefs().begin(), into.FieldDefs().end());
  try {
    sqlite::DefineFields(into.FieldDefs(), {});
    ReadColumns(db, table_name_, into.FieldDefs());
    into.CreateDataSet();
    std::vector<std::int64_t> rowids;
    sqlite::ReadRows(db, table_name_, into, rowids, {}, count);
  } catch (...) {
    into.Close();
    sqlite::DefineFields(into.FieldDefs(), kept);
    throw;
  }
}

// --- Transactions ------------------------------------------------------------------------

bool TSQLiteTable::Begin() {
  if (in_transaction_) return false;
  db_->Execute("BEGIN IMMEDIATE");
  in_transaction_ = true;
  return true;
}

void TSQLiteTable::InternalCommit() {
  if (!in_transaction_) return;
  if (sqlite3_exec(db_->Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = db_->FailureMessage();
    Rollback();
    throw EDatabaseError(message);
  }
  in_transaction_ = false;
  if (!staged_) return;
  // Durable now: the post takes effect in memory, and the record goes by its new rowid.
  CommitStagedPost(staged_->record, StagedChanged());
  if (staged_->rowid) rowids_[static_cast<std::size_t>(staged_->record)] = *staged_->rowid;
  staged_.reset();
}

void TSQLiteTable::Rollback() noexcept {
  if (!in_transaction_) return;
  // A failed statement or commit may have ended the transaction already; then this does nothing.
  sqlite3_exec(db_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  in_transaction_ = false;
  // A post never took effect in memory: it lets go of what it staged, which cannot fail.
  if (staged_) DropStagedPost(staged_->record, StagedChanged());
  staged_.reset();
}

std::span<const bool> TSQLiteTable::StagedChanged() const noexcept {
  return {staged_changed_.get(), static_cast<std::size_t>(FieldCount())};
}

// --- Writing through ---------------------------------------------------------------------

TDataSet::RecordOrder TSQLiteTable::InternalAppend(std::span<const Variant> values) {
  // Room for the rowid first, so that once the row is in, nothing fails; grown by doubling.
  if (rowids_.size() == rowids_.capacity()) rowids_.reserve(2 * rowids_.size() + 16);
  db_->SetContext(append_context_);
  const bool began = Begin();
  RecordOrder record = kNoRecord;
  try {
    record = TMemoryDataSet::InternalAppend(values);  // converted by the fields, and stored
  } catch (...) {
    if (began) Rollback();
    throw;
  }
  try {
    Statement& insert = InsertStatement();
    const Rerun rerun{insert};
    for (int f = 0; f < FieldCount(); ++f) {
      sqlite::BindStored(insert, f + 1, InternalGetFieldData(record, f),
                         converted_[static_cast<std::size_t>(f)]);
    }
    insert.Step();
    const std::int64_t rowid = sqlite3_last_insert_rowid(db_->Handle());
    if (rowid_field_ && std::holds_alternative<std::monostate>(
                            InternalGetFieldData(record, static_cast<int>(*rowid_field_)))) {
      // The database gave the row its rowid; the record holds it too.
      if (rowid < INT32_MIN || rowid > INT32_MAX) {
        throw EDatabaseError(append_context_ + "the new row's rowid " + std::to_string(rowid) +
                             " is outside the 32-bit integer range");
      }
      std::vector<FieldValue> given(static_cast<std::size_t>(FieldCount()));
      given[*rowid_field_] = static_cast<std::int32_t>(rowid);
      const auto changed = std::make_unique<bool[]>(given.size());
      changed[*rowid_field_] = true;
      TMemoryDataSet::InternalPost(record, given, {changed.get(), given.size()});
    }
    rowids_.push_back(rowid);
  } catch (...) {
    TMemoryDataSet::InternalUndoAppend(record);
    if (began) Rollback();
    throw;
  }
  return record;
}

void TSQLiteTable::InternalUndoAppend(RecordOrder record) noexcept {
  Rollback();
  TMemoryDataSet::InternalUndoAppend(record);
  rowids_.pop_back();
}

void TSQLiteTable::InternalPost(RecordOrder record, std::span<const FieldValue> values,
                                std::span<const bool> changed) {
  if (std::ranges::none_of(changed, [](bool c) { return c; })) return;  // nothing changed
  Statement& update = UpdateStatement(changed);
  db_->SetContext(post_context_);
  const bool began = Begin();
  try {
    const Rerun rerun{update};
    int parameter = 0;
    for (std::size_t f = 0; f < values.size(); ++f) {
      if (changed[f]) sqlite::BindStored(update, ++parameter, DataOf(values[f]), converted_[f]);
    }
    update.Bind(++parameter, rowids_[static_cast<std::size_t>(record)]);
    update.Step();
    if (sqlite3_changes(db_->Handle()) != 1) {
      throw EDatabaseError(post_context_ +
                           "the record's row is no longer in the table (Refresh reads it again)");
    }
    // Made in memory once the database has it for good (see InternalCommit).
    StagePost(record, values, changed);
  } catch (...) {
    if (began) Rollback();
    throw;
  }
  std::copy(changed.begin(), changed.end(), staged_changed_.get());
  std::optional<std::int64_t> rowid;
  if (rowid_field_ && changed[*rowid_field_]) {
    // The rowid itself was given a new value (never null: the database refuses that).
    if (const auto* given = std::get_if<std::int32_t>(&values[*rowid_field_])) rowid = *given;
  }
  staged_ = Staged{record, rowid};
}

Statement& TSQLiteTable::InsertStatement() {
  if (!insert_) {
    std::string sql = "INSERT INTO " + QuoteIdentifier(table_name_) + " (" +
                      sqlite::ColumnList(FieldDefs()) + ") VALUES (";
    for (int f = 0; f < FieldCount(); ++f) sql += f == 0 ? "?" : ", ?";
    insert_ = std::make_unique<Statement>(*db_, sql + ")");
  }
  return *insert_;
}

Statement& TSQLiteTable::UpdateStatement(std::span<const bool> changed) {
  for (const auto& [set, statement] : updates_) {
    if (std::ranges::equal(set, changed)) return *statement;
  }
  std::string sql = "UPDATE " + QuoteIdentifier(table_name_) + " SET ";
  bool first = true;
  for (std::size_t f = 0; f < changed.size(); ++f) {
    if (!changed[f]) continue;
    if (!first) sql += ", ";
    first = false;
    sql += QuoteIdentifier(text_codec::ToUtf8(FieldAt(f).FieldName())) + " = ?";
  }
  sql += " WHERE " + rowid_name_ + " = ?";
  auto statement = std::make_unique<Statement>(*db_, sql);
  // A few sets of columns are posted again and again; past that, the oldest make room.
  if (updates_.size() == kUpdatesKept) updates_.erase(updates_.begin());
  updates_.emplace_back(std::vector<bool>(changed.begin(), changed.end()), std::move(statement));
  return *updates_.back().second;
}

void TSQLiteTable::InternalPrepareDelete(std::span<const RecordOrder> records) {
  DeleteStatement();
  TMemoryDataSet::InternalPrepareDelete(records);
}

Statement& TSQLiteTable::DeleteStatement() {
  if (!remove_) {
    remove_ = std::make_unique<Statement>(
        *db_, "DELETE FROM " + QuoteIdentifier(table_name_) + " WHERE " + rowid_name_ + " = ?");
  }
  return *remove_;
}

void TSQLiteTable::InternalDelete(std::span<const RecordOrder> records) {
  if (mirroring_) {  // Refresh deleting what the table no longer holds
    TMemoryDataSet::InternalDelete(records);
    return;
  }
  // Made ready first (here, or by InternalPrepareDelete before a post): the statement and the
  // room in memory, so that past the commit nothing fails.
  Statement& remove = DeleteStatement();
  ReserveDelete(records);
  db_->SetContext(delete_context_);
  Begin();
  try {
    for (const RecordOrder record : records) {
      const Rerun rerun{remove};
      remove.Bind(1, rowids_[static_cast<std::size_t>(record)]);
      remove.Step();
      TellDeleteProgress(1);
    }
    TellDeleteDone();
  } catch (...) {
    Rollback();
    throw;
  }
  InternalCommit();
  TMemoryDataSet::InternalDelete(records);
}

void TSQLiteTable::InternalClose() noexcept {
  if (db_) Rollback();
  // The statements before their connection.
  insert_.reset();
  remove_.reset();
  updates_.clear();
  db_.reset();
  rowids_.clear();
  rowid_field_.reset();
  TMemoryDataSet::InternalClose();
}

// --- Refresh -----------------------------------------------------------------------------

void TSQLiteTable::Refresh() {
  RequireChangeable("refresh");
  PostIfEditing();
  TMemTable read;
  sqlite::DefineFields(read.FieldDefs(), {FieldDefs().begin(), FieldDefs().end()});
  read.CreateDataSet();
  std::vector<std::int64_t> rowids;
  db_->SetContext(refresh_context_);
  sqlite::ReadRows(*db_, table_name_, read, rowids, OnProgress());
  // Each row still there, by rowid: the record that holds it.
  std::unordered_map<std::int64_t, RecordOrder> record_of;
  for (RecordOrder order = 0; order < InternalOrderLimit(); ++order) {
    if (InternalExists(order)) record_of.emplace(rowids_[static_cast<std::size_t>(order)], order);
  }
  struct Changed {
    RecordOrder record;
    std::vector<FieldValue> values;
    std::unique_ptr<bool[]> changed;
  };
  std::vector<Changed> changes;
  std::vector<std::pair<std::int64_t, std::vector<FieldValue>>> fresh;
  std::size_t row = 0;
  read.ForEachRecord([&](std::int64_t, std::span<const FieldData> values) {
    const std::int64_t rowid = rowids[row++];
    const auto found = record_of.find(rowid);
    std::vector<FieldValue> owned;
    owned.reserve(values.size());
    for (const FieldData& value : values) owned.push_back(Owned(value));
    if (found == record_of.end()) {
      fresh.emplace_back(rowid, std::move(owned));
      return;
    }
    Changed change{found->second, std::move(owned), std::make_unique<bool[]>(values.size())};
    record_of.erase(found);
    bool any = false;
    for (std::size_t f = 0; f < values.size(); ++f) {
      change.changed[f] = InternalGetFieldData(change.record, static_cast<int>(f)) != values[f];
      any = any || change.changed[f];
    }
    if (any) changes.push_back(std::move(change));
  });
  std::vector<std::int64_t> gone;
  gone.reserve(record_of.size());
  for (const auto& [rowid, record] : record_of) gone.push_back(record);
  std::ranges::sort(gone);
  rowids_.reserve(rowids_.size() + fresh.size());

  // The table mirrored as one change; nothing goes to the database. Past the read nothing is
  // refused for the progress handler, which has had its last word: a refusal here would close
  // the data set.
  TProgressEvent progress = OnProgress();
  mirroring_ = true;
  SetOnProgress({});
  DisableControls();
  try {
    if (!gone.empty()) DeleteRecords(gone);
    for (const Changed& change : changes) {
      TMemoryDataSet::InternalPost(change.record, change.values,
                                   {change.changed.get(), change.values.size()});
    }
    for (const auto& [rowid, values] : fresh) {
      AppendStored(values);
      rowids_.push_back(rowid);
    }
    RebuildView();
  } catch (...) {
    // The records in memory may no longer be the view's: the data set closes rather than show
    // records that are not the table's.
    mirroring_ = false;
    SetOnProgress(std::move(progress));  // a move: nothing here may fail
    EnableControls();
    Close();
    throw;
  }
  mirroring_ = false;
  SetOnProgress(std::move(progress));
  EnableControls();
}

}  // namespace platform
