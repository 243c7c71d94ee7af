#pragma once
// A user profile in a temporary directory, reached through the host seams: a home directory (so
// the base directory is <home>/.config/ovrex) and an executable directory for the files that
// earlier versions kept next to the program.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/host.h"
#include "config/database.h"
#include "config/launchpad_json.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ovrex::config::testing {

class Profile : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeHost fake = [this] {
    test::FakeHost f;
    f.env["HOME"] = (tmp / "home").string();
    f.env["HOSTNAME"] = "profile-host";
    f.executable = tmp / "app/quarn-ovrex";
    return f;
  }();
  std::optional<ScopedHostSeams> seams;

  void SetUp() override {
    std::filesystem::create_directories(exe_dir());
    seams.emplace(fake.seams());
  }

  std::filesystem::path base() const { return tmp / "home/.config/ovrex"; }
  std::filesystem::path exe_dir() const { return tmp / "app"; }

  // Switches to a profile without any home directory: files sit next to the executable.
  void without_home() {
    seams.reset();
    fake.env.erase("HOME");
    fake.account_home.reset();
    seams.emplace(fake.seams());
  }

  Database open() {
    auto db = Database::open();
    if (!db) ADD_FAILURE() << db.error();
    return std::move(db).value();
  }

  static std::string pad_file(const std::string& name, const std::string& layout, const std::string& sources = "[]") {
    return R"({"name":")" + name + R"(","layout":")" + layout + R"(","quadrant_sources":)" + sources + "}";
  }
  static std::string layout_file(const std::string& name, int boxes = 1) {
    std::string text = R"({"name":")" + name + R"(","boxes":[)";
    for (int i = 0; i < boxes; ++i) text += (i ? "," : "") + std::string("[0,0,1,1,") + std::to_string(i + 1) + "]";
    return text + "]}";
  }
};

}  // namespace ovrex::config::testing
