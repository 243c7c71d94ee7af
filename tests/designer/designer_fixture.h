#pragma once
// A designer on a temporary user profile: its layouts go to a real database file under a
// temporary home directory, reached through the host seams.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/host.h"
#include "config/database.h"
#include "designer/designer_app.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ovrex::designer::testing {

class ProfileTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeHost fake = [this] {
    test::FakeHost f;
    f.env["HOME"] = (tmp / "home").string();
    f.executable = tmp / "app/quarn-ovrex";
    return f;
  }();
  ScopedHostSeams seams{fake.seams()};

  std::filesystem::path database_file() const { return tmp / "home/.config/ovrex/quarn-ovrex.db"; }

  // Every stored row, built-in names included.
  std::vector<config::CustomLayout> stored_rows() {
    auto db = config::Database::open();
    if (!db) {
      ADD_FAILURE() << db.error();
      return {};
    }
    auto rows = db.value().load_layouts();
    if (!rows) ADD_FAILURE() << rows.error();
    return rows ? rows.value() : std::vector<config::CustomLayout>{};
  }
  std::optional<config::CustomLayout> stored(const std::string& name) {
    for (auto& l : stored_rows())
      if (l.name == name) return l;
    return std::nullopt;
  }
  void store(const std::string& name, int viewers) {
    config::CustomLayout l{name, {}};
    for (int i = 0; i < viewers; ++i) {
      config::ViewerBox b{};
      b.width = b.height = 0.25f;
      b.x = 0.25f * static_cast<float>(i % 4);
      b.viewer_number = static_cast<std::uint64_t>(i + 1);
      l.boxes.push_back(b);
    }
    auto db = config::Database::open();
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db.value().save_layout(l));
  }
  // Replaces the database file with one that is not a database: every later open fails.
  void break_database() {
    (void)stored_rows();  // the file exists
    std::filesystem::remove(database_file().string() + "-wal");
    std::filesystem::remove(database_file().string() + "-shm");
    test::write_text(database_file(), std::string(8192, 'x'));
  }
};

}  // namespace ovrex::designer::testing
