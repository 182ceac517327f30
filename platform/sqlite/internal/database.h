#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/exception.h"

struct sqlite3;
struct sqlite3_stmt;

// Internal to the SQLite layer (never installed).
//
// A connection to a SQLite database and its prepared statements, each owning its handle, so
// that no path through the layer leaves one open. Every failure SQLite reports is raised as an
// EDatabaseError carrying SQLite's message and, when SQLite had one, the system's reason.

namespace platform::sqlite {

// `name` as an SQL identifier: in double quotes, each double quote doubled, so that any name
// (quotes, spaces, keywords) stands for itself.
std::string QuoteIdentifier(std::string_view name);

class Database {
 public:
  // Opens the database at `path` with the sqlite3_open_v2 `flags`, through the VFS `vfs` (null:
  // the default). Raises EDatabaseError, prefixed by `context`, when SQLite cannot.
  Database(const std::string& path, int flags, const char* vfs, std::string context);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Closes the connection; what closing reports is lost (see Close for a checked close).
  ~Database();

  sqlite3* Handle() const noexcept { return db_; }
  const std::string& Context() const noexcept { return *context_; }
  // What the connection's failures are prefixed with from now on: `context`, which must outlive
  // the connection (or the next SetContext), so that changing it allocates nothing.
  void SetContext(const std::string& context) noexcept { context_ = &context; }
  // Runs `sql`, statements without results. Raises EDatabaseError.
  void Execute(const char* sql) const;
  // The integer the one-row statement `sql` gives. Raises EDatabaseError.
  std::int64_t QueryInteger(const std::string& sql) const;
  // Closes the connection, raising EDatabaseError when SQLite reports a failure.
  void Close();
  // An EDatabaseError for the connection's last failure, its message prefixed by the context.
  EDatabaseError Failure() const { return EDatabaseError(FailureMessage()); }
  std::string FailureMessage() const;

 private:
  sqlite3* db_ = nullptr;
  std::string opening_context_;  // the context it was opened with
  const std::string* context_ = &opening_context_;
};

class Statement {
 public:
  // Prepares `sql` on `database`. Raises EDatabaseError.
  Statement(const Database& database, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1; a bound text must stay valid until the next Step.
  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view text);
  // A temporary would be gone before the step that reads it.
  void Bind(int index, std::string&& text) = delete;
  void BindNull(int index);
  // Runs the statement on: true when it gives a row, false when done. Raises EDatabaseError.
  bool Step();
  // Makes the statement ready to run again, its parameters kept.
  void Reset() noexcept;

  // The columns of the row Step gave, numbered from 0: SQLite's fundamental type
  // (SQLITE_INTEGER, SQLITE_TEXT, ...), the integer, the text as UTF-8.
  int Type(int column) const noexcept;
  std::int64_t Integer(int column) const noexcept;
  std::string_view Text(int column) const noexcept;

 private:
  void Check(int result) const;

  const Database& database_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace platform::sqlite
