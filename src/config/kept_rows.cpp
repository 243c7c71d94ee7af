/*
 * KeptRows reads a query once and tags each row that the predicate refuses with the running count
 * of accepted rows. A rewrite calls drop_if, then put_before(i) before writing each row i, then
 * put_rest, all on one object, because next_ carries over between these calls.
 */
#include "config/kept_rows.h"

#include <algorithm>
#include <limits>

#include "config/database.h"

namespace ovrex::config {

Result<KeptRows> KeptRows::read(const Database& db, std::string_view select,
                                const std::function<bool(const Statement&)>& readable) {
  auto stmt = db.prepare(select);
  if (!stmt) return make_error(stmt.error());
  KeptRows kept;
  std::size_t readable_rows = 0;
  Status read = stmt->each_row([&](const Statement& statement) {
    if (readable(statement)) {
      ++readable_rows;
      return;
    }
    // Example: rows R, U, R, R, U (U unreadable) are kept as U(1) and U(3).
    Row row{readable_rows, {}};
    const int columns = statement.column_count();
    for (int column = 0; column < columns; ++column) row.values.push_back(statement.value(column));
    kept.rows_.push_back(std::move(row));
  });
  if (!read) return read.failure();
  return kept;
}

void KeptRows::drop_if(const std::function<bool(const Row&)>& replaced) {
  // Starts at next_, so rows already handed to a writer are never erased.
  rows_.erase(std::remove_if(rows_.begin() + static_cast<std::ptrdiff_t>(next_), rows_.end(), replaced), rows_.end());
}

Status KeptRows::put_before(std::size_t written, const std::function<Status(const Row&)>& write) {
  // With U(1) and U(3), put_before(0) hands nothing and put_before(1) hands U(1), so U(1) lands
  // after one written row.
  for (; next_ < rows_.size() && rows_[next_].readable_before <= written; ++next_) {
    if (Status st = write(rows_[next_]); !st) return st;
  }
  return {};
}

Status KeptRows::put_rest(const std::function<Status(const Row&)>& write) {
  // The largest size_t passes every place test, so all remaining rows go.
  return put_before(std::numeric_limits<std::size_t>::max(), write);
}

}  // namespace ovrex::config
