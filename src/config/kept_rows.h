#pragma once
// The rows of a table that is rewritten whole but that the program cannot read in full (a copied
// database, a hand edit, another tool). Such a row is never written by the program, so the
// rewrite keeps it as it is stored, in its place: after as many written rows as readable rows
// stood before it when it was read (all of them when the rewrite writes fewer).

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/sql_statement.h"
#include "config/stored_value.h"

namespace ovrex::config {

class Database;

class KeptRows {
 public:
  struct Row {
    std::size_t readable_before = 0;  // readable rows the query returned before this one
    std::vector<StoredValue> values;  // every column of the query, as stored
  };

  // Runs `select` and keeps the rows `readable` refuses, in the order the query returns them.
  // Error: the statement's (it cannot be prepared, or a step fails).
  static Result<KeptRows> read(const Database& db, std::string_view select,
                               const std::function<bool(const Statement&)>& readable);

  // Drops the kept rows `replaced` names: rows the rewrite writes anew under the same key.
  void drop_if(const std::function<bool(const Row&)>& replaced);
  // Hands `write` each kept row not handed yet whose place comes before written row number
  // `written` (counting from 0), in order; the first error stops it.
  Status put_before(std::size_t written, const std::function<Status(const Row&)>& write);
  // Hands `write` every kept row not handed yet, in order.
  Status put_rest(const std::function<Status(const Row&)>& write);

  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  std::size_t next_ = 0;  // the first row not handed to a writer yet
};

}  // namespace ovrex::config
