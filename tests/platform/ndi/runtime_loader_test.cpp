// The runtime loader on real library files: the loopback runtime built as the NDI runtime library
// (libndi.so.6), the same library with one entry point held back, an empty folder and a file that
// is no library.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "ndi_runtime.h"
#include "ndi_runtime_loader.h"
#include "ndi_test_control.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using ndi_runtime::choose_runtime;
using ndi_runtime::LoadRequest;
using ndi_runtime::Preference;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both candidate paths come from build-time directories: one holds the complete loopback library,
// the other the library missing an entry point, each under the same file name.
const std::string kLibrary = (fs::path(OVREX_NDI_RUNTIME_LIBRARY_DIR) / "libndi.so.6").string();
const std::string kIncomplete = (fs::path(OVREX_NDI_INCOMPLETE_LIBRARY_DIR) / "libndi.so.6").string();
// Start of the last log line whenever the built-in runtime is chosen. The tests match it with
// StartsWith because more text follows.
const char kBuiltInLine[] = "Runtime in use: built-in loopback runtime";

TEST(RuntimeChoice, TakesTheLibraryOfTheRuntimeFolderAndNamesItWithItsVersion) {
  auto chosen = choose_runtime({Preference::Auto, {kLibrary}, {}});
  EXPECT_TRUE(chosen.usable);
  EXPECT_TRUE(chosen.installed);
  // The paths are compared with fs::equivalent because the chosen path may be spelled differently
  // from the candidate while naming the same file.
  EXPECT_TRUE(fs::equivalent(chosen.library, kLibrary)) << chosen.library;
  EXPECT_EQ(chosen.version, "Quarn NDI loopback runtime 1.0");
  ASSERT_NE(chosen.calls, nullptr);
  EXPECT_EQ(chosen.log_lines, (std::vector<std::string>{"Runtime in use: NDI runtime library " + chosen.library +
                                                        " (Quarn NDI loopback runtime 1.0)"}));
}

TEST(RuntimeChoice, ASourcePublishedThroughTheLoadedLibraryIsFoundByTheBuiltInRuntime) {
  ovrex::test::TempDir tmp;
  ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
  auto chosen = choose_runtime({Preference::System, {kLibrary}, {}});
  ASSERT_TRUE(chosen.installed);
  const ndi_runtime::Calls& library = *chosen.calls;
  ASSERT_TRUE(library.initialize());
  NDIlib_send_create_t settings{"Loaded", nullptr, false, false};
  NDIlib_send_instance_t sender = library.send_create(&settings);
  ASSERT_NE(sender, nullptr);
  const std::string name = ndi_loopback::test::host_label() + " (Loaded)";
  EXPECT_EQ(std::string(library.send_get_source_name(sender)->name), name);

  // This finder comes from the built-in runtime, not the loaded library. Finding the library's
  // source from it shows that the two runtimes meet through the rendezvous folder.
  NDIlib_find_instance_t finder = NDIlib_find_create_v2(nullptr);  // the built-in runtime
  ASSERT_NE(finder, nullptr);
  // Each retry waits up to 100 ms for a change, then scans the current list for the expected name.
  EXPECT_TRUE(ovrex::test::eventually([&] {
    NDIlib_find_wait_for_sources(finder, 100);
    uint32_t count = 0;
    const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
    for (uint32_t s = 0; s < count; ++s) {
      if (sources[s].name && sources[s].name == name) return true;
    }
    return false;
  }));
  NDIlib_find_destroy(finder);
  library.send_destroy(sender);
  ::unsetenv("NDI_LOOPBACK_DIR");
}

// The incomplete library is refused under both preferences, with a first log line naming the
// missing entry point. Auto then falls back to the built-in runtime, System ends with none, and
// the calls table exists only when the result is usable.
TEST(RuntimeChoice, ALibraryLackingAnEntryPointIsRefusedByName) {
  struct Case {
    Preference preference;
    bool usable;
    const char* last_line;
  } cases[] = {
      {Preference::Auto, true, kBuiltInLine},
      {Preference::System, false, "Runtime in use: none (OVREX_NDI_RUNTIME=system"},
  };
  for (const auto& c : cases) {
    auto chosen = choose_runtime({c.preference, {kIncomplete}, {}});
    EXPECT_EQ(chosen.usable, c.usable);
    EXPECT_FALSE(chosen.installed);
    EXPECT_EQ(chosen.calls != nullptr, c.usable);
    ASSERT_EQ(chosen.log_lines.size(), 2u);
    EXPECT_EQ(chosen.log_lines[0],
              "Not using the NDI runtime library: " + kIncomplete + " lacks the entry point NDIlib_routing_clear");
    EXPECT_THAT(chosen.log_lines[1], StartsWith(c.last_line));
  }
}

TEST(RuntimeChoice, TheNextCandidateIsTriedAfterARefusedOne) {
  // A refused candidate does not end the search: the second, complete library is loaded, giving
  // one refusal line and one line for the runtime in use.
  auto chosen = choose_runtime({Preference::Auto, {kIncomplete, kLibrary}, {}});
  EXPECT_TRUE(chosen.installed);
  EXPECT_TRUE(fs::equivalent(chosen.library, kLibrary));
  ASSERT_EQ(chosen.log_lines.size(), 2u);
  EXPECT_THAT(chosen.log_lines[0], HasSubstr("lacks the entry point NDIlib_routing_clear"));
  EXPECT_THAT(chosen.log_lines[1], StartsWith("Runtime in use: NDI runtime library "));
}

TEST(RuntimeChoice, AnEmptyFolderGivesNoRuntimeUnderSystemAndTheBuiltInOneOtherwise) {
  ovrex::test::TempDir empty;
  const std::string missing = (empty / "libndi.so.6").string();
  // A missing file under System gives no runtime and a single line naming both library versions
  // looked for. Under Auto it gives the built-in runtime, usable but not installed.
  auto system = choose_runtime({Preference::System, {missing}, {}});
  EXPECT_FALSE(system.usable);
  EXPECT_EQ(system.calls, nullptr);
  EXPECT_EQ(system.log_lines, (std::vector<std::string>{"Runtime in use: none (OVREX_NDI_RUNTIME=system and no "
                                                        "usable libndi.so.6 or libndi.so.5 found)"}));
  auto automatic = choose_runtime({Preference::Auto, {missing}, {}});
  EXPECT_TRUE(automatic.usable);
  EXPECT_FALSE(automatic.installed);
  ASSERT_EQ(automatic.log_lines.size(), 1u);
  EXPECT_THAT(automatic.log_lines[0], StartsWith(kBuiltInLine));
}

TEST(RuntimeChoice, LoopbackNeverLoadsTheLibrary) {
  // Under Loopback no candidate is loaded and the library path stays empty. The request's notes
  // come first in the log.
  auto chosen = choose_runtime({Preference::Loopback, {kLibrary}, {"a note of the request"}});
  EXPECT_TRUE(chosen.usable);
  EXPECT_FALSE(chosen.installed);
  EXPECT_TRUE(chosen.library.empty());
  ASSERT_EQ(chosen.log_lines.size(), 2u);
  EXPECT_EQ(chosen.log_lines[0], "a note of the request");
  EXPECT_THAT(chosen.log_lines[1], StartsWith(kBuiltInLine));
}

TEST(RuntimeChoice, AFileThatIsNoLibraryIsRefusedWithTheLoadersReason) {
  ovrex::test::TempDir tmp;
  const std::string fake = (tmp / "libndi.so.6").string();
  ovrex::test::write_text(fake, "not a library\n");
  auto chosen = choose_runtime({Preference::Auto, {fake}, {}});
  EXPECT_FALSE(chosen.installed);
  ASSERT_EQ(chosen.log_lines.size(), 2u);
  // The refusal line ends with the reason the system loader gave, so only its start is compared.
  EXPECT_THAT(chosen.log_lines[0], StartsWith("Not using the NDI runtime library: cannot load " + fake + ": "));
  EXPECT_THAT(chosen.log_lines[1], StartsWith(kBuiltInLine));
}

// Sets or removes environment variables for one scope, and puts them back afterwards.
class ScopedEnv {
 public:
  // The earlier value, or nullopt when the variable was unset, is saved before the change. A
  // nullopt value unsets the variable.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Restoring in reverse order means a variable set twice ends at the value it had before the
  // first set.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Unset or "auto" gives Auto. A version directory puts its library ahead of the bare file name of
// that version, a trailing slash is not doubled, and an empty directory adds nothing. A value
// written in another case is unknown and falls back to Auto with a note.
TEST(RuntimeRequest, ComesFromTheEnvironment) {
  using Text = std::optional<std::string>;
  struct Case {
    Text runtime, dir_v6, dir_v5;
    Preference preference;
    std::vector<std::string> candidates;
    std::vector<std::string> notes;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, Preference::Auto, {"libndi.so.6", "libndi.so.5"}, {}},
      {"auto", "", "", Preference::Auto, {"libndi.so.6", "libndi.so.5"}, {}},
      {"loopback", "/opt/ndi", std::nullopt, Preference::Loopback,
       {"/opt/ndi/libndi.so.6", "libndi.so.6", "libndi.so.5"}, {}},
      {"system", "/a/", "/b", Preference::System,
       {"/a/libndi.so.6", "libndi.so.6", "/b/libndi.so.5", "libndi.so.5"}, {}},
      {"Loopback", std::nullopt, std::nullopt, Preference::Auto, {"libndi.so.6", "libndi.so.5"},
       {"Unknown OVREX_NDI_RUNTIME value \"Loopback\" (loopback, system or auto); using auto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)"));
    // Each case gets its own ScopedEnv, so the three variables return to their earlier values at
    // the end of every iteration.
    ScopedEnv env;
    env.set("OVREX_NDI_RUNTIME", c.runtime);
    env.set("NDI_RUNTIME_DIR_V6", c.dir_v6);
    env.set("NDI_RUNTIME_DIR_V5", c.dir_v5);
    LoadRequest request = ndi_runtime::request_from_environment();
    EXPECT_EQ(request.preference, c.preference);
    EXPECT_EQ(request.candidates, c.candidates);
    EXPECT_EQ(request.notes, c.notes);
  }
}

}  // namespace
