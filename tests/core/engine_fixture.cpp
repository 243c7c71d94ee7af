/*
 * Builds the surroundings of the engine tests. SetUp points the loopback runtime at a rendezvous
 * directory inside the test's temporary directory, and installs the fake host, the NDI
 * configuration path and an audio device; make_app then assembles an engine from them. TestSender
 * publishes names on that runtime and can stream frames from its own thread. ExclusiveLock and
 * WriteLock each open a second SQLite connection on the engine's file and hold a lock for as long
 * as they live. GatedFinderMaker holds the engine's finder creation on a condition variable, and
 * settle_finder drives the engine's intake of finished finder work.
 */
#include "engine_fixture.h"

#include <sqlite3.h>

#include <filesystem>

#include "config/multiviewer_config.h"
#include "support/temp_dir.h"

namespace ovrex::core::test {

std::string published_name(const std::string& name) { return tc::host_label() + " (" + name + ")"; }

// Video and audio clocking are off, so the 10 ms sleep below sets the pace; on a failed create or
// with Sends::Nothing no thread starts, and the destructor's joinable check skips the join.
TestSender::TestSender(const std::string& name, std::optional<Audio> audio, Sends sends) : name_(name) {
  NDIlib_initialize();
  NDIlib_send_create_t settings{name.c_str(), nullptr, false, false};
  sender_ = NDIlib_send_create(&settings);
  if (!sender_ || sends == Sends::Nothing) return;
  thread_ = std::thread([this, audio] {
    // 16 × 8 RGBA pixels take 512 bytes, all set to 0x80.
    std::vector<uint8_t> pixels(16 * 8 * 4, 0x80);
    NDIlib_video_frame_v2_t frame{};
    frame.xres = 16;
    frame.yres = 8;
    frame.fourcc = NDIlib_FourCC_video_type_RGBA;
    frame.frame_rate_N = 100;
    frame.frame_rate_D = 1;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.data = pixels.data();
    std::vector<float> planar;
    NDIlib_audio_frame_v2_t block{};
    if (audio) {
      // One block covers 10 ms: at 48000 Hz that is 480 samples per channel, so two channels need
      // 960 floats.
      const int samples = audio->sample_rate / 100;
      planar.resize(static_cast<size_t>(samples) * audio->channels);
      for (int c = 0; c < audio->channels; ++c) {
        // The layout is planar, one channel after another; with value 0.25, channel 0 holds 0.25
        // and channel 1 holds 0.5.
        for (int s = 0; s < samples; ++s) planar[static_cast<size_t>(c) * samples + s] = audio->value * (c + 1);
      }
      block.sample_rate = audio->sample_rate;
      block.no_channels = audio->channels;
      block.no_samples = samples;
      block.timecode = NDIlib_send_timecode_synthesize;
      block.data = planar.data();
    }
    // stop_ is atomic because the destructor sets it from the owning thread while this loop reads
    // it.
    while (!stop_) {
      NDIlib_send_send_video_v2(sender_, &frame);
      if (audio) NDIlib_send_send_audio_v2(sender_, &block);
      std::this_thread::sleep_for(10ms);
    }
  });
}

void TestSender::announce(const std::string& text) {
  // The library's frame field is a non-const char pointer, hence the cast.
  NDIlib_metadata_frame_t frame{0, NDIlib_send_timecode_synthesize, const_cast<char*>(text.c_str())};
  if (sender_) NDIlib_send_add_connection_metadata(sender_, &frame);
}

TestSender::~TestSender() {
  // Stopping and joining come before the destroy, so the thread never sends on a destroyed
  // instance.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (sender_) NDIlib_send_destroy(sender_);
}

ExclusiveLock::ExclusiveLock(MultiviewerApp& app) : app_(app) {
  {
    auto mode = app.database.prepare("PRAGMA journal_mode=DELETE");
    const bool switched = mode && mode->step() == config::Statement::Step::Row && mode->text(0) == "delete";
    EXPECT_TRUE(switched) << "another connection still has the file open";
  }
  // A zero busy timeout makes the engine's calls fail at once instead of waiting for the lock.
  sqlite3_busy_timeout(app.database.handle(), 0);
  EXPECT_EQ(sqlite3_open_v2(app.database.path().c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  // BEGIN EXCLUSIVE takes the exclusive lock immediately rather than at the first write.
  EXPECT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE", nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
}

ExclusiveLock::~ExclusiveLock() {
  // Rolling back releases the lock before the connection closes; then the engine's usual busy
  // timeout is restored.
  sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other_);
  sqlite3_busy_timeout(app_.database.handle(), config::kBusyTimeoutMs);
}

WriteLock::WriteLock(MultiviewerApp& app) : app_(app) {
  sqlite3_busy_timeout(app.database.handle(), 0);
  EXPECT_EQ(sqlite3_open_v2(app.database.path().c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  // BEGIN IMMEDIATE takes the write lock at once without waiting for a first write.
  EXPECT_EQ(sqlite3_exec(other_, "BEGIN IMMEDIATE", nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
}

WriteLock::~WriteLock() {
  sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other_);
  sqlite3_busy_timeout(app_.database.handle(), config::kBusyTimeoutMs);
}

void EngineTest::SetUp() {
  ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
  // Clears the runtime's test counters, such as call_count and live_instances, here and again in
  // TearDown.
  tc::reset();
  std::filesystem::create_directories(tmp / "data");
  fake = ovrex::test::FakeHost::program_profile(tmp.path());
  seams.emplace(fake.seams());
  system_file.emplace(tmp / "etc/ndi-config.v1.json");
  backend->add_device(output_device("Fake Out", 48000));
  backend->set_default_output("Fake Out");
}

void EngineTest::TearDown() {
  // The scoped configuration path and host seams are released in reverse order of SetUp.
  system_file.reset();
  seams.reset();
  tc::reset();
}

std::unique_ptr<MultiviewerApp> EngineTest::make_app(bool low_bandwidth) {
  EngineEnvironment env;
  env.clock = &clock;
  env.audio_backend = backend;
  env.database_file = tmp / "data/quarn-ovrex.db";
  env.start_web_side = start_web_side;
  env.make_finder = make_finder;
  // The second argument is false for every engine built here.
  return MultiviewerApp::create(low_bandwidth, false, env);
}

void EngineTest::seed_launchpads(const std::vector<std::string>& names, const std::string& output_name) {
  auto database = db();
  config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
  // Every stored launchpad is deleted first, so exactly `names` remain afterwards.
  for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
  for (const auto& name : names) EXPECT_TRUE(database.save_launchpad(name, "2x2", {}));
  // With no names, the last active launchpad is stored as an empty string.
  cfg.last_active_launchpad = names.empty() ? std::string() : names.front();
  if (!output_name.empty()) cfg.output_name = output_name;
  EXPECT_TRUE(database.save_config(cfg));
}

std::unique_ptr<MultiviewerApp> EngineTest::make_app_with_launchpads(const std::vector<std::string>& names) {
  seed_launchpads(names);
  auto app = make_app();
  app->launchpad_overview_open = false;
  return app;
}

config::Database EngineTest::db() {
  auto opened = config::Database::open_at(tmp / "data/quarn-ovrex.db");
  if (!opened) ADD_FAILURE() << opened.error();
  return std::move(opened).value();
}

void EngineTest::discover(MultiviewerApp& app) {
  // Stepping 2 s first means the periodic refresh, which reads at most every 2 s, reads on every
  // call.
  clock.advance(2s);
  app.auto_refresh_sources();
}

std::optional<ndi::NdiFinder> GatedFinderMaker::make() {
  {
    std::unique_lock lock(mutex_);
    // begun_ rises before the wait, so a test sees a make reach the gate while it is held; the
    // predicate also covers an open that came before the wait.
    ++begun_;
    changed_.wait(lock, [&] { return open_; });
  }
  // The real finder is made outside the lock, so open and begun never wait on it.
  return ndi::NdiFinder::create();
}

void GatedFinderMaker::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

int GatedFinderMaker::begun() const {
  std::lock_guard lock(mutex_);
  return begun_;
}

void EngineTest::settle_finder(MultiviewerApp& app) {
  EXPECT_TRUE(eventually([&] {
    // Each try takes in finished work as the main loop would, until nothing is pending or
    // eventually gives up.
    app.adopt_finder_work();
    return !app.finder_work_pending();
  })) << "the finder work did not finish";
}

std::optional<std::size_t> EngineTest::slot_of(MultiviewerApp& app, const std::string& name) {
  // Slots hold published names, so the bare name is expanded first.
  return source_slot_index_by_name(app.source_slots, published_name(name));
}

std::size_t EngineTest::receivers(MultiviewerApp& app) { return app.media_engine.sources().lock()->size(); }

void EngineTest::configure_discovery_server() {
  std::filesystem::create_directories(tmp / "ndi");
  ovrex::test::write_text(tmp / "ndi/ndi-config.v1.json",
                          R"({"ndi":{"networks":{"discovery":"127.0.0.1:5959"}}})");
}

}  // namespace ovrex::core::test
