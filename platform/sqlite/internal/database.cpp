/*
 * Wraps a SQLite connection and its prepared statements, turning failing result codes into
 * exceptions. A Statement borrows its Database for error text, so the Database object must outlive
 * it. Callers bind parameters, call Step until it returns false, and read columns only while a row
 * is current.
 */
#include "platform/sqlite/internal/database.h"

#include <sqlite3.h>

#include <cstring>

namespace platform::sqlite {

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    // The added quote goes before the original, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted += '"';
}

Database::Database(const std::string& path, int flags, const char* vfs, std::string context)
    : opening_context_(std::move(context)) {
  const int result = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  if (result != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; its message must be read before
    // the close below frees it. Without a handle, only the result code can be described.
    const std::string message =
        db_ != nullptr ? FailureMessage() : *context_ + sqlite3_errstr(result);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw EDatabaseError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close_v2(db_); }

std::string Database::FailureMessage() const {
  std::string message = *context_ + sqlite3_errmsg(db_);
  if (const int system = sqlite3_system_errno(db_); system != 0) {
    message += std::string(" (") + std::strerror(system) + ")";
  }
  return message;
}

void Database::Execute(const char* sql) const {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw Failure();
}

std::int64_t Database::QueryInteger(const std::string& sql) const {
  // No row gives 0, as does a null in the first column.
  Statement statement(*this, sql);
  return statement.Step() ? statement.Integer(0) : 0;
}

void Database::Close() {
  // Unlike sqlite3_close_v2, this refuses while statements are unfinalized; db_ then stays set, so
  // the destructor still closes it.
  if (sqlite3_close(db_) != SQLITE_OK) throw Failure();
  db_ = nullptr;
}

Statement::Statement(const Database& database, std::string_view sql) : database_(database) {
  // The length is passed because a view need not end in a null character. Only the first statement
  // in the text is compiled.
  Check(sqlite3_prepare_v2(database.Handle(), sql.data(), static_cast<int>(sql.size()), &statement_,
                           nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::Check(int result) const {
  if (result != SQLITE_OK) throw database_.Failure();
}

void Statement::Bind(int index, std::int64_t value) {
  Check(sqlite3_bind_int64(statement_, index, value));
}

void Statement::Bind(int index, std::string_view text) {
  // A null pointer would bind null, not the empty text.
  Check(sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::BindNull(int index) { Check(sqlite3_bind_null(statement_, index)); }

bool Statement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Taken before the reset, so that the message is the one the step left.
  const std::string message = database_.FailureMessage();
  sqlite3_reset(statement_);
  throw EDatabaseError(message);
}

void Statement::Reset() noexcept { sqlite3_reset(statement_); }

int Statement::Type(int column) const noexcept { return sqlite3_column_type(statement_, column); }

std::int64_t Statement::Integer(int column) const noexcept {
  return sqlite3_column_int64(statement_, column);
}

std::string_view Statement::Text(int column) const noexcept {
  // Fetched before the byte count, since this call may convert the value to UTF-8. The view points
  // into SQLite's memory and ends with the next Step or Reset.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

}  // namespace platform::sqlite
