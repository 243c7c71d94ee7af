/*
 * Tests how a Database reads and writes the MultiviewerConfig record. Each plain field is a row of
 * the settings table in its own text encoding, while peer nodes and the launchpad order live in
 * tables of their own, and the key pair's secret goes to a private file. The fixture fakes the
 * host environment before opening a fresh database, so defaults drawn from the host name are
 * fixed. The cases cover how stored text is parsed, which stored rows a save keeps or removes, and
 * that a failed save leaves the values saved before. They also cover what happens when the key
 * file cannot be written or read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "config/secret_key_file.h"
#include "config/settings_keys.h"
#include "db_test_util.h"
#include "common/fs.h"
#include "support/fake_host.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::open_db;
using testing::raw_rows;
using Rows = std::vector<std::vector<std::string>>;
using Sources = std::vector<std::optional<std::string>>;

class ConfigStore : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Members are initialised in declaration order, so the fake host with HOSTNAME set, and the
  // seams that install it, exist before db is opened and before any test builds a default record.
  test::FakeHost fake = [] {
    test::FakeHost f;
    f.env["HOSTNAME"] = "studio-host";
    return f;
  }();
  ScopedHostSeams seams{fake.seams()};
  Database db = open_db(tmp / "quarn-ovrex.db");

  // Reads one raw settings value straight from the table, without the parsing load_config does;
  // nullopt means there is no row for the key.
  std::optional<std::string> stored(const std::string& key) {
    auto rows = raw_rows(db.handle(), "SELECT value FROM settings WHERE key = '" + key + "'");
    if (rows.empty()) return std::nullopt;
    return rows[0][0];
  }
};

TEST_F(ConfigStore, AnEmptyDatabaseReadsAsTheDefaultRecord) {
  MultiviewerConfig defaults;
  // The default display name comes from the faked HOSTNAME.
  EXPECT_EQ(defaults.orbiq_display_name, "studio-host");
  EXPECT_EQ(ok(db.load_config()), defaults);
  EXPECT_EQ(defaults.layout.name(), "2x2");
  EXPECT_EQ(defaults.quadrant_sources, Sources(16));
  EXPECT_EQ(defaults.output_name, "Quarn | Ovrex Multiviewer");
  EXPECT_EQ(defaults.iso_output_dir, "/var/lib/ovrex/recordings");
  EXPECT_EQ(defaults.output_targets, (OutputTargets{true, false, 0, VideoLevels::Full, SdiLinkConfig::Single, 0}));
}

TEST_F(ConfigStore, DisplayNameDefaultComesFromTheHostName) {
  // HOSTNAME wins whenever it is set, even when empty. A value that is not valid UTF-8 is skipped
  // in favour of COMPUTERNAME, and with neither usable the name is "Ovrex".
  const std::tuple<std::optional<std::string>, std::optional<std::string>, std::string> cases[] = {
      {"mac-1", "pc-1", "mac-1"},
      {"", "pc-1", ""},
      {"\xff", "pc-1", "pc-1"},
      {std::nullopt, "pc-1", "pc-1"},
      {std::nullopt, "\xfe", "Ovrex"},
      {std::nullopt, std::nullopt, "Ovrex"},
  };
  for (const auto& [hostname, computername, expected] : cases) {
    test::FakeHost f;
    if (hostname) f.env["HOSTNAME"] = *hostname;
    if (computername) f.env["COMPUTERNAME"] = *computername;
    ScopedHostSeams s(f.seams());
    EXPECT_EQ(MultiviewerConfig::default_orbiq_display_name(), expected);
  }
}

// One row of the table below: the stored text (or no row at all), a check on the loaded record,
// and a label printed on failure.
struct StoredCase {
  const char* key;
  std::optional<std::string> stored;  // nullopt: key missing
  std::function<bool(const MultiviewerConfig&)> holds;
  const char* what;
};

// quadrant_sources keeps the length it was stored with rather than padding to 16. viewer_info_mode
// is stored bare, and a quoted value falls back to FullDetails, while an unknown bandwidth variant
// reads as none. Empty device and slate paths read as none, but an empty launchpad or layout name
// is kept. A key pair without its secret_key member reads as none.
TEST_F(ConfigStore, StoredTextsReadAsTheirFieldValues) {
  // Booleans read true for 1 and true, while TRUE and yes read false. Numbers that are out of
  // range, fractional, below the minimum or not numbers fall back to the default, while +12 and 0
  // are accepted. A JSON value must be the whole text apart from surrounding blanks, so a trailing
  // line feed is fine but trailing text falls back.
  const StoredCase cases[] = {
      {"dark_mode", "1", [](auto& c) { return c.dark_mode; }, "1 is true"},
      {"dark_mode", "TRUE", [](auto& c) { return !c.dark_mode; }, "TRUE is false"},
      {"dark_mode", "yes", [](auto& c) { return !c.dark_mode; }, "yes is false"},
      {"fullscreen_on_startup", "true", [](auto& c) { return c.fullscreen_on_startup; }, "true"},
      {"iso_record_audio", std::nullopt, [](auto& c) { return c.iso_record_audio; }, "missing keeps default true"},
      {"orbiq_display_name", "   ", [](auto& c) { return c.orbiq_display_name == "studio-host"; }, "blank name"},
      {"orbiq_display_name", " Desk ", [](auto& c) { return c.orbiq_display_name == " Desk "; }, "kept as stored"},
      {"launchpad_count", "3", [](auto& c) { return c.launchpad_count == 6; }, "below 6"},
      {"launchpad_count", "-2", [](auto& c) { return c.launchpad_count == 6; }, "negative"},
      {"launchpad_count", "", [](auto& c) { return c.launchpad_count == 6; }, "empty"},
      {"launchpad_count", "many", [](auto& c) { return c.launchpad_count == 6; }, "word"},
      {"launchpad_count", "+12", [](auto& c) { return c.launchpad_count == 12; }, "plus sign"},
      {"web_api_port", "70000", [](auto& c) { return c.web_api_port == 1928; }, "port out of range"},
      {"web_api_port", "0", [](auto& c) { return c.web_api_port == 0; }, "port 0"},
      {"output_fps", "0", [](auto& c) { return c.output_fps == 0; }, "fps 0"},
      {"output_fps", "2.5", [](auto& c) { return c.output_fps == 30; }, "fraction"},
      {"iso_max_file_size_gb", "18446744073709551616", [](auto& c) { return c.iso_max_file_size_gb == 4; }, "u64 overflow"},
      {"quadrant_sources", R"(["CAM 1",null])", [](auto& c) { return c.quadrant_sources == Sources{"CAM 1", std::nullopt}; },
       "own length"},
      {"quadrant_sources", "[\"A\"]\n", [](auto& c) { return c.quadrant_sources == Sources{"A"}; }, "trailing line feed"},
      {"quadrant_sources", R"(["A"] x)", [](auto& c) { return c.quadrant_sources == Sources(16); }, "trailing text"},
      {"quadrant_sources", "not json", [](auto& c) { return c.quadrant_sources == Sources(16); }, "not JSON"},
      {"source_captions", R"({"CAM 1":"Stage"})",
       [](auto& c) { return c.source_captions == std::map<std::string, std::string>{{"CAM 1", "Stage"}}; }, "captions"},
      {"source_captions", R"({"CAM 1":3})", [](auto& c) { return c.source_captions.empty(); }, "caption not text"},
      {"viewer_info_mode", "Off", [](auto& c) { return c.viewer_info_mode == ViewerInfoMode::Off; }, "bare Off"},
      {"viewer_info_mode", "NameOnly", [](auto& c) { return c.viewer_info_mode == ViewerInfoMode::NameOnly; }, "bare NameOnly"},
      {"viewer_info_mode", "\"Off\"", [](auto& c) { return c.viewer_info_mode == ViewerInfoMode::FullDetails; }, "quoted"},
      {"bandwidth_mode", "null", [](auto& c) { return !c.bandwidth_mode; }, "null"},
      {"bandwidth_mode", "\"Medium\"", [](auto& c) { return !c.bandwidth_mode; }, "unknown variant"},
      {"bandwidth_mode", "\"Lowest\"", [](auto& c) { return c.bandwidth_mode == NdiBandwidth::Lowest; }, "Lowest"},
      {"audio_output_device", "", [](auto& c) { return !c.audio_output_device; }, "empty device is none"},
      {"offline_slate_path", "", [](auto& c) { return !c.offline_slate_path; }, "empty slate is none"},
      {"offline_slate_path", "/s.png", [](auto& c) { return c.offline_slate_path == "/s.png"; }, "slate path"},
      {"last_active_launchpad", "", [](auto& c) { return c.last_active_launchpad == ""; }, "empty launchpad name kept"},
      {"layout", "", [](auto& c) { return c.layout.name().empty(); }, "empty layout name kept"},
      {"output_type", R"({"DeckLink":{"device_index":2}})",
       [](auto& c) { return c.output_type == OutputType::decklink(2); }, "DeckLink output"},
      {"output_type", "\"DeckLink\"", [](auto& c) { return c.output_type == OutputType::ndi(); }, "DeckLink without index"},
      {"output_targets", R"({"ndi":false,"decklink":true,"decklink_device_index":1})",
       [](auto& c) { return !c.output_targets.ndi && c.output_targets.decklink_device_index == 1; }, "targets"},
      {"viewer_display_mode", " \"Framed\" ", [](auto& c) { return c.viewer_display_mode == ViewerDisplayMode::Framed; },
       "blanks around JSON"},
      {"orbiq_keypair", "{\"public_key\":\"p\"}", [](auto& c) { return !c.orbiq_keypair; }, "key pair lacking a member"},
  };
  // The settings table is emptied first, so no case sees a key left behind by an earlier one.
  for (const auto& c : cases) {
    testing::raw_exec(db.handle(), "DELETE FROM settings");
    if (c.stored) {
      EXPECT_TRUE(db.set_setting(c.key, *c.stored));
    }
    // load_config must succeed in every case: a bad value falls back for its own field instead of
    // failing the load.
    EXPECT_TRUE(c.holds(ok(db.load_config()))) << c.key << ": " << c.what;
  }
}

TEST_F(ConfigStore, PeerNodeRowsOfTheWrongTypesAreLeftOut) {
  // Rows that must be left out: a trusted node whose key is a blob, and known nodes whose role is
  // 2^32, text, or -2^31 − 1, each outside a signed 32-bit integer. Roles of 2 and -1 are kept.
  testing::raw_exec(db.handle(),
                    "INSERT INTO orbiq_trusted_nodes VALUES ('t1', 'k1', NULL), ('t2', X'00', 'l'), ('t3', 'k3', 'L3');"
                    "INSERT INTO orbiq_known_nodes VALUES ('n1', 'a1', 'k1', NULL, 2), ('n2', 'a2', 'k2', 'x', 4294967296),"
                    " ('n3', 'a3', 'k3', 'L3', -1), ('n4', 'a4', 'k4', 'x', 'text'), ('n5', 'a5', 'k5', 'x', -2147483649)");
  // The load drops only those rows and keeps the rest in stored order.
  auto c = ok(db.load_config());
  EXPECT_EQ(c.orbiq_trusted_nodes, (std::vector<OrbiqTrustedNode>{{"t1", "k1", std::nullopt}, {"t3", "k3", "L3"}}));
  EXPECT_EQ(c.orbiq_known_nodes,
            (std::vector<OrbiqKnownNode>{{"n1", "a1", "k1", std::nullopt, 2}, {"n3", "a3", "k3", "L3", -1}}));
}

// Every row of a query of "typeof(x) || ':' || hex(x)" columns, its columns joined by spaces.
std::vector<std::string> stored_rows(Database& db, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : raw_rows(db.handle(), sql)) {
    std::string line;
    // The separator goes only between columns, so a one-column row has no leading space.
    for (const auto& column : row) line += (line.empty() ? "" : " ") + column;
    out.push_back(line);
  }
  return out;
}

// Rows the load leaves out are never the program's to drop: a save keeps each as stored, in its
// place among the nodes written, unless a node written has its id (which replaces it as its
// upsert does).
TEST_F(ConfigStore, PeerNodeRowsOfTheWrongTypesStayAsStoredThroughASave) {
  testing::raw_exec(db.handle(),
                    "INSERT INTO orbiq_trusted_nodes VALUES ('t1', 'k1', NULL), ('t2', X'00', 'l'), ('t3', 'k3', 'L3');"
                    "INSERT INTO orbiq_known_nodes VALUES ('n1', 'a1', 'k1', NULL, 2), ('n2', 'a2', 'k2', 'x', 4294967296),"
                    " ('n3', 'a3', 'k3', 'L3', -1), (X'6E34', 'a4', 'k4', NULL, 2)");
  // The record holds only the rows the load accepted. The save adds t4, and a new n2 whose id
  // matches a stored row that the load left out.
  MultiviewerConfig c = ok(db.load_config());
  c.web_api_port = 1234;
  c.orbiq_trusted_nodes.push_back({"t4", "k4", std::nullopt});
  c.orbiq_known_nodes.push_back({"n2", "a2b", "k2b", std::nullopt, 3});
  ASSERT_TRUE(db.save_config(c));
  // The blob-keyed trusted row stays second, between the rows written, and the new node is
  // appended after them.
  EXPECT_EQ(stored_rows(db, "SELECT typeof(node_id) || ':' || hex(node_id), typeof(public_key) || ':' || hex(public_key),"
                            " typeof(label) || ':' || hex(label) FROM orbiq_trusted_nodes"),
            (std::vector<std::string>{"text:7431 text:6B31 null:", "text:7432 blob:00 text:6C",
                                      "text:7433 text:6B33 text:4C33", "text:7434 text:6B34 null:"}));
  // The known row with a blob id keeps its place, and the stored n2 row is replaced by the saved
  // node, which now comes last with role 3.
  EXPECT_EQ(stored_rows(db, "SELECT typeof(node_id) || ':' || hex(node_id), typeof(role) || ':' || role"
                            " FROM orbiq_known_nodes"),
            (std::vector<std::string>{"text:6E31 integer:2", "text:6E33 integer:-1", "blob:6E34 integer:2",
                                      "text:6E32 integer:3"}));
  // The next load sees the replacement n2 and still leaves out the blob-id row.
  EXPECT_EQ(ok(db.load_config()).orbiq_known_nodes,
            (std::vector<OrbiqKnownNode>{{"n1", "a1", "k1", std::nullopt, 2}, {"n3", "a3", "k3", "L3", -1},
                                         {"n2", "a2b", "k2b", std::nullopt, 3}}));
}

// A settings value that is not UTF-8 text reads as none; a save of that none leaves it stored.
TEST_F(ConfigStore, AStoredValueThatDoesNotReadIsNotRemovedBySavingItsNone) {
  // One value is stored as a blob and one as text that is not UTF-8; both read as none, while the
  // slate path reads normally.
  testing::raw_exec(db.handle(), "INSERT INTO settings VALUES ('audio_output_device', X'5370'),"
                                 " ('last_active_launchpad', CAST(X'4CFF' AS TEXT)), ('offline_slate_path', 'slate.png')");
  MultiviewerConfig c = ok(db.load_config());
  EXPECT_EQ(c.audio_output_device, std::nullopt);
  EXPECT_EQ(c.last_active_launchpad, std::nullopt);
  // Only the slate path is cleared on purpose. Its row goes, while the two unreadable rows stay
  // with their type and bytes.
  c.offline_slate_path.reset();
  ASSERT_TRUE(db.save_config(c));
  EXPECT_EQ(stored_rows(db, "SELECT key, typeof(value) || ':' || hex(value) FROM settings WHERE key IN"
                            " ('audio_output_device', 'last_active_launchpad', 'offline_slate_path') ORDER BY key"),
            (std::vector<std::string>{"audio_output_device blob:5370", "last_active_launchpad text:4CFF"}));
}

TEST_F(ConfigStore, SavingTheDefaultRecordWritesEveryKeyInItsEncoding) {
  EXPECT_TRUE(db.save_config(MultiviewerConfig{}));
  const std::pair<const char*, const char*> expected[] = {
      {"layout", "2x2"},
      {"quadrant_sources", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]"},
      {"source_captions", "{}"},
      {"launchpad_count", "6"},
      {"viewer_info_mode", "FullDetails"},
      {"bandwidth_mode", "null"},
      {"dark_mode", "true"},
      {"fullscreen_on_startup", "false"},
      {"output_fps", "30"},
      {"output_name", "Quarn | Ovrex Multiviewer"},
      {"orbiq_display_name", "studio-host"},
      {"web_api_port", "1928"},
      {"output_type", "\"Ndi\""},
      {"output_targets",
       R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Full","decklink_link":"Single","decklink_mode_id":0})"},
      {"viewer_display_mode", "\"Overlay\""},
      {"iso_output_dir", "/var/lib/ovrex/recordings"},
      {"iso_show_id", ""},
      {"iso_max_file_size_gb", "4"},
      {"iso_min_free_space_gb", "50"},
      {"iso_record_audio", "true"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(stored(key), value) << key;
  for (const char* absent : {"last_active_launchpad", "audio_output_device", "audio_output_source",
                             "audio_monitor_source", "offline_slate_path", "orbiq_keypair"}) {
    EXPECT_EQ(stored(absent), std::nullopt) << absent;
  }
  // There are 37 rows in all: the 20 checked here plus others not listed. Adding the six absent
  // keys gives the 43 keys written when every optional field is set.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM settings"), (Rows{{"37"}}));
}

TEST_F(ConfigStore, TheKeyListNamesEachStoredKeyOnce) {
  // Every optional field is given a value, so that every key gets written.
  MultiviewerConfig c;
  c.last_active_launchpad = "Show";
  c.audio_output_device = "Speakers";
  c.audio_output_source = "CAM 1";
  c.audio_monitor_source = "CAM 2";
  c.offline_slate_path = "/slate.png";
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", ""};
  EXPECT_TRUE(db.save_config(c));
  // The set starts with orbiq_keypair, which config_setting_keys must not also list. A failed
  // insert therefore reveals a key listed twice.
  std::set<std::string> listed{"orbiq_keypair"};
  for (const SettingKey& setting : config_setting_keys()) {
    EXPECT_TRUE(listed.insert(std::string(setting.key)).second) << setting.key;
  }
  std::set<std::string> written;
  for (const auto& row : raw_rows(db.handle(), "SELECT key FROM settings")) written.insert(row[0]);
  // The keys actually written must be exactly the listed ones, with none extra and none missing.
  EXPECT_EQ(written, listed);
  EXPECT_EQ(listed.size(), 43u) << "47 fields, of which four live in tables of their own";
}

TEST_F(ConfigStore, ARecordSurvivesASaveAndALoad) {
  MultiviewerConfig c;
  // Quotes, backslashes and a non-ASCII caption check that each encoding escapes its text and
  // reads it back exactly.
  c.layout = MultiviewLayout::custom("Studio \"A\"");
  c.quadrant_sources = {"CAM 1", std::nullopt, "CAM\\3"};
  c.source_captions = {{"CAM 1", "Host"}, {"CAM\\3", "é"}};
  c.last_active_launchpad = "Show";
  c.launchpad_order = {"Show", "Rehearsal"};
  c.launchpad_count = 9;
  c.viewer_info_mode = ViewerInfoMode::NameOnly;
  c.bandwidth_mode = NdiBandwidth::Lowest;
  c.dark_mode = false;
  c.output_fps = 60;
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", "sec"};
  c.orbiq_trusted_nodes = {{"t", "k", "label"}};
  c.orbiq_known_nodes = {{"n", "10.0.0.2", "k", std::nullopt, -7}};
  c.audio_output_device = "Speakers";
  c.web_api_enabled = true;
  c.web_api_port = 8080;
  c.output_type = OutputType::decklink(1);
  c.output_targets = OutputTargets{false, true, 1, VideoLevels::Video, SdiLinkConfig::Quad, 42};
  c.viewer_display_mode = ViewerDisplayMode::Framed;
  c.offline_slate_path = "/slate.png";
  c.iso_show_id = "EP1";
  c.iso_record_audio = false;
  ASSERT_TRUE(db.save_config(c));
  // save_config leaves the launchpad order table alone, as the next test shows, so the order needs
  // its own save for the record to compare equal.
  ASSERT_TRUE(db.save_launchpad_order(c.launchpad_order)) << "the order is stored by its own operation";
  EXPECT_EQ(ok(db.load_config()), c);
}

TEST_F(ConfigStore, ASaveLeavesTheStoredLaunchpadOrderAsItIs) {
  // A record read before the order changed, saved after it: the newer stored order stays.
  ASSERT_TRUE(db.save_launchpad_order({"A", "B"}));
  MultiviewerConfig held = ok(db.load_config());
  ASSERT_TRUE(db.save_launchpad_order({"B", "A", "C"}));
  held.dark_mode = false;
  ASSERT_TRUE(db.save_config(held));
  // The order from the later save_launchpad_order survives, while the other change in the older
  // record is still saved.
  EXPECT_EQ(ok(db.load_launchpad_order()), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_FALSE(ok(db.load_config()).dark_mode);
  // Neither an empty order in the record nor a different one reaches the table.
  for (const std::vector<std::string>& in_record : {std::vector<std::string>{}, std::vector<std::string>{"X"}}) {
    held.launchpad_order = in_record;
    ASSERT_TRUE(db.save_config(held));
    EXPECT_EQ(ok(db.load_launchpad_order()), (std::vector<std::string>{"B", "A", "C"}));
  }
}

TEST_F(ConfigStore, NoneDeletesItsKeyButAMissingKeyPairLeavesTheStoredOne) {
  MultiviewerConfig c;
  c.audio_output_device = "Speakers";
  c.last_active_launchpad = "Show";
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", ""};
  EXPECT_TRUE(db.save_config(c));
  EXPECT_EQ(stored("audio_output_device"), "Speakers");
  // Clearing these optionals removes their rows, but clearing the key pair leaves its stored row,
  // so the next load still finds the pair.
  c.audio_output_device.reset();
  c.last_active_launchpad.reset();
  c.orbiq_keypair.reset();
  EXPECT_TRUE(db.save_config(c));
  EXPECT_EQ(stored("audio_output_device"), std::nullopt);
  EXPECT_EQ(stored("last_active_launchpad"), std::nullopt);
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"pub", ""}));
}

TEST_F(ConfigStore, NodesWithBlankIdsAreNotWrittenAndOlderRowsGo) {
  testing::raw_exec(db.handle(),
                    "INSERT INTO orbiq_trusted_nodes VALUES ('old', 'k', NULL);"
                    "INSERT INTO orbiq_known_nodes VALUES ('old', 'a', 'k', NULL, 2)");
  MultiviewerConfig c;
  // Empty ids and ids of only blanks (spaces or a tab) are not written. The 'old' rows, which the
  // record does not hold, are removed.
  c.orbiq_trusted_nodes = {{"", "k1", std::nullopt}, {"  ", "k2", std::nullopt}, {"keep", "k3", std::nullopt}};
  c.orbiq_known_nodes = {{"\t", "a", "k", std::nullopt, 1}};
  EXPECT_TRUE(db.save_config(c));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM orbiq_trusted_nodes"), (Rows{{"keep", "k3", "NULL"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM orbiq_known_nodes"), (Rows{{"0"}}));
}

TEST_F(ConfigStore, AFailedSaveKeepsTheConfigurationSavedBefore) {
  MultiviewerConfig first;
  first.web_api_port = 1111;
  EXPECT_TRUE(db.save_config(first));
  // The first save created the row, so the second save updates it, and the trigger aborts that
  // update; every value of that save is then undone, web_api_port included.
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = 'iso_record_audio' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  MultiviewerConfig second;
  second.web_api_port = 2222;
  auto st = db.save_config(second);
  ASSERT_FALSE(st);
  // The error nests the failing key's message inside the save's own prefix.
  EXPECT_EQ(st.error(), "Failed to save configuration: Failed to save setting iso_record_audio: refused");
  EXPECT_EQ(stored("web_api_port"), "1111");
}

TEST_F(ConfigStore, TheSecretKeyIsKeptInAPrivateFileAndNotInTheDatabase) {
  MultiviewerConfig c;
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", "top-secret"};
  EXPECT_TRUE(db.save_config(c));
  // The stored pair keeps the public key with an empty secret. The secret goes only to the file,
  // which has owner-only permissions 0600.
  EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":""})");
  EXPECT_EQ(test::read_text(db.secret_key_path()), "top-secret");
  EXPECT_EQ(test::file_mode(db.secret_key_path()), 0600u);
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"pub", "top-secret"}));

  c.orbiq_keypair = OrbiqKeypairConfig{"pub2", ""};
  EXPECT_TRUE(db.save_config(c));
  EXPECT_FALSE(std::filesystem::exists(db.secret_key_path())) << "an empty secret leaves no file behind";
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"pub2", ""}));
}

TEST_F(ConfigStore, ASecretFoundInTheDatabaseIsMovedIntoTheFile) {
  // A secret found in the settings row is moved on load: the row is rewritten with an empty
  // secret, and the file holds the secret.
  EXPECT_TRUE(db.set_setting("orbiq_keypair", R"({"public_key":"pub","secret_key":"older"})"));
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"pub", "older"}));
  EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":""})");
  EXPECT_EQ(test::read_text(db.secret_key_path()), "older");
}

TEST_F(ConfigStore, WhenTheKeyFileCannotBeWrittenTheSecretStaysInTheDatabase) {
  std::filesystem::create_directories(db.secret_key_path());  // a folder in the way
  MultiviewerConfig c;
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", "sec"};
  // The save still succeeds and keeps the secret in the settings row, since the file could not
  // take it.
  EXPECT_TRUE(db.save_config(c));
  EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":"sec"})");
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"pub", "sec"}));
}

TEST_F(ConfigStore, JsonSettingsAboveTheParsedTextCapReadAsTheirDefault) {
  // Each JSON text is padded with spaces to exactly kParsedTextMaxBytes before its closing
  // character is added. Its length is then the cap plus one, so it reads as its default.
  std::string sources = R"(["Cam")";
  sources.resize(kParsedTextMaxBytes, ' ');
  sources += "]";
  std::string captions = R"({"Cam":"One")";
  captions.resize(kParsedTextMaxBytes, ' ');
  captions += "}";
  EXPECT_TRUE(db.set_setting("quadrant_sources", sources));
  EXPECT_TRUE(db.set_setting("source_captions", captions));
  MultiviewerConfig c = ok(db.load_config());
  EXPECT_EQ(c.quadrant_sources, Sources(16));
  EXPECT_TRUE(c.source_captions.empty());
  sources.erase(sources.size() - 2, 1);  // at the cap it is read
  EXPECT_TRUE(db.set_setting("quadrant_sources", sources));
  EXPECT_EQ(ok(db.load_config()).quadrant_sources, (Sources{"Cam"}));
}

// A key file read that fails, whatever the file holds.
ScopedSecretKeyReader failing_key_reads() {
  // Every key file read fails while the returned guard is alive.
  return ScopedSecretKeyReader([](const std::filesystem::path& file) -> Result<std::optional<std::string>> {
    return make_error("Failed to read " + file.string() + ": Input/output error");
  });
}

TEST_F(ConfigStore, AKeyFileThatCannotBeReadLeavesTheSecretUnknownAndTheFileUntouched) {
  MultiviewerConfig c;
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", "top-secret"};
  EXPECT_TRUE(db.save_config(c));
  {
    auto failing = failing_key_reads();
    // The public key is known, but the secret is left empty and marked unknown.
    MultiviewerConfig loaded = ok(MultiviewerConfig::load(db));
    ASSERT_TRUE(loaded.orbiq_keypair);
    EXPECT_EQ(loaded.orbiq_keypair->public_key, "pub");
    EXPECT_EQ(loaded.orbiq_keypair->secret_key, "");
    EXPECT_TRUE(loaded.orbiq_keypair->secret_unknown);
    EXPECT_TRUE(db.save_config(loaded));  // a later preference change saves the record again
    // The stored pair still has an empty secret, and the unknown secret does not lead the save to
    // remove or rewrite the key file.
    EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":""})");
  }
  EXPECT_EQ(test::read_text(db.secret_key_path()), "top-secret") << "neither removed nor overwritten";
  EXPECT_EQ(ok(MultiviewerConfig::load(db)).orbiq_keypair, (OrbiqKeypairConfig{"pub", "top-secret"}))
      << "the next successful read finds the secret again";
}

TEST_F(ConfigStore, AnUnknownSecretIsClearedOnlyOnPurpose) {
  MultiviewerConfig c;
  c.orbiq_keypair = OrbiqKeypairConfig{"pub", "top-secret"};
  EXPECT_TRUE(db.save_config(c));
  auto failing = failing_key_reads();
  MultiviewerConfig loaded = ok(db.load_config());
  ASSERT_TRUE(loaded.orbiq_keypair && loaded.orbiq_keypair->secret_unknown);
  loaded.orbiq_keypair = OrbiqKeypairConfig{"pub2", ""};  // the user clears the pair
  EXPECT_TRUE(db.save_config(loaded));
  // A fresh pair with an empty secret removes the key file, even though the old secret could not
  // be read.
  EXPECT_FALSE(std::filesystem::exists(db.secret_key_path()));
}

TEST_F(ConfigStore, StartUpWithAnUnreadableKeyFileGoesOnAndLeavesItAlone) {
  // For each kind of special file made at the key path, load must carry on, mark the secret
  // unknown and leave the file as it was.
  for (auto kind : test::all_special_files()) {
    SCOPED_TRACE(test::special_file_name(kind));
    // Clears whatever the previous kind left at the path.
    std::filesystem::remove_all(db.secret_key_path());
    EXPECT_TRUE(db.set_setting("orbiq_keypair", R"({"public_key":"pub","secret_key":""})"));
    test::make_special_file(db.secret_key_path(), kind, kKeyFileMaxBytes);
    MultiviewerConfig loaded = ok(MultiviewerConfig::load(db));  // reads, then saves the record back
    ASSERT_TRUE(loaded.orbiq_keypair);
    EXPECT_TRUE(loaded.orbiq_keypair->secret_unknown);
    EXPECT_TRUE(test::special_file_intact(db.secret_key_path(), kind, kKeyFileMaxBytes));
    EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":""})");
  }
}

TEST_F(ConfigStore, ASecretInTheDatabaseStaysThereWhileTheKeyFileCannotBeRead) {
  EXPECT_TRUE(db.set_setting("orbiq_keypair", R"({"public_key":"pub","secret_key":"older"})"));
  // A directory at the key path makes the read fail, so the secret stays in the settings row and
  // is used from there.
  std::filesystem::create_directories(db.secret_key_path());
  EXPECT_EQ(ok(MultiviewerConfig::load(db)).orbiq_keypair, (OrbiqKeypairConfig{"pub", "older"}));
  EXPECT_EQ(stored("orbiq_keypair"), R"({"public_key":"pub","secret_key":"older"})");
  EXPECT_TRUE(std::filesystem::is_directory(db.secret_key_path()));
}

}  // namespace
}  // namespace ovrex::config
