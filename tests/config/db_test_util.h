#pragma once
// Helpers for tests on real database files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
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

// Makes `db` read the file afresh at its next statement: another connection writes and
// checkpoints, so that what the file holds from then on is what `db` reads.
inline void checkpoint_elsewhere(Database& db) {
  Database other = open_db(db.path());
  raw_exec(other.handle(), "CREATE TABLE IF NOT EXISTS damage_marker (x); INSERT INTO damage_marker VALUES (1)");
  raw_exec(other.handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Fills the pages numbered `pages` of the file with junk bytes.
inline void write_junk_pages(Database& db, const std::vector<std::string>& pages) {
  const auto page_size = raw_rows(db.handle(), "PRAGMA page_size");
  const std::streamoff size = std::stoll(page_size.at(0).at(0));
  std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
  const std::string junk(static_cast<size_t>(size), '\xff');
  for (const std::string& page : pages) {
    file.seekp((std::stoll(page) - 1) * size);
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  ASSERT_TRUE(file.good());
}

// Fills the first page of `table` with junk bytes while `db` stays open: its next statement on the
// table still prepares (the schema is intact) but fails at its first step ("database disk image is
// malformed").
inline void damage_table(Database& db, const std::string& table) {
  checkpoint_elsewhere(db);
  const auto root = raw_rows(db.handle(), "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  ASSERT_EQ(root.size(), 1u) << table;
  write_junk_pages(db, {root[0][0]});
}

// The same for a table and all its indexes.
inline void damage_table_and_indexes(Database& db, const std::string& table) {
  checkpoint_elsewhere(db);
  const auto roots = raw_rows(db.handle(), "SELECT rootpage FROM sqlite_master WHERE tbl_name = '" + table + "'");
  ASSERT_GE(roots.size(), 1u) << table;
  std::vector<std::string> pages;
  for (const auto& root : roots) pages.push_back(root[0]);
  write_junk_pages(db, pages);
}

// Fills every leaf page of `table` but the first (in key order) with junk bytes while `db` stays
// open: its next statement on the table starts and gives the rows of that first page, then a later
// step fails ("database disk image is malformed"). The table must fill more than one leaf page.
inline void damage_table_after_first_leaf(Database& db, const std::string& table) {
  // Found before the checkpoint, so that `db` still reads the pages afresh afterwards.
  auto leaves = raw_rows(db.handle(), "SELECT pageno FROM dbstat WHERE name = '" + table +
                                          "' AND pagetype = 'leaf' ORDER BY path");
  ASSERT_GE(leaves.size(), 2u) << table << " fills one leaf page only";
  std::vector<std::string> pages;
  for (std::size_t i = 1; i < leaves.size(); ++i) pages.push_back(leaves[i][0]);
  checkpoint_elsewhere(db);
  write_junk_pages(db, pages);
}

// The steps of "SELECT * FROM table" on `db` until the first that gives no row: the number of rows
// given before it, and whether it failed.
inline std::pair<std::size_t, bool> rows_before_failure(Database& db, const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  std::size_t rows = 0;
  int rc = sqlite3_prepare_v2(db.handle(), ("SELECT * FROM " + table).c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ++rows;
  }
  sqlite3_finalize(stmt);
  return {rows, rc != SQLITE_DONE};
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
