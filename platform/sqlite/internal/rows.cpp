/*
 * Builds SQL text from field definitions and moves values between records and SQLite statements.
 * On the way out, BindStored is called once for each parameter before the caller steps its
 * statement. On the way in, ReadRows builds one SELECT, checks each column through ReadValue and
 * appends row by row. A failure part-way leaves the rows already appended in the target table, so
 * callers read into a scratch table or close the target.
 */
#include "platform/sqlite/internal/rows.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/data/internal/progress_meter.h"
#include "platform/runtime/internal/text_codec.h"

namespace platform::sqlite {
namespace {

bool IsAscii(std::string_view text) noexcept {
  // Where char is signed, byte 0xE9 would compare as -23 and pass for ASCII without the cast.
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view TypeName(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

// Row `row`'s value of column `c` from `rows`, as AppendRecord takes it for the field `def`.
void ReadValue(const Database& db, const Statement& rows, int c, const TFieldDef& def,
               std::int64_t row, Variant& value) {
  // SQLite lets a row hold a type other than its column's declared one, so each value is checked:
  // 1.5 under an integer field is refused, not rounded.
  const int type = rows.Type(c);
  if (type == SQLITE_NULL) {
    value = Variant();
  } else if (type == SQLITE_INTEGER && def.DataType == ftInteger) {
    value = Variant(rows.Integer(c));
  } else if (type == SQLITE_TEXT && def.DataType == ftString) {
    value = Variant(rows.Text(c));
  } else {
    throw EDatabaseError(db.Context() + "row " + std::to_string(row) + ", column " +
                         QuoteIdentifier(text_codec::ToUtf8(def.Name)) + ": a value of type " +
                         std::string(TypeName(type)) + " where the field holds " +
                         (def.DataType == ftInteger ? "integers" : "text"));
  }
}

}  // namespace

std::optional<std::string_view> RowidName(const TFieldDefs& defs) {
  for (const std::string_view name : {"rowid", "_rowid_", "oid"}) {
    if (defs.Find(name) == nullptr) return name;
  }
  return std::nullopt;
}

// The clear comes first, so `from` must not view `defs` itself; an empty `from` just empties it.
void DefineFields(TFieldDefs& defs, std::span<const TFieldDef> from) {
  defs.Clear();
  for (const TFieldDef& def : from) defs.Add(def.Name, def.DataType, def.Size, def.Required);
}

std::string ColumnList(const TFieldDefs& defs) {
  std::string list;
  for (const TFieldDef& def : defs) {
    if (!list.empty()) list += ", ";
    list += QuoteIdentifier(text_codec::ToUtf8(def.Name));
  }
  return list;
}

void BindStored(Statement& statement, int parameter, const FieldData& value,
                std::string& converted) {
  if (const auto* integer = std::get_if<std::int32_t>(&value)) {
    statement.Bind(parameter, std::int64_t{*integer});
  } else if (const auto* text = std::get_if<std::string_view>(&value)) {
    // The same bytes in both for ASCII, the common case.
    if (IsAscii(*text)) {
      // Bound without a copy, so the storage behind `value` must also last until the step.
      statement.Bind(parameter, *text);
    } else {
      converted = text_codec::ToUtf8(*text);
      statement.Bind(parameter, converted);
    }
  } else {
    statement.BindNull(parameter);
  }
}

void ReadRows(const Database& db, std::string_view table, TMemTable& into,
              std::vector<std::int64_t>& rowids, const TProgressEvent& progress,
              std::optional<std::int64_t> limit) {
  const TFieldDefs& defs = into.FieldDefs();
  const std::optional<std::string_view> rowid = RowidName(defs);
  std::string sql = "SELECT " + ColumnList(defs);
  // The rowid goes last, so its column index equals defs.Count().
  if (rowid) sql += ", " + std::string(*rowid);
  sql += " FROM " + QuoteIdentifier(table);
  if (rowid) sql += " ORDER BY " + std::string(*rowid);
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  Statement rows(db, sql);
  std::int64_t count =
      progress ? db.QueryInteger("SELECT count(*) FROM " + QuoteIdentifier(table)) : 0;
  // The count covers the whole table: with 1000 rows and a limit of 50, progress runs to 50.
  if (limit) count = std::min(count, *limit);
  ProgressMeter meter(progress, count);
  // Reused for every row; ReadValue overwrites each entry, nulls included, so nothing carries
  // over.
  std::vector<Variant> values(static_cast<std::size_t>(defs.Count()));
  std::int64_t row = 0;
  while (rows.Step()) {
    meter.Add(1);
    // Without a name for the rowid, rows are numbered as read.
    row = rowid ? rows.Integer(defs.Count()) : row + 1;
    for (int c = 0; c < defs.Count(); ++c) {
      ReadValue(db, rows, c, defs[c], row, values[static_cast<std::size_t>(c)]);
    }
    try {
      into.AppendRecord(values);
    } catch (const EDatabaseError& refused) {
      throw EDatabaseError(db.Context() + "row " + std::to_string(row) + ": " + refused.Message());
    }
    // Added only after the append succeeds, so rowids[i] belongs to the i-th record read, which
    // Refresh relies on.
    rowids.push_back(row);
  }
  meter.Finish();
}

}  // namespace platform::sqlite
