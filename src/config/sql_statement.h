#pragma once
// One prepared SQLite statement with bound parameters, released when the object goes away.
// Every value reaches SQL through a bound parameter, never through the statement text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/stored_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ovrex::config {

// Stored texts that the program parses (a layout's boxes, a launchpad's sources, JSON settings)
// are refused above this size, as unreadable values, instead of being parsed.
inline constexpr std::size_t kParsedTextMaxBytes = 16u * 1024u * 1024u;

// SQLite's own description of the last error on a connection.
std::string sqlite_error_text(sqlite3* db);

class Statement {
 public:
  // Prepares `sql` (one statement). The error is SQLite's description.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2, ...). A failed bind is reported by step() and run().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind_null(int index);
  // Text, or NULL when absent.
  Statement& bind_optional(int index, const std::optional<std::string>& text);
  // The value in its own storage class with its own bytes.
  Statement& bind(int index, const StoredValue& value);

  enum class Step { Row, Done, Error };
  // Advances by one row. After Error, error() describes it.
  Step step();
  // Steps a statement that yields no rows until it is done.
  Status run();
  // Steps through every row, calling `on_row` at each with the statement on that row. A step that
  // fails, the first or a later one, is the result: a read cut short is never a shorter table
  // (what it left out is still stored, and a save of the whole table would drop it).
  Status each_row(const std::function<void(const Statement&)>& on_row);
  std::string error() const;

  // Column readers for the current row. text() is present only for a TEXT value holding valid
  // UTF-8; integer() only for an INTEGER value.
  std::optional<std::string> text(int column) const;
  // text(), absent as well when the value holds more than `max_bytes` (which are then not copied).
  std::optional<std::string> text(int column, std::size_t max_bytes) const;
  std::optional<std::int64_t> integer(int column) const;
  bool is_null(int column) const;
  // The value of the column exactly as stored, whatever its class.
  StoredValue value(int column) const;
  // The number of columns of the result.
  int column_count() const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<std::string> bind_error_;
};

}  // namespace ovrex::config
