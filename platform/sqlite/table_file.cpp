#include "platform/sqlite/table_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime/internal/text_codec.h"
#include "platform/sqlite/internal/database.h"
#include "platform/sqlite/internal/file_steps.h"
#include "platform/sqlite/internal/rows.h"

namespace platform {
namespace {

using sqlite::Database;
using sqlite::QuoteIdentifier;
using sqlite::Statement;

constexpr std::string_view kIntegerType = "INTEGER";
constexpr std::string_view kTextType = "TEXT";

std::string SaveContext(const std::string& path) { return "Cannot save table file " + path + ": "; }
std::string LoadContext(const std::string& path) { return "Cannot load table file " + path + ": "; }

// `failure` under `context`, with the system's reason for the last file operation that failed
// where SQLite's message lacks it.
EDatabaseError InContext(const std::string& context, const EDatabaseError& failure) {
  std::string message = failure.Message();
  if (!message.starts_with(context)) message.insert(0, context);
  if (const int error = sqlite::file_steps::TakeLastError(); error != 0) {
    const std::string reason = std::strerror(error);
    if (message.find(reason) == std::string::npos) message += " (" + reason + ")";
  }
  return EDatabaseError(message);
}

// The folder that holds `path`, for syncing the rename in it.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// --- Saving ------------------------------------------------------------------------------

// A column of `records`: the field's name and type, NOT NULL for a required field, and the check
// of its values that other programs writing the file are held to.
std::string ColumnOf(const TFieldDef& def) {
  const std::string name = QuoteIdentifier(text_codec::ToUtf8(def.Name));
  const bool integer = def.DataType == ftInteger;
  std::string column = name;
  column += integer ? " INTEGER" : " TEXT";
  if (def.Required) column += " NOT NULL";
  column.append(" CHECK (typeof(")
      .append(name)
      .append(integer ? ") IN ('integer', 'null')" : ") IN ('text', 'null')");
  if (integer) {
    column.append(" AND ").append(name).append(" BETWEEN -2147483648 AND 2147483647)");
  } else {
    column.append(" AND length(").append(name).append(") <= ");
    column.append(std::to_string(def.Size)).append(")");
  }
  return column;
}

std::string RecordsTable(const TFieldDefs& defs) {
  std::string sql = "CREATE TABLE records (";
  for (const TFieldDef& def : defs) {
    if (&def != &*defs.begin()) sql += ", ";
    sql += ColumnOf(def);
  }
  return sql + ")";
}

void WriteFields(const Database& db, const TFieldDefs& defs) {
  db.Execute(
      "CREATE TABLE fields (position INTEGER PRIMARY KEY, name TEXT NOT NULL, "
      "type TEXT NOT NULL CHECK (type IN ('INTEGER', 'TEXT')), size INTEGER NOT NULL, "
      "required INTEGER NOT NULL CHECK (required IN (0, 1)))");
  Statement insert(db, "INSERT INTO fields VALUES (?, ?, ?, ?, ?)");
  std::int64_t position = 0;
  for (const TFieldDef& def : defs) {
    const std::string name = text_codec::ToUtf8(def.Name);  // bound until the step
    insert.Bind(1, ++position);
    insert.Bind(2, name);
    insert.Bind(3, def.DataType == ftInteger ? kIntegerType : kTextType);
    insert.Bind(4, std::int64_t{def.Size});
    insert.Bind(5, std::int64_t{def.Required ? 1 : 0});
    insert.Step();
    insert.Reset();
  }
}

// Rows go in several to a statement: a step costs about as much as a row, so a batch takes most
// of the cost of each row off. SQLite takes at most 32766 parameters to a statement.
constexpr std::size_t kBatchRows = 64;
constexpr std::size_t kMaxParameters = 32766;

std::string InsertRecords(std::size_t rows, std::size_t fields) {
  std::string row = "(";
  for (std::size_t f = 0; f < fields; ++f) row += f == 0 ? "?" : ", ?";
  row += ")";
  std::string sql = "INSERT INTO records VALUES " + row;
  for (std::size_t r = 1; r < rows; ++r) sql += ", " + row;
  return sql;
}

// Inserts the rows of `values` (each `fields` of them a row) with `insert`.
void InsertBatch(Statement& insert, std::span<const FieldData> values,
                 std::vector<std::string>& converted) {
  for (std::size_t v = 0; v < values.size(); ++v) {
    sqlite::BindStored(insert, static_cast<int>(v) + 1, values[v], converted[v]);
  }
  insert.Step();
  insert.Reset();
}

void WriteRecords(const Database& db, const TDataSet& table) {
  db.Execute(RecordsTable(table.FieldDefs()).c_str());
  const auto fields = static_cast<std::size_t>(table.FieldCount());
  const std::size_t batch = std::clamp<std::size_t>(kMaxParameters / fields, 1, kBatchRows);
  Statement insert(db, InsertRecords(batch, fields));
  // A batch's values, as the table stores them: they stay valid while it does not change.
  std::vector<FieldData> pending;
  pending.reserve(batch * fields);
  std::vector<std::string> converted(batch * fields);
  table.ForEachRecord([&](std::int64_t, std::span<const FieldData> values) {
    pending.insert(pending.end(), values.begin(), values.end());
    if (pending.size() < batch * fields) return;
    InsertBatch(insert, pending, converted);
    pending.clear();
  });
  if (pending.empty()) return;
  Statement rest(db, InsertRecords(pending.size() / fields, fields));
  InsertBatch(rest, pending, converted);
}

void WriteSelection(const Database& db, const TDataSet& table, const TBookmarkList* selection) {
  db.Execute("CREATE TABLE selection (row INTEGER PRIMARY KEY)");
  if (selection == nullptr) return;
  Statement insert(db, "INSERT INTO selection VALUES (?)");
  for (const std::int64_t order : selection->Orders()) {
    // Records are saved in record order, from rowid 1.
    insert.Bind(1, table.View().RecordsBefore(order) + 1);
    insert.Step();
    insert.Reset();
  }
}

void WriteFile(const std::string& path, const std::string& context, const TDataSet& table,
               const TBookmarkList* selection) {
  Database db(path, SQLITE_OPEN_READWRITE, sqlite::file_steps::VfsName(), context);
  // The file is fresh and renamed into place only once complete and synced: a journal and
  // SQLite's own syncs would buy nothing. The records' checks are for other programs that write
  // the file: the values saved are the fields' own, which hold them already.
  db.Execute(
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA ignore_check_constraints = ON");
  db.Execute(("PRAGMA application_id = " + std::to_string(kTableFileFormat) +
              "; PRAGMA user_version = " + std::to_string(kTableFileVersion))
                 .c_str());
  db.Execute("BEGIN");
  WriteFields(db, table.FieldDefs());
  WriteRecords(db, table);
  WriteSelection(db, table, selection);
  db.Execute("COMMIT");
  db.Close();
}

}  // namespace

void SaveToFile(const TDataSet& table, const std::string& path, const TBookmarkList* selection) {
  const std::string context = SaveContext(path);
  if (!table.Active()) throw EDatabaseError(context + "the table is closed");
  if (selection != nullptr && selection->DataSet() != &table) {
    throw EDatabaseError(context + "the selection is not of a grid linked to the table");
  }
  namespace steps = sqlite::file_steps;
  steps::TakeLastError();
  // Through a symbolic link, the file it points to is replaced, and the link stays.
  std::string target;
  try {
    target = steps::FollowLinks(path);
  } catch (const EDatabaseError& failure) {
    throw InContext(context, failure);
  }
  const std::string saving = target + "-saving";
  // Held before the steps below, whose failure removes the file: a file another save holds is
  // not this one's to remove.
  std::optional<steps::SavingFile> held;
  try {
    held.emplace(saving, target);
  } catch (const EDatabaseError& failure) {
    throw InContext(context, failure);
  }
  try {
    WriteFile(saving, context, table, selection);
    held->Sync();
    steps::Rename(saving, target);
  } catch (const EDatabaseError& failure) {
    steps::Remove(saving);
    throw InContext(context, failure);
  } catch (...) {
    steps::Remove(saving);
    throw;
  }
  try {
    steps::SyncDirectory(DirectoryOf(target));
  } catch (const EDatabaseError& failure) {
    throw EDatabaseError(context + "the new file is in place but may not survive a power loss: " +
                         failure.Message());
  }
}

// --- Loading -----------------------------------------------------------------------------

namespace {

// A file's contents as loaded, before any of it reaches the table.
struct Loaded {
  TMemTable records;
  std::vector<std::int64_t> selected;  // indexes of the records, ascending
};

void CheckHeader(const Database& db) {
  const std::int64_t format = db.QueryInteger("PRAGMA application_id");
  if (format != kTableFileFormat) throw EDatabaseError(db.Context() + "not a table file");
  const std::int64_t version = db.QueryInteger("PRAGMA user_version");
  if (version != kTableFileVersion) {
    throw EDatabaseError(db.Context() + "a table file of version " + std::to_string(version) +
                         "; this reads version " + std::to_string(kTableFileVersion));
  }
  const std::int64_t tables = db.QueryInteger(
      "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
      "name IN ('fields', 'records', 'selection')");
  if (tables != 3) throw EDatabaseError(db.Context() + "damaged: a table of the format is missing");
}

[[noreturn]] void RaiseDamaged(const Database& db, std::string_view what) {
  throw EDatabaseError(db.Context() + "damaged: " + std::string(what));
}

// Text the file holds as the single-byte text a field name is.
std::string NameFrom(const Database& db, std::string_view utf8) {
  std::string name;
  if (!text_codec::AppendFromUtf8(utf8, name).Ok()) {
    RaiseDamaged(db, "a field name is not single-byte text");
  }
  return name;
}

void ReadFields(const Database& db, TFieldDefs& defs) {
  Statement fields(db, "SELECT position, name, type, size, required FROM fields ORDER BY position");
  std::int64_t position = 0;
  while (fields.Step()) {
    ++position;
    if (fields.Type(0) != SQLITE_INTEGER || fields.Integer(0) != position ||
        fields.Type(1) != SQLITE_TEXT || fields.Type(2) != SQLITE_TEXT ||
        fields.Type(3) != SQLITE_INTEGER || fields.Type(4) != SQLITE_INTEGER) {
      RaiseDamaged(db,
                   "field " + std::to_string(position) + " is not described as the format says");
    }
    const std::string_view type = fields.Text(2);
    const std::int64_t size = fields.Integer(3);
    const std::int64_t required = fields.Integer(4);
    if ((type != kIntegerType && type != kTextType) || (required != 0 && required != 1) ||
        size < 0 || size > kMaxStringFieldSize) {
      RaiseDamaged(db,
                   "field " + std::to_string(position) + " is not described as the format says");
    }
    try {
      defs.Add(NameFrom(db, fields.Text(1)), type == kIntegerType ? ftInteger : ftString,
               static_cast<int>(size), required == 1);
    } catch (const EDatabaseError& refused) {
      RaiseDamaged(db, refused.Message());
    }
  }
  if (defs.Count() == 0) RaiseDamaged(db, "no fields are described");
}

void CheckColumns(const Database& db, const TFieldDefs& defs) {
  const std::int64_t columns = db.QueryInteger("SELECT count(*) FROM pragma_table_info('records')");
  if (columns != defs.Count()) RaiseDamaged(db, "the records' columns are not the fields");
}

void ReadSelection(const Database& db, Loaded& loaded, std::span<const std::int64_t> rowids,
                   bool all_rows) {
  if (rowids.empty() && !all_rows) return;
  // Of the first rows read, only the selected among them.
  Statement selection(db, all_rows ? "SELECT row FROM selection ORDER BY row"
                                   : "SELECT row FROM selection WHERE row <= " +
                                         std::to_string(rowids.back()) + " ORDER BY row");
  while (selection.Step()) {
    const std::int64_t row = selection.Integer(0);
    const auto found = std::ranges::lower_bound(rowids, row);
    if (selection.Type(0) != SQLITE_INTEGER || found == rowids.end() || *found != row) {
      RaiseDamaged(db,
                   "the selection names row " + std::to_string(row) + ", which is not a record");
    }
    const std::int64_t index = found - rowids.begin();
    if (!loaded.selected.empty() && index <= loaded.selected.back()) {
      RaiseDamaged(db, "the selection names row " + std::to_string(row) + " out of order");
    }
    loaded.selected.push_back(index);
  }
}

// Whether `table`'s fields are those `file` describes: names, types and sizes, in order.
bool SameFields(const TFieldDefs& table, const TFieldDefs& file) {
  return std::ranges::equal(table, file, [](const TFieldDef& x, const TFieldDef& y) {
    return SameFieldName(x.Name, y.Name) && x.DataType == y.DataType && x.Size == y.Size;
  });
}

// Reads the file into `loaded`, its records converted by the fields `table` will have: its own
// when open, else the file's.
void ReadFile(const std::string& path, const TMemTable& table, Loaded& loaded, bool with_selection,
              std::optional<std::int64_t> first_records) {
  Database db(path, SQLITE_OPEN_READONLY, sqlite::file_steps::VfsName(), LoadContext(path));
  // The file's schema is not trusted: it runs no function with side effects.
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  CheckHeader(db);
  TFieldDefs& defs = loaded.records.FieldDefs();
  ReadFields(db, defs);
  CheckColumns(db, defs);
  if (table.Active()) {
    if (!SameFields(table.FieldDefs(), defs)) {
      throw EDatabaseError(db.Context() + "the table's fields are not the file's");
    }
    sqlite::DefineFields(defs, {table.FieldDefs().begin(), table.FieldDefs().end()});
  }
  loaded.records.CreateDataSet();
  std::vector<std::int64_t> rowids;
  sqlite::ReadRows(db, "records", loaded.records, rowids, table.OnProgress(), first_records);
  if (with_selection) ReadSelection(db, loaded, rowids, !first_records);
}

void LoadFrom(TMemTable& table, const std::string& path, TBookmarkList* selection,
              std::optional<std::int64_t> first_records) {
  if (selection != nullptr && selection->DataSet() != &table) {
    throw EDatabaseError(LoadContext(path) + "the selection is not of a grid linked to the table");
  }
  Loaded loaded;
  sqlite::file_steps::TakeLastError();
  try {
    ReadFile(path, table, loaded, selection != nullptr, first_records);
  } catch (const EDatabaseError& failure) {
    throw InContext(LoadContext(path), failure);
  }
  // A closed table opens with the file's definitions, and gets its own back should the load
  // fail.
  const bool opens = !table.Active();
  const std::vector<TFieldDef> kept(table.FieldDefs().begin(), table.FieldDefs().end());
  if (opens) {
    const TFieldDefs& file = loaded.records.FieldDefs();
    try {
      sqlite::DefineFields(table.FieldDefs(), {file.begin(), file.end()});
      table.CreateDataSet();
    } catch (...) {
      if (!table.Active()) sqlite::DefineFields(table.FieldDefs(), kept);
      throw;
    }
  }
  // The records leave and come, and the selection follows them, in one change: the selection
  // is made ready with the rest, before any of it takes effect.
  TDataSet::TReplaceReady select;
  if (selection != nullptr) {
    select = [&](std::int64_t first, const TViewChange& view) {
      for (std::int64_t& index : loaded.selected) index += first;
      selection->SelectWithReplace(loaded.selected, view);
    };
  }
  try {
    table.ReplaceRecords(loaded.records, select);
  } catch (...) {
    if (opens) {
      table.Close();
      sqlite::DefineFields(table.FieldDefs(), kept);
    }
    throw;
  }
}

}  // namespace

void LoadFromFile(TMemTable& table, const std::string& path, TBookmarkList* selection) {
  LoadFrom(table, path, selection, std::nullopt);
}

void LoadFromFile(TMemTable& table, const std::string& path, TBookmarkList* selection,
                  std::int64_t first_records) {
  if (first_records < 0) {
    throw EDatabaseError(LoadContext(path) + "a negative number of records to read");
  }
  LoadFrom(table, path, selection, first_records);
}

}  // namespace platform
