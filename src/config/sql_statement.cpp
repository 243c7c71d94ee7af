/*
 * Wraps one SQLite prepared statement. prepare builds a Statement that owns one sqlite3_stmt. The
 * bind overloads set parameters and keep only the first bind failure, and step, run and each_row
 * turn that failure into an error before SQLite is stepped. The column readers read the current
 * row, either as checked text and integers or as a StoredValue that keeps the storage class and
 * raw bytes. Moves hand over the handle and leave a null one behind, so only the current owner
 * finalizes it.
 */
#include "config/sql_statement.h"

#include <sqlite3.h>

#include <utility>

#include "common/utf8.h"

namespace ovrex::config {

std::string sqlite_error_text(sqlite3* db) {
  // Without a connection there is no last error to ask for, so the generic out-of-memory text is
  // given.
  if (!db) return sqlite3_errstr(SQLITE_NOMEM);
  const char* message = sqlite3_errmsg(db);
  // When sqlite3_errmsg gives no text, the description of the extended error code is used instead.
  return message ? std::string(message) : std::string(sqlite3_errstr(sqlite3_extended_errcode(db)));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The explicit byte length lets `sql` be a view with no terminating NUL; with a null tail
  // pointer, anything after the first statement is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  // SQLITE_OK with a null handle means the text held no statement, only white space or comments.
  // Finalizing a null handle does nothing, so the call is harmless on both paths.
  if (rc != SQLITE_OK || !stmt) {
    std::string message = rc != SQLITE_OK ? sqlite_error_text(db) : std::string("empty statement");
    sqlite3_finalize(stmt);
    return make_error(std::move(message));
  }
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The target's own statement is finalized before it takes the other's, so it is not leaked.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // A zero-length view may carry a null pointer, which SQLite would store as NULL.
  const char* data = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK &&
      !bind_error_) {
    bind_error_ = sqlite_error_text(db_);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK && !bind_error_) bind_error_ = sqlite_error_text(db_);
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK && !bind_error_) bind_error_ = sqlite_error_text(db_);
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const StoredValue& value) {
  int rc = SQLITE_OK;
  // A zero-length blob still needs a pointer: a null one would be stored as NULL.
  const char* bytes = value.bytes.empty() ? "" : value.bytes.data();
  switch (value.kind) {
    case StoredValue::Kind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case StoredValue::Kind::Integer: rc = sqlite3_bind_int64(stmt_, index, value.integer); break;
    case StoredValue::Kind::Real: rc = sqlite3_bind_double(stmt_, index, value.real); break;
    case StoredValue::Kind::Text:
      rc = sqlite3_bind_text64(stmt_, index, bytes, value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case StoredValue::Kind::Blob: rc = sqlite3_bind_blob64(stmt_, index, bytes, value.bytes.size(), SQLITE_TRANSIENT); break;
  }
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite_error_text(db_);
  return *this;
}

Statement::Step Statement::step() {
  // A recorded bind failure fails every step without running the statement, so a half-bound
  // statement never executes.
  if (bind_error_) return Step::Error;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  return Step::Error;
}

Status Statement::run() {
  return each_row([](const Statement&) {});
}

// Each Row calls on_row and steps again. Done ends with an empty Status, and Error ends with the
// text from error().
Status Statement::each_row(const std::function<void(const Statement&)>& on_row) {
  for (;;) {
    switch (step()) {
      case Step::Row:
        on_row(*this);
        continue;
      case Step::Done:
        return {};
      case Step::Error:
        return make_error(error());
    }
  }
}

// A bind failure takes precedence over the connection's last error, since no step ran after it.
std::string Statement::error() const { return bind_error_ ? *bind_error_ : sqlite_error_text(db_); }

std::optional<std::string> Statement::text(int column) const {
  // The class is checked first because sqlite3_column_text would convert an INTEGER or BLOB into
  // text; a number is reported as absent, not as its digits.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is read after the text pointer, so it is the length of that text form.
  int size = sqlite3_column_bytes(stmt_, column);
  std::string value = data ? std::string(data, static_cast<size_t>(size)) : std::string();
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

std::optional<std::string> Statement::text(int column, std::size_t max_bytes) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  if (static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)) > max_bytes) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

StoredValue Statement::value(int column) const {
  StoredValue value;
  // NULL, and any class not listed, leaves the default Null value. A zero-length TEXT or BLOB may
  // give a null data pointer, which leaves bytes empty while kind still records the class, so an
  // empty text stays distinct from NULL.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      value.kind = StoredValue::Kind::Integer;
      value.integer = sqlite3_column_int64(stmt_, column);
      break;
    case SQLITE_FLOAT:
      value.kind = StoredValue::Kind::Real;
      value.real = sqlite3_column_double(stmt_, column);
      break;
    case SQLITE_TEXT: {
      value.kind = StoredValue::Kind::Text;
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      // The bytes are copied without a UTF-8 check, so text that is not UTF-8 can be bound back
      // unchanged through bind(int, const StoredValue&).
      if (data) value.bytes.assign(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
      break;
    }
    case SQLITE_BLOB: {
      value.kind = StoredValue::Kind::Blob;
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
      if (data) value.bytes.assign(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
      break;
    }
    default:
      break;
  }
  return value;
}

}  // namespace ovrex::config
