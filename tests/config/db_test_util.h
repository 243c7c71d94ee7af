#pragma once
// Helpers for tests on real database files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/database.h"

namespace ovrex::config::testing {

// The value of a read that must succeed; the failure is reported and an empty value given.
template <class T>
T ok(Result<T> result) {
  if (!result) {
    ADD_FAILURE() << result.error();
    return T{};
  }
  return std::move(result).value();
}

// Opens the database file at `file`, failing the test when that does not work.
inline Database open_db(const std::filesystem::path& file) {
  auto db = Database::open_at(file);
  if (!db) ADD_FAILURE() << db.error();
  return std::move(db).value();
}

// Runs raw SQL on a connection (fixture set-up, breaking rows on purpose).
inline void raw_exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (message ? message : "?");
  }
  sqlite3_free(message);
}

// Each result row as its columns' text (NULL as "NULL").
inline std::vector<std::vector<std::string>> raw_rows(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = sqlite3_column_text(stmt, i);
      row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

// Fills the first page of `table` with junk bytes while `db` stays open. Another connection writes
// and checkpoints first, so that `db` reads the file afresh: its next statement on the table still
// prepares (the schema is intact) but fails at its first step ("database disk image is malformed").
inline void damage_table(Database& db, const std::string& table) {
  {
    Database other = open_db(db.path());
    raw_exec(other.handle(), "CREATE TABLE IF NOT EXISTS damage_marker (x); INSERT INTO damage_marker VALUES (1)");
    raw_exec(other.handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const auto root = raw_rows(db.handle(), "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  const auto page_size = raw_rows(db.handle(), "PRAGMA page_size");
  ASSERT_EQ(root.size(), 1u) << table;
  const std::streamoff size = std::stoll(page_size.at(0).at(0));
  std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((std::stoll(root[0][0]) - 1) * size);
  const std::string junk(static_cast<size_t>(size), '\xff');
  file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  ASSERT_TRUE(file.good());
}

// A database prepared with raw SQL before the program opens it (an older version's file).
class RawFile {
 public:
  explicit RawFile(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot create " << file;
  }
  ~RawFile() { sqlite3_close(db_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  sqlite3* get() const { return db_; }
  void exec(const std::string& sql) { raw_exec(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace ovrex::config::testing
