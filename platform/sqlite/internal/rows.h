#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/internal/database.h"

// Internal to the SQLite layer (never installed).
//
// Records as SQLite rows: a field's stored value bound as a parameter, and a table's rows read
// into records, each value as its field takes it. Texts are single-byte in a data set and UTF-8
// in SQLite.

namespace platform::sqlite {

// The name by which a query reaches a table's rowid when its columns are named as `defs`: the
// first of SQLite's three that no field takes; none when the fields take all three.
std::optional<std::string_view> RowidName(const TFieldDefs& defs);

// Makes `defs` the definitions `from` lists, in its order (the data set being closed). Raises as
// TFieldDefs::Add does.
void DefineFields(TFieldDefs& defs, std::span<const TFieldDef> from);

// The fields' names as a list of quoted SQL identifiers, in field order.
std::string ColumnList(const TFieldDefs& defs);

// Binds `value`, as a data set stores it, to parameter `parameter`: a text that is not ASCII is
// converted into `converted`, which must outlive the statement's next step.
void BindStored(Statement& statement, int parameter, const FieldData& value,
                std::string& converted);

// Appends to `into`, an open table whose fields name columns of `table`, a record for each row
// of `table` in rowid order, and each row's rowid to `rowids`. Raises EDatabaseError, in the
// context of `db`, naming the row and the column of a value of another type than its field's,
// or the row of a value its field refuses; what SQLite reports. Tells `progress`, when it has a
// handler, of each row, with every row of the table in all (counted first), through to the last
// word (ProgressMeter::Finish); raises what the handler raises. Given `limit`, reads only the
// first `limit` rows.
void ReadRows(const Database& db, std::string_view table, TMemTable& into,
              std::vector<std::int64_t>& rowids, const TProgressEvent& progress,
              std::optional<std::int64_t> limit = std::nullopt);

}  // namespace platform::sqlite
