#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/mem_table.h"
#include "platform/data/memory_data_set.h"
#include "platform/runtime/exception.h"

// A data set over a table of a SQLite database. Its records are the table's rows, in rowid order
// as it opens (records appended later follow them), with every navigation, search, view,
// bookmark and grid selection the in-memory table offers (see TMemoryDataSet), over a copy of
// the rows it keeps in memory. Single-threaded.
//
// Changes write through: each AppendRecord, Post, Delete and DeleteRecords (so the selection's
// Delete) is one transaction of the database, begun at once (BEGIN IMMEDIATE) and committed
// before the call returns; when the database refuses it (a constraint, a lock another
// connection holds past the busy timeout, an I/O error), the call raises EDatabaseError
// carrying SQLite's message, and neither the database nor the data set (its records, view,
// selection and links) changes. A post takes effect in memory only once it has committed. An
// append while editing posts the edit in the same transaction; a move, a search, a change of
// the view or a delete of other records while editing is two steps, each a transaction that
// changes nothing when refused: the post (as Post), then the operation. The database is put in
// WAL mode, with synchronous=FULL, so that a change once returned survives a power loss. No
// statement runs between calls (those run for each change are prepared once per opening and
// reset after each run), so the data set never holds the database locked.
//
// A table's one INTEGER PRIMARY KEY column is its rowid: an append that leaves it null takes the
// rowid the database gives the row. A post to a record whose row another connection has deleted
// is refused, as the row is not there to change; Refresh brings the data set up to date.

namespace platform {

namespace sqlite {
class Database;
class Statement;
}  // namespace sqlite

class TSQLiteTable : public TMemoryDataSet {
 public:
  TSQLiteTable();
  // Closes the data set, and the connection with it.
  ~TSQLiteTable() override;

  // The database file and the table in it. Raise EDatabaseError while open.
  void SetDatabaseName(std::string path);
  const std::string& DatabaseName() const noexcept { return database_name_; }
  void SetTableName(std::string name);
  const std::string& TableName() const noexcept { return table_name_; }
  // How long a change waits for a lock another connection holds before it is refused; 1000 ms
  // unless set. Takes effect as the data set opens.
  void SetBusyTimeout(int milliseconds) noexcept { busy_timeout_ = milliseconds; }

  // Opens the database and reads the table: its columns become the field definitions, in their
  // order (INTEGER an integer field; TEXT a string field of 255 characters, VARCHAR(n) and
  // CHAR(n) one of n; NOT NULL a required one), its rows the records. Raises EDatabaseError,
  // leaving the data set closed, when it is open, the database or the table cannot be opened, a
  // column is of another type (naming it), or a row holds a value its field refuses (naming the
  // row and the column); and as TDataSet's opening raises. It puts the database in WAL mode,
  // which lasts, only once the table's columns are accepted, so that a database without the
  // table, or with one the data set refuses, is left as it was.
  void Open();
  // Reads the table's first `count` rows, in rowid order, into `into`, a closed in-memory table,
  // as Open reads the table (the columns its field definitions, the rows its records), and
  // opens it: the beginning of a table to show while Open reads the whole. The database is read
  // through a read-only connection of its own and left as it was. Raises EDatabaseError, leaving
  // `into` closed, as Open raises, and when `into` is open or `count` negative.
  void ReadFirstRows(TMemTable& into, std::int64_t count) const;

  // Reads the table again, for changes another connection made: a record whose row is still
  // there keeps its bookmark, its place in the selection and in the view, and takes the row's
  // values; a record whose row is gone leaves as a delete does; new rows come in as records,
  // after the others. One change for the links. Then asks the filter, as TDataSet::Refresh does.
  // While editing it is two steps: the post, as Post (refused, it changes nothing, and the read
  // does not follow); then the read. The read raises EDatabaseError, changing nothing more, as
  // Open refuses a row, or when the database cannot be read. Should taking in what was read
  // fail (memory short, or the filter handler raising), the data set closes, rather than keep
  // records that are not the table's, and the failure travels on; Open reads the table again.
  void Refresh() override;

 protected:
  RecordOrder InternalAppend(std::span<const Variant> values) override;
  void InternalUndoAppend(RecordOrder record) noexcept override;
  void InternalPost(RecordOrder record, std::span<const FieldValue> values,
                    std::span<const bool> changed) override;
  void InternalPrepareDelete(std::span<const RecordOrder> records) override;
  void InternalDelete(std::span<const RecordOrder> records) override;
  // Each row deleted in the database as it goes, but while Refresh mirrors the table.
  bool InternalWritesThrough() const noexcept override { return !mirroring_; }
  void InternalCommit() override;
  void InternalClose() noexcept override;

 private:
  // A post made in the database in the transaction under way and staged in memory, to take
  // effect there once it commits: its record, and the record's new rowid if it gave one.
  struct Staged {
    RecordOrder record;
    std::optional<std::int64_t> rowid;
  };
  // How many UPDATE statements, one for each set of columns posted, are kept prepared.
  static constexpr std::size_t kUpdatesKept = 8;

  // Begins a transaction unless one is under way; returns whether it began one.
  bool Begin();
  // Rolls the transaction under way back, if any, letting go of the post it staged in memory.
  void Rollback() noexcept;
  // Which fields the staged post changes.
  std::span<const bool> StagedChanged() const noexcept;
  // The statements run for each change, each prepared once per opening and run again: the
  // INSERT of an append, the UPDATE of a post of the fields `changed` names, the DELETE.
  sqlite::Statement& InsertStatement();
  sqlite::Statement& UpdateStatement(std::span<const bool> changed);
  sqlite::Statement& DeleteStatement();
  // The context of the data set's failures: "Cannot ... table <name> of <path>: ".
  std::string Context(std::string_view doing) const;
  void RequireClosed() const;

  std::string database_name_;
  std::string table_name_;
  // What the connection's failures are prefixed with, for each change, made as it opens.
  std::string append_context_;
  std::string post_context_;
  std::string delete_context_;
  std::string refresh_context_;
  int busy_timeout_ = 1000;
  std::unique_ptr<sqlite::Database> db_;    // while open
  std::vector<std::int64_t> rowids_;        // each record's rowid, by BookmarkOrder
  std::optional<std::size_t> rowid_field_;  // the field that is the rowid, if any
  std::string rowid_name_;                  // how SQL names the rowid
  bool in_transaction_ = false;
  std::optional<Staged> staged_;
  std::unique_ptr<bool[]> staged_changed_;  // one per field, while open
  std::vector<std::string> converted_;      // one per field: texts converted for binding
  std::unique_ptr<sqlite::Statement> insert_;
  std::unique_ptr<sqlite::Statement> remove_;
  std::vector<std::pair<std::vector<bool>, std::unique_ptr<sqlite::Statement>>> updates_;
  bool mirroring_ = false;  // while Refresh mirrors the table: its deletes do not write through
};

}  // namespace platform
