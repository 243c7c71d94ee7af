// Shared pieces of the engine tests: a private loopback rendezvous directory, a temporary
// profile and database file, a hand-stepped clock, the scripted audio device facility, and
// in-process NDI senders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/fake_audio_backend.h"
#include "common/clock.h"
#include "common/host.h"
#include "config/custom_layout.h"
#include "config/database.h"
#include "core/multiviewer_app.h"
#include "ndi/finder.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::core::test {

using namespace std::chrono_literals;
namespace tc = ndi_loopback::test;
using ovrex::test::eventually;

// A layout box at (x, y) of size (w, h) showing viewer `number`.
inline config::ViewerBox box(float x, float y, float w, float h, std::uint64_t number) {
  return config::ViewerBox::source(x, y, w, h, number);
}

// A scripted output device with a stereo float configuration at `rate`.
inline audio::FakeDeviceSpec output_device(const std::string& name, std::uint32_t rate) {
  audio::FakeDeviceSpec spec;
  spec.name = name;
  spec.output = audio::DeviceConfig{2, rate, audio::SampleFormat::F32};
  return spec;
}

// "HOST (name)" as the runtime publishes `name` on this machine.
std::string published_name(const std::string& name);

// Publishes `name` and sends small frames (and, when asked, audio) about every 10 ms from its own
// thread until it goes; or, made with Sends::Nothing, only publishes the name, so that what a
// receiver shows does not depend on whether a frame came before a step of the test.
class TestSender {
 public:
  struct Audio {
    int channels = 2;
    int sample_rate = 48000;
    float value = 0.25f;  // every sample of channel c is value × (c + 1)
  };
  enum class Sends { Frames, Nothing };
  explicit TestSender(const std::string& name, std::optional<Audio> audio = std::nullopt, Sends sends = Sends::Frames);
  ~TestSender();
  TestSender(const TestSender&) = delete;
  TestSender& operator=(const TestSender&) = delete;

  bool ok() const { return sender_ != nullptr; }
  std::string full_name() const { return published_name(name_); }
  // Sends `text` to the receivers connected now and, as the first metadata of their connection,
  // to those that connect later (a source announcing its tally does so).
  void announce(const std::string& text);

 private:
  std::string name_;
  NDIlib_send_instance_t sender_ = nullptr;
  std::atomic<bool> stop_{false};  // set by the owner, read by the sending thread
  std::thread thread_;             // owned here, joined by the destructor
};

// Another connection's exclusive lock on the engine's database file, held while this lives:
// every read on the engine's own connection fails at once (its busy timeout is zero meanwhile).
// In write-ahead-log mode readers never wait for a writer, so the file is switched to the
// rollback journal first, where an exclusive lock keeps every reader out.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(MultiviewerApp& app);
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  MultiviewerApp& app_;
  sqlite3* other_ = nullptr;
};

// Another connection's write transaction on the engine's database file, held while this lives:
// every write on the engine's own connection fails at once with "database is locked" (its busy
// timeout is zero meanwhile), while its reads go on (in write-ahead-log mode readers pass a
// writer). What the engine stores meanwhile is lost, as on a full disk.
class WriteLock {
 public:
  explicit WriteLock(MultiviewerApp& app);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  MultiviewerApp& app_;
  sqlite3* other_ = nullptr;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine on this test's profile and database, with the clock and audio facility below.
  std::unique_ptr<MultiviewerApp> make_app(bool low_bandwidth = true);
  // Leaves exactly the launchpads `names` (2x2, no sources) in the database, the first one the
  // last active; a non-empty `output_name` is stored as the program output's name.
  void seed_launchpads(const std::vector<std::string>& names, const std::string& output_name = {});
  // The engine on a database holding exactly the launchpads `names` (2x2, no sources), the first
  // one the last active, with the launchpad overview closed.
  std::unique_ptr<MultiviewerApp> make_app_with_launchpads(const std::vector<std::string>& names);
  // Opens the test's database (for seeding before make_app and checking afterwards).
  config::Database db();
  // A periodic refresh 2 s later on the stepped clock.
  void discover(MultiviewerApp& app);
  // Waits until the finder work running for `app` has finished and takes it in, as the main loop
  // does each frame.
  static void settle_finder(MultiviewerApp& app);
  // The slot index of the source published as `name`.
  std::optional<std::size_t> slot_of(MultiviewerApp& app, const std::string& name);
  // Receivers the media engine holds now.
  static std::size_t receivers(MultiviewerApp& app);
  // Writes the NDI configuration file with a discovery server.
  void configure_discovery_server();

  ovrex::test::TempDir tmp;
  ovrex::test::FakeHost fake;
  std::optional<ScopedHostSeams> seams;
  std::optional<ndi::ScopedNdiSystemConfigPath> system_file;
  // Short finder waits: the loopback finder lists its directory at once, so the program's
  // waits would only make every engine start slow.
  ndi::ScopedFinderWaits finder_waits{ndi::FinderWaits{40, 20, 20, 10}, ndi::FinderWaits{40, 20, 20, 10}};
  ManualClock clock;
  std::shared_ptr<audio::FakeAudioBackend> backend = std::make_shared<audio::FakeAudioBackend>();
  // Given to the engines make_app builds as their web side's start.
  std::function<void(MultiviewerApp&)> start_web_side;
  // Given to the engines make_app builds as their finder maker (null: the real one).
  std::function<std::optional<ndi::NdiFinder>()> make_finder;
};

// A finder maker whose priming holds until the test opens its gate; it then makes a real
// finder. Counts the makes begun. Shared between the test and the engine's finder thread.
class GatedFinderMaker {
 public:
  std::optional<ndi::NdiFinder> make();
  // Lets every make, held or later, go on.
  void open();
  int begun() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // under mutex_
  int begun_ = 0;      // under mutex_
};

// Opens the gate when it goes, so that an engine never waits for a held make at its end.
struct OpenOnExit {
  GatedFinderMaker& gate;
  ~OpenOnExit() { gate.open(); }
};

// An engine test whose engine `app` is made before each test and goes before the fixture's own
// clean-up.
class EngineAppTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    app = make_app();
  }
  void TearDown() override {
    app.reset();
    EngineTest::TearDown();
  }

  std::unique_ptr<MultiviewerApp> app;
};

}  // namespace ovrex::core::test
