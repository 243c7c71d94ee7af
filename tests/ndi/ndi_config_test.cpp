/*
 * Tests NdiConfig: where its user, legacy and system files are found, how its JSON form is read
 * and written, the discovery-string helpers, how load chooses among the files and what save leaves
 * on disk. The NdiConfigFiles fixture builds a temporary home and system file path and installs
 * host seams from a FakeHost environment. After any change to that environment, apply() must run
 * before the next NdiConfig call. Load tests capture standard error and compare the logged lines
 * exactly, so message text and order are part of what is checked.
 */
#include "ndi/ndi_config.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fs.h"
#include "support/fake_host.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace ovrex::ndi {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::TempDir;
using ::testing::HasSubstr;

// The exact text ndi_config_to_text gives for a default record: every known section is written
// with null leaves, indented by two spaces, with no trailing newline. load writes this same text
// when it finds no file.
const char* const kDefaultDocument = R"({
  "ndi": {
    "machinename": null,
    "networks": {
      "ips": null,
      "discovery": null
    },
    "groups": {
      "send": null,
      "recv": null
    },
    "adapters": {
      "allowed": null
    },
    "rudp": {
      "send": null,
      "recv": null
    },
    "tcp": {
      "send": null,
      "recv": null
    },
    "unicast": {
      "send": null,
      "recv": null
    },
    "multicast": {
      "send": null,
      "recv": null
    },
    "codec": {
      "shq": null
    }
  }
})";

// The discovery value is spliced in unescaped, so it must not hold quotes or backslashes;
// with_discovery("srv") gives {"ndi":{"networks":{"discovery":"srv"}}}.
std::string with_discovery(const std::string& discovery) {
  return R"({"ndi":{"networks":{"discovery":")" + discovery + R"("}}})";
}

// Gives each test a private home directory and system file path inside a temporary directory, so
// load and save never touch the real machine.
class NdiConfigFiles : public ::testing::Test {
 protected:
  TempDir tmp;
  FakeHost fake;
  // Optional so that apply() can end one scope and start a new one with the changed environment.
  std::optional<ScopedHostSeams> seams;
  // Redirects NdiConfig::system_path() to system_file() for the fixture's lifetime;
  // NdiConfigSystemPath runs without this fixture and sees the real path.
  std::optional<ScopedNdiSystemConfigPath> system;

  fs::path home() const { return tmp / "home"; }
  // The legacy file always sits under HOME/.ndi, and with NDI_CONFIG_DIR unset the user file is
  // this same path.
  fs::path legacy() const { return home() / ".ndi/ndi-config.v1.json"; }
  fs::path system_file() const { return tmp / "etc/ndi/ndi-config.v1.json"; }
  fs::path custom_dir() const { return tmp / "custom/ndi"; }
  fs::path custom_file() const { return custom_dir() / "ndi-config.v1.json"; }

  // HOME points into the temporary directory and NDI_CONFIG_DIR stays unset, so until
  // use_custom_dir() the user file and the legacy file coincide.
  void SetUp() override {
    fake.env["HOME"] = home().string();
    fs::create_directories(home());
    system.emplace(system_file());
    apply();
  }
  // Applies the fake environment after a test changed it.
  void apply() {
    // Reset before emplace, so the old seams are gone before the new ones are installed and only
    // one is active at a time.
    seams.reset();
    seams.emplace(fake.seams());
  }
  void use_custom_dir() {
    fake.env["NDI_CONFIG_DIR"] = custom_dir().string();
    apply();
  }
  // Creates missing parent directories first, so tests can place a file anywhere under tmp.
  static void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    test::write_text(file, text);
  }
  // Runs `load` and returns the record with the lines it wrote to standard error.
  static std::pair<NdiConfig, std::vector<std::string>> load_logged() {
    ::testing::internal::CaptureStderr();
    // load must run between CaptureStderr and GetCapturedStderr; anything it logs afterwards would
    // escape the check.
    NdiConfig config = NdiConfig::load();
    return {config, ovrex::test::split_lines(::testing::internal::GetCapturedStderr())};
  }
};

// ---------------------------------------------------------------------------------------------
// Locations

TEST_F(NdiConfigFiles, UserFileFollowsNdiConfigDirThenTheHomeDirectory) {
  EXPECT_EQ(NdiConfig::config_path(), legacy()) << "without NDI_CONFIG_DIR the user file is ~/.ndi";
  EXPECT_EQ(NdiConfig::legacy_path(), legacy());

  use_custom_dir();
  EXPECT_EQ(NdiConfig::config_path(), custom_file());

  // An empty NDI_CONFIG_DIR still counts as set and yields a bare relative file name, not the home
  // path.
  fake.env["NDI_CONFIG_DIR"] = "";
  apply();
  EXPECT_EQ(NdiConfig::config_path(), fs::path("ndi-config.v1.json"));

  // With neither variable set, "." takes the place of the home directory.
  fake.env.erase("NDI_CONFIG_DIR");
  fake.env.erase("HOME");
  apply();
  EXPECT_EQ(NdiConfig::config_path(), fs::path("./.ndi/ndi-config.v1.json"));

  fake.env["HOME"] = "\xff\xfe";
  fake.env["NDI_CONFIG_DIR"] = "\xff";
  apply();
  EXPECT_EQ(NdiConfig::config_path(), fs::path("./.ndi/ndi-config.v1.json"))
      << "variables that are not valid text count as unset";
}

// No ScopedNdiSystemConfigPath is active here, so the fixed machine-wide path comes back.
TEST(NdiConfigSystemPath, IsTheMachineWideFileUnlessReplaced) {
  EXPECT_EQ(NdiConfig::system_path(), fs::path("/etc/ndi/ndi-config.v1.json"));
}

// ---------------------------------------------------------------------------------------------
// Reading and writing the JSON form

TEST(NdiConfigJson, DefaultRecordWritesTheWholeTreeWithNullLeaves) {
  // Output always has every section, but input needs none: "{}" parses to the same default record.
  EXPECT_EQ(ndi_config_to_text(NdiConfig{}), kDefaultDocument);
  Result<NdiConfig> empty = parse_ndi_config("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, NdiConfig{});
}

TEST(NdiConfigJson, AcceptedFormsGiveTheseRecords) {
  struct Case {
    const char* text;
    std::function<void(const NdiConfig&)> check;
  };
  const std::vector<Case> cases = {
      {R"({"ndi":{"multicast":{"send":null,"recv":{"enable":true}}}} )",
       [](const NdiConfig& c) {
         EXPECT_FALSE(c.ndi.multicast.send);
         EXPECT_EQ(c.ndi.multicast.recv->enable, true);
       }},
      {R"({"ndi":{"multicast":{"send":{"ttl":4294967295,"netmask":"255.255.0.0"}}}})",
       [](const NdiConfig& c) {
         // 4294967295 is the largest ttl accepted; 4294967296 and -1 are refused below, so ttl
         // covers the unsigned 32-bit range.
         EXPECT_EQ(c.ndi.multicast.send->ttl, 4294967295u);
         EXPECT_EQ(c.ndi.multicast.send->netmask, "255.255.0.0");
       }},
      {R"({"ndi":["host-a",["10.0.0.1"],{"recv":"studio"},{"allowed":[]}]})",
       [](const NdiConfig& c) {
         EXPECT_EQ(c.ndi.machinename, "host-a");
         EXPECT_EQ(c.ndi.networks.ips, "10.0.0.1");
         EXPECT_FALSE(c.ndi.networks.discovery) << "missing trailing elements take defaults";
         EXPECT_EQ(c.ndi.groups.recv, "studio");
         EXPECT_EQ(c.ndi.adapters.allowed, std::vector<std::string>{});
       }},
      {"{\"ndi\":{\"codec\":{\"shq\":{\"quality\":0,\"mode\":null}},\"machinename\":null}}\t\r\n ",
       [](const NdiConfig& c) { EXPECT_EQ(c.ndi.codec.shq->quality, 0u); }},
  };
  // ASSERT stops the loop at the first case that fails to parse, and the message names that case's
  // text.
  for (const Case& c : cases) {
    Result<NdiConfig> parsed = parse_ndi_config(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    c.check(*parsed);
  }
}

TEST(NdiConfigJson, RefusedForms) {
  // Each text must be refused with an error holding the paired substring. Whole sections may not
  // be null even though leaves may. Duplicates are caught among both known and foreign keys. A
  // networks array longer than its fields is refused, and so is any text after the document, even
  // a second object.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"ndi":{"networks":null}})", "invalid type: null"},
      {R"({"ndi":null})", "invalid type: null"},
      {R"({"ndi":{"multicast":{"send":{"ttl":-1}}}})", "invalid value"},
      {R"({"ndi":{"multicast":{"send":{"ttl":1.5}}}})", "invalid type"},
      {R"({"ndi":{"multicast":{"send":{"ttl":4294967296}}}})", "invalid value"},
      {R"({"ndi":{"codec":{"shq":{"quality":1e3}}}})", "invalid type"},
      {R"({"ndi":{"machinename":5}})", "invalid type"},
      {R"({"ndi":{"tcp":{"send":{"enable":"yes"}}}})", "invalid type"},
      {R"({"ndi":{"adapters":{"allowed":["eth0",1]}}})", "invalid type"},
      {R"({"ndi":{"adapters":{"allowed":"eth0"}}})", "invalid type"},
      {R"({"ndi":{"groups":{"recv":"a","recv":"b"}}})", "duplicate field `recv`"},
      {R"({"ndi":{"vendor":1,"vendor":2}})", "duplicate field `vendor`"},
      {R"({"ndi":{"networks":["a","b","c"]}})", "invalid length 3"},
      {R"({"ndi":{}} x)", "trailing characters"},
      {R"({"ndi":{}}{})", "trailing characters"},
  };
  for (const auto& [text, message] : cases) {
    Result<NdiConfig> parsed = parse_ndi_config(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_THAT(parsed.error(), HasSubstr(message)) << text;
  }
}

TEST(NdiConfigJson, ForeignMembersAreKeptAtEveryLevelAndWrittenAfterTheKnownOnes) {
  const char* text = R"({"version":3,"ndi":{"vendor":{"x":[1,"a"]},
    "networks":{"discovery":"10.0.0.1","extra":true},
    "tcp":{"recv":{"enable":false,"mtu":1400}},
    "multicast":{"send":{"ttl":1,"scope":"site"}},
    "codec":{"shq":{"mode":"auto","bits":10},"h264":null}}})";
  Result<NdiConfig> parsed = parse_ndi_config(text);
  ASSERT_TRUE(parsed) << parsed.error();
  // When written, known fields come first in their fixed order, then foreign members in the order
  // they were read, at every nesting level.
  const std::string written = ndi_config_to_text(*parsed);
  EXPECT_THAT(written, HasSubstr("\"discovery\": \"10.0.0.1\",\n      \"extra\": true\n"));
  EXPECT_THAT(written, HasSubstr("\"enable\": false,\n        \"mtu\": 1400\n"));
  // netprefix was absent from the input but is written as null because known fields are always
  // written; the foreign scope follows it.
  EXPECT_THAT(written, HasSubstr("\"netprefix\": null,\n        \"scope\": \"site\"\n"));
  EXPECT_THAT(written, HasSubstr("\"mode\": \"auto\",\n        \"bits\": 10\n"));
  EXPECT_THAT(written, HasSubstr("\"shq\": {"));
  EXPECT_THAT(written, HasSubstr("},\n      \"h264\": null\n"));
  // The foreign vendor member comes after codec, the last known section of ndi, and its nested
  // array is written out in full.
  EXPECT_THAT(written, HasSubstr("},\n    \"vendor\": {\n      \"x\": [\n        1,\n        \"a\"\n"));
  EXPECT_THAT(written, HasSubstr("},\n  \"version\": 3\n}"));

  // Reading the written text gives an equal record and writing it again gives identical text, so
  // saved files are a fixed point.
  Result<NdiConfig> again = parse_ndi_config(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *parsed);
  EXPECT_EQ(ndi_config_to_text(*again), written) << "a written file reads and writes back unchanged";
}

TEST(NdiConfigJson, ManyForeignMembersAreReadAndADuplicateAmongThemIsRefused) {
  std::string members;
  // With 200000 foreign members, a duplicate "k0" placed at the very end must still be found
  // against the first member.
  const int count = 200000;
  for (int i = 0; i < count; ++i) members += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  members += R"("discovery":"d")";
  Result<NdiConfig> read = parse_ndi_config(R"({"ndi":{"networks":{)" + members + "}}}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->ndi.networks.other_members.size(), static_cast<std::size_t>(count));
  Result<NdiConfig> twice = parse_ndi_config(R"({"ndi":{"networks":{)" + members + R"(,"k0":1}}})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error(), HasSubstr("duplicate field `k0`"));
}

TEST(NdiConfigJson, StringsEscapeControlCharactersAndKeepOtherText) {
  NdiConfig config;
  config.ndi.machinename = "Caf\xc3\xa9 \"1\"\\\t\x01/";
  EXPECT_THAT(ndi_config_to_text(config),
              HasSubstr(R"("machinename": "Café \"1\"\\\t\u0001/",)"));
}

// ---------------------------------------------------------------------------------------------
// Discovery string

TEST(NdiConfigDiscovery, StringJoinsDiscoveryThenIps) {
  struct Case {
    std::optional<std::string> discovery, ips, expected;
  };
  // Discovery comes first, then ips, joined by a comma; empty strings count as absent, and no
  // trimming happens, so " a " stays as it is. Example: "a,b" and "c" give "a,b,c", while "" and
  // "" give no string.
  const std::vector<Case> cases = {
      {"a,b", "c", "a,b,c"},
      {std::nullopt, "c", "c"},
      {"a", std::nullopt, "a"},
      {"", "", std::nullopt},
      {" a ", "", " a "},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    NdiConfig config;
    config.ndi.networks.discovery = c.discovery;
    config.ndi.networks.ips = c.ips;
    EXPECT_EQ(config.get_discovery_string(), c.expected)
        << c.discovery.value_or("<none>") << " / " << c.ips.value_or("<none>");
  }
}

TEST(NdiConfigDiscovery, SettingServersTrimsDropsBlanksAndClearsIps) {
  NdiConfig config;
  config.ndi.networks.ips = "192.168.1.1";
  config.set_discovery_servers({"  ", "10.0.0.5 ", "", "host:5959"});
  EXPECT_EQ(config.ndi.networks.discovery, "10.0.0.5,host:5959");
  EXPECT_FALSE(config.ndi.networks.ips);

  config.set_discovery_servers({"\xe2\x80\x83 a b \t", "b"});
  EXPECT_EQ(config.ndi.networks.discovery, "a b,b") << "Unicode blanks are trimmed; inner kept";

  config.set_discovery_servers({" ", "\t"});
  // When every entry is blank, discovery becomes unset rather than an empty string.
  EXPECT_FALSE(config.ndi.networks.discovery);

  config.ndi.networks.discovery = "x";
  config.ndi.networks.ips = "y";
  config.clear_discovery_networks();
  EXPECT_FALSE(config.ndi.networks.discovery);
  EXPECT_FALSE(config.ndi.networks.ips);
}

// ---------------------------------------------------------------------------------------------
// Selecting the configuration

TEST_F(NdiConfigFiles, MissingDirectoryGetsTheDefaultDocument) {
  use_custom_dir();
  // The custom directory does not exist yet, so load creates it, writes the default document and
  // logs both steps.
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "No NDI config found at " + custom_file().string() + ", creating default config",
                       "Saved NDI config to: " + custom_file().string()}));
  EXPECT_EQ(test::read_text(custom_file()), kDefaultDocument);
  // umask can only be read by setting it, so it is set to 0 and restored at once; with a umask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(test::file_mode(custom_file()), 0666u & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }());
}

TEST_F(NdiConfigFiles, UserFileWithDiscoveryIsUsed) {
  // A user file with a discovery value wins over the legacy file, and a successful read does not
  // rewrite it.
  use_custom_dir();
  put(custom_file(), with_discovery("10.0.0.9"));
  put(legacy(), with_discovery("legacy"));
  auto [config, lines] = load_logged();
  EXPECT_EQ(config.get_discovery_string(), "10.0.0.9");
  EXPECT_EQ(lines, std::vector<std::string>{"Loaded NDI config from: " + custom_file().string()});
  EXPECT_EQ(test::read_text(custom_file()), with_discovery("10.0.0.9")) << "a read writes nothing";
}

TEST_F(NdiConfigFiles, ServersWhoseHostNameIsTooLongAreLeftOutAndTheRestIsUsed) {
  use_custom_dir();
  const std::string at_limit(253, 'a');
  const std::string over(254, 'b');
  // The list mixes a trimmed leading space, two 254-character hosts, one 253-character host and a
  // bracketed IPv6 address with a zone. Only the two over-long entries are dropped, and the
  // warning gives their count.
  const std::string text = R"({"ndi":{"networks":{"discovery":"10.0.0.9, )" + over + ":5959," + at_limit +
                           R"(:6000,[fe80::1%2]:5959,)" + over + R"("},"groups":{"recv":"studio"},"vendor":1}})";
  put(custom_file(), text);
  auto [config, lines] = load_logged();
  EXPECT_EQ(config.ndi.networks.discovery, "10.0.0.9," + at_limit + ":6000,[fe80::1%2]:5959");
  EXPECT_EQ(config.ndi.groups.recv, "studio");
  ASSERT_EQ(config.ndi.other_members.size(), 1u);
  EXPECT_EQ(config.ndi.other_members[0].key, "vendor");
  EXPECT_EQ(lines, (std::vector<std::string>{"NDI config at " + custom_file().string() +
                                                 ": left out 2 discovery servers whose host names are longer "
                                                 "than 253 characters",
                                             "Loaded NDI config from: " + custom_file().string()}));
  EXPECT_EQ(test::read_text(custom_file()), text) << "a read writes nothing";

  // With nothing else, no discovery server is configured.
  put(custom_file(), with_discovery(over));
  // With only an over-long server, nothing is left, so discovery is unset, not empty, and the
  // warning uses the singular form.
  auto [alone, alone_lines] = load_logged();
  EXPECT_EQ(alone.ndi.networks.discovery, std::nullopt);
  EXPECT_EQ(alone.get_discovery_string(), std::nullopt);
  EXPECT_EQ(alone_lines.front(), "NDI config at " + custom_file().string() +
                                     ": left out a discovery server whose host name is longer than 253 characters");
}

TEST_F(NdiConfigFiles, LegacyFileIsMigratedWithItsForeignMembers) {
  // No user file exists, so the legacy record is used and saved to the user path with its foreign
  // members, while the legacy file itself is not changed.
  use_custom_dir();
  const std::string legacy_text =
      R"({"ndi":{"networks":{"discovery":"srv:5959"},"vendor_flag":true},"tool":"x"})";
  put(legacy(), legacy_text);
  auto [config, lines] = load_logged();
  EXPECT_EQ(config.get_discovery_string(), "srv:5959");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Loaded NDI config from legacy path: " + legacy().string(),
                       "Saved NDI config to: " + custom_file().string()}));
  EXPECT_EQ(test::read_text(legacy()), legacy_text) << "the legacy file stays as it was";
  const std::string migrated = test::read_text(custom_file());
  EXPECT_THAT(migrated, HasSubstr("\"discovery\": \"srv:5959\""));
  // vendor_flag follows codec, the last known ndi section, and the top-level foreign member tool
  // follows ndi.
  EXPECT_THAT(migrated, HasSubstr("\"codec\": {\n      \"shq\": null\n    },\n    \"vendor_flag\": true\n"));
  EXPECT_THAT(migrated, HasSubstr("\"tool\": \"x\"\n}"));
}

TEST_F(NdiConfigFiles, FailedMigrationIsReportedAndTheLegacyRecordStillUsed) {
  // A regular file named blocker makes creating a directory below it fail, so the migration's save
  // cannot succeed.
  test::write_text(tmp / "blocker", "x");
  fake.env["NDI_CONFIG_DIR"] = (tmp / "blocker/sub").string();
  apply();
  put(legacy(), with_discovery("srv"));
  auto [config, lines] = load_logged();
  // The failed migration is only a warning in the second log line; the legacy record is still
  // returned.
  EXPECT_EQ(config.get_discovery_string(), "srv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("Warning: Could not migrate legacy NDI config to " +
                                  (tmp / "blocker/sub/ndi-config.v1.json").string() +
                                  ": Failed to create config directory: "));
}

TEST_F(NdiConfigFiles, SystemFileIsUsedWithoutWritingAnything) {
  use_custom_dir();
  // Only the system file exists here; it is used as is, and nothing is created at the user path.
  put(system_file(), with_discovery("corp-server"));
  auto [config, lines] = load_logged();
  EXPECT_EQ(config.get_discovery_string(), "corp-server");
  EXPECT_EQ(lines, std::vector<std::string>{"Loaded NDI config from system path: " +
                                            system_file().string()});
  EXPECT_FALSE(fs::exists(custom_dir())) << "the directory is not even created";
}

TEST_F(NdiConfigFiles, UserFileWithEmptyDiscoveryFallsBackToLegacy) {
  use_custom_dir();
  // Empty discovery and ips give no discovery string, so this user file does not count, and the
  // legacy file is migrated over it.
  put(custom_file(), R"({"ndi":{"networks":{"discovery":"","ips":""}}})");
  put(legacy(), with_discovery("legacy-srv"));
  auto [config, lines] = load_logged();
  EXPECT_EQ(config.get_discovery_string(), "legacy-srv");
  EXPECT_EQ(lines.front(), "Loaded NDI config from legacy path: " + legacy().string());
  EXPECT_THAT(test::read_text(custom_file()), HasSubstr("\"discovery\": \"legacy-srv\""))
      << "the migration replaces the user file";
}

TEST_F(NdiConfigFiles, UserFileThatIsTheLegacyFileIsReadOnce) {
  // Here NDI_CONFIG_DIR names HOME/.ndi, so the user file and the legacy file are one path and
  // must be parsed once.
  fake.env["NDI_CONFIG_DIR"] = (home() / ".ndi").string();
  apply();
  put(legacy(), "{broken");
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  // One parse failure, then the fallback to defaults, then the load reported for that same path;
  // the broken text is left on disk.
  EXPECT_THAT(lines[0], HasSubstr("Failed to parse NDI config at " + legacy().string() + ": "));
  EXPECT_EQ(lines[1], "Using default NDI configuration");
  EXPECT_EQ(lines[2], "Loaded NDI config from: " + legacy().string());
  EXPECT_EQ(test::read_text(legacy()), "{broken") << "the malformed file stays until a save";
}

TEST_F(NdiConfigFiles, DoubledSeparatorsDoNotMakeTheLegacyFileASecondFile) {
  // The doubled slash and trailing slash still resolve to the legacy file, so it is not treated as
  // a second, different file.
  fake.env["NDI_CONFIG_DIR"] = home().string() + "//.ndi/";
  apply();
  put(legacy(), "{broken");
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  EXPECT_EQ(lines.size(), 3u) << "one parse report, then the user file: " << ::testing::PrintToString(lines);
}

TEST_F(NdiConfigFiles, SystemFileIsNotReadTwiceWhenItIsTheUserFile) {
  fake.env["NDI_CONFIG_DIR"] = system_file().parent_path().string();
  apply();
  // machinename 5 is refused, giving the same three lines as a broken user file that is also the
  // legacy file; the system file is not parsed a second time.
  put(system_file(), R"({"ndi":{"machinename":5}})");
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
}

TEST_F(NdiConfigFiles, MalformedLegacyFileIsReportedOnEveryLoad) {
  use_custom_dir();
  put(custom_file(), with_discovery("ok"));
  put(legacy(), R"({"ndi":{"networks":null}})");
  // Two rounds show that a failed parse is reported on every load, not just the first; the valid
  // user file is still used each time.
  for (int round = 0; round < 2; ++round) {
    auto [config, lines] = load_logged();
    EXPECT_EQ(config.get_discovery_string(), "ok");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("Failed to parse NDI config at " + legacy().string()));
    EXPECT_EQ(lines[2], "Loaded NDI config from: " + custom_file().string());
  }
}

TEST_F(NdiConfigFiles, UnreadableUserFileIsLeftAlone) {
  use_custom_dir();
  // The leading bytes are not valid text: the file counts as unreadable, so defaults are used
  // without a parse report and the file is not replaced.
  put(custom_file(), "\xff\xfe{}");
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  EXPECT_EQ(lines, std::vector<std::string>{"Loaded NDI config from: " + custom_file().string()});
  EXPECT_EQ(test::read_text(custom_file()), "\xff\xfe{}");
}

TEST_F(NdiConfigFiles, SpecialFilesInPlaceOfTheUserFileCountAsUnreadableAndStay) {
  use_custom_dir();
  // For each special file kind, a special file at the user path yields defaults and one load line,
  // and stays intact even when a legacy migration then tries to save over it.
  for (auto kind : test::all_special_files()) {
    SCOPED_TRACE(test::special_file_name(kind));
    fs::remove_all(custom_dir());
    fs::remove_all(legacy());
    test::make_special_file(custom_file(), kind, kSettingsFileMaxBytes);
    auto [alone, lines] = load_logged();
    EXPECT_EQ(alone, NdiConfig{});
    EXPECT_EQ(lines, std::vector<std::string>{"Loaded NDI config from: " + custom_file().string()});

    put(legacy(), with_discovery("legacy-server"));
    auto [migrated, migration_lines] = load_logged();
    EXPECT_EQ(migrated.get_discovery_string(), "legacy-server") << "the migration's save fails, the record is used";
    EXPECT_TRUE(test::special_file_intact(custom_file(), kind, kSettingsFileMaxBytes));
  }
}

TEST_F(NdiConfigFiles, SpecialFilesInPlaceOfTheLegacyAndSystemFilesArePassedOver) {
  use_custom_dir();
  // Special files at the legacy and system paths are skipped rather than read, so with no user
  // file the default document is written.
  for (auto kind : test::all_special_files()) {
    SCOPED_TRACE(test::special_file_name(kind));
    fs::remove_all(custom_dir());
    fs::remove_all(legacy());
    fs::remove_all(system_file());
    test::make_special_file(legacy(), kind, kSettingsFileMaxBytes);
    test::make_special_file(system_file(), kind, kSettingsFileMaxBytes);
    auto [config, lines] = load_logged();
    EXPECT_EQ(config, NdiConfig{});
    EXPECT_EQ(test::read_text(custom_file()), kDefaultDocument) << "no user file: the default one is written";
    EXPECT_TRUE(test::special_file_intact(legacy(), kind, kSettingsFileMaxBytes));
    EXPECT_TRUE(test::special_file_intact(system_file(), kind, kSettingsFileMaxBytes));
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(NdiConfigFiles, SaveAfterLoadReproducesTheFileByteForByte) {
  use_custom_dir();
  NdiConfig config;
  config.ndi.groups.recv = "studio,public";
  config.ndi.multicast.send = MulticastSendSettings{true, 4294967295u, "255.255.255.0", {}, {}};
  config.set_discovery_servers({"10.1.1.1"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  const std::string first = test::read_text(custom_file());
  NdiConfig loaded = NdiConfig::load();
  // save, load and save again must give the same bytes, including the largest ttl, and the file
  // ends with '}' and no newline.
  ASSERT_TRUE(loaded.save());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded, config);
  EXPECT_EQ(test::read_text(custom_file()), first);
  EXPECT_THAT(first, HasSubstr("\"ttl\": 4294967295,"));
  EXPECT_EQ(first.back(), '}');
}

TEST_F(NdiConfigFiles, SaveOverAFileThatDidNotParseKeepsItAsBak) {
  use_custom_dir();
  // This text does not parse, so the first save copies it to a .bak file beside the new one.
  put(custom_file(), "{\"ndi\": {\"groups\": {\"recv\": 1}}, \"other\": [1,");
  NdiConfig config;
  config.ndi.groups.recv = "studio";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::read_text(custom_dir() / "ndi-config.v1.json.bak"),
            "{\"ndi\": {\"groups\": {\"recv\": 1}}, \"other\": [1,");
  EXPECT_THAT(test::read_text(custom_file()), HasSubstr("\"recv\": \"studio\""));

  ::testing::internal::CaptureStderr();
  // Now the file parses, so the second save replaces it and leaves the .bak as it was.
  ASSERT_TRUE(config.save());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::read_text(custom_dir() / "ndi-config.v1.json.bak"),
            "{\"ndi\": {\"groups\": {\"recv\": 1}}, \"other\": [1,")
      << "a file that parses is replaced without a copy";
  // Only the config file and the .bak remain, so the save removed any temporary file it used.
  EXPECT_EQ(std::distance(fs::directory_iterator(custom_dir()), {}), 2) << "no temporary file left";
}

TEST_F(NdiConfigFiles, SaveKeepsTheModeOfTheFileAndFollowsLinks) {
  use_custom_dir();
  const fs::path shared = tmp / "shared/ndi.json";
  put(shared, with_discovery("a"));
  fs::permissions(shared, fs::perms(0640));
  fs::create_directories(custom_dir());
  // The user path is a link to shared; save must write through the link to its target, keep the
  // link, and leave the target's 0640 mode unchanged.
  fs::create_symlink(shared, custom_file());
  NdiConfig config;
  config.set_discovery_servers({"b"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_symlink(custom_file()));
  EXPECT_THAT(test::read_text(shared), HasSubstr("\"discovery\": \"b\""));
  EXPECT_EQ(test::file_mode(shared), 0640u);
}

TEST_F(NdiConfigFiles, SaveErrorsNameTheFailingStep) {
  test::write_text(tmp / "blocker", "x");
  fake.env["NDI_CONFIG_DIR"] = (tmp / "blocker").string();
  apply();
  // Each failing step has its own error prefix: creating the directory, writing the file, and
  // serializing.
  Status blocked = NdiConfig{}.save();
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error(), HasSubstr("Failed to create config directory: "));

  use_custom_dir();
  // A directory with content sits at the file path, so the write fails and the directory is left
  // in place.
  fs::create_directories(custom_file() / "inside");
  Status is_dir = NdiConfig{}.save();
  ASSERT_FALSE(is_dir);
  EXPECT_THAT(is_dir.error(), HasSubstr("Failed to write config file: "));
  EXPECT_TRUE(fs::is_directory(custom_file() / "inside"));

  fs::remove_all(custom_file());
  NdiConfig bad;
  // A lone lead byte is not valid text, so serialization fails, and since nothing was written, no
  // file appears.
  bad.ndi.machinename = "\xc3";
  Status not_text = bad.save();
  ASSERT_FALSE(not_text);
  EXPECT_THAT(not_text.error(), HasSubstr("Failed to serialize config: "));
  EXPECT_FALSE(fs::exists(custom_file()));
}

TEST_F(NdiConfigFiles, WriteThatFailsHalfwayLeavesTheOldFileWhole) {
  use_custom_dir();
  const std::string old_text = with_discovery("keep-me");
  put(custom_file(), old_text);
  // A child process with a tiny file-size limit: the write of the new file fails part-way.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With the file size capped at 64 bytes and SIGXFSZ ignored, the write returns an error
    // instead of killing the child. The 1000-character server makes the document too big for that
    // cap.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    NdiConfig config;
    config.set_discovery_servers({std::string(1000, 'x')});
    Status s = config.save();
    ::_exit(!s && s.error().find("Failed to write config file: ") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reports the failed write";
  // The old file still holds its full text and is the directory's only entry, so no partial or
  // temporary file remains.
  EXPECT_EQ(test::read_text(custom_file()), old_text);
  EXPECT_EQ(std::distance(fs::directory_iterator(custom_dir()), {}), 1) << "no temporary file left";
}

TEST_F(NdiConfigFiles, FailedDefaultCreationStillGivesDefaults) {
  test::write_text(tmp / "blocker", "x");
  // The blocker file keeps the directory from being created, so the default file cannot be
  // written.
  fake.env["NDI_CONFIG_DIR"] = (tmp / "blocker/sub").string();
  apply();
  auto [config, lines] = load_logged();
  EXPECT_EQ(config, NdiConfig{});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[1], HasSubstr("Warning: Could not create default NDI config file: Failed to "
                                  "create config directory: "));
  // The warning names the failed step, and load still returns the defaults it kept in memory.
  EXPECT_EQ(lines[2], "Continuing with in-memory defaults");
}

}  // namespace
}  // namespace ovrex::ndi
