#include <algorithm>

#include "common/fatal.h"
#include "common/log.h"
#include "config/database.h"

namespace ovrex::config {

std::vector<std::string> Database::load_launchpad_order() {
  auto stmt = prepare("SELECT name FROM launchpad_order ORDER BY idx");
  if (!stmt) fatal_exit("Failed to read the launchpad order: " + stmt.error());
  std::vector<std::string> names;
  while (stmt->step() == Statement::Step::Row) {
    if (auto name = stmt->text(0)) names.push_back(std::move(*name));
  }
  return names;
}

Status Database::write_launchpad_order(const std::vector<std::string>& names) {
  return write_transaction([&]() -> Status {
    if (auto st = exec("DELETE FROM launchpad_order"); !st) return st;
    for (size_t i = 0; i < names.size(); ++i) {
      auto stmt = prepare("INSERT INTO launchpad_order (idx, name) VALUES (?1, ?2)");
      if (!stmt) return make_error(stmt.error());
      if (auto st = stmt->bind(1, static_cast<std::int64_t>(i)).bind(2, names[i]).run(); !st) return st;
    }
    return {};
  });
}

void Database::save_launchpad_order(const std::vector<std::string>& names) {
  if (auto st = write_launchpad_order(names); !st) log_line("Failed to save the launchpad order: " + st.error());
}

Status Database::append_launchpad_order(std::string_view name) {
  return write_transaction([&]() -> Status {
    const auto order = load_launchpad_order();
    // An empty order stands for table order: nothing to append to.
    if (order.empty() || std::find(order.begin(), order.end(), name) != order.end()) return {};
    // After the last position. With an order written by this program (positions 0 to n-1) that
    // is n; it also stays last, and free, in a table whose positions have gaps.
    auto stmt = prepare(
        "INSERT INTO launchpad_order (idx, name) VALUES ((SELECT COALESCE(MAX(idx) + 1, 0) FROM launchpad_order), ?1)");
    if (!stmt) return make_error(stmt.error());
    return stmt->bind(1, name).run();
  });
}

void Database::insert_launchpad_order(std::string_view name) {
  if (auto st = append_launchpad_order(name); !st) log_line("Failed to save the launchpad order: " + st.error());
}

}  // namespace ovrex::config
