// A second process for database tests: opens the same file as the test and writes to it.
//
//   db_tool open FILE            open (stop with the fatal status on failure), print "opened"
//   db_tool count FILE N         N write transactions, each reading the setting "counter" and
//                                writing it back plus one
//   db_tool designer N           as the layout designer does, against the per-user database
//                                (found through HOME): N times open a connection, save layout
//                                "Designer <i>", and list the layouts

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fatal.h"
#include "config/database.h"
#include "config/designer_storage.h"

using ovrex::Status;
using ovrex::config::Database;

namespace {

Database open_or_stop(const char* file) {
  auto db = Database::open_at(file);
  if (!db) ovrex::fatal_exit(db.error());
  return std::move(db).value();
}

int count(Database& db, int n) {
  for (int i = 0; i < n; ++i) {
    Status st = db.write_transaction([&db]() -> Status {
      auto current = db.get_setting("counter");
      long value = current ? std::stol(*current) : 0;
      return db.set_setting("counter", std::to_string(value + 1));
    });
    if (!st) {
      std::fprintf(stderr, "transaction %d failed: %s\n", i, st.error().c_str());
      return 1;
    }
  }
  return 0;
}

int designer(int n) {
  for (int i = 0; i < n; ++i) {
    auto db = Database::open();
    if (!db) ovrex::fatal_exit(db.error());
    ovrex::config::CustomLayout layout{"Designer " + std::to_string(i), {}};
    if (auto st = db->save_layout(layout); !st) {
      std::fprintf(stderr, "save %d failed: %s\n", i, st.error().c_str());
      return 1;
    }
    auto listed = ovrex::config::designer_storage::load_layouts();
    if (!listed) ovrex::fatal_exit(listed.error());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  if (command == "open") {
    Database db = open_or_stop(argv[2]);
    std::puts("opened");
    return 0;
  }
  if (command == "count" && argc == 4) {
    Database db = open_or_stop(argv[2]);
    return count(db, std::atoi(argv[3]));
  }
  if (command == "designer") return designer(std::atoi(argv[2]));
  return 2;
}
