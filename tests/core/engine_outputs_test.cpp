// The per-launchpad output switches, the output-only receivers and the launchpad output driver,
// on a temporary database and the loopback NDI runtime.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../output/output_fakes.h"
#include "config/multiviewer_config.h"
#include "decklink_standin_control.h"
#include "common/log.h"
#include "engine_fixture.h"
#include "core/status_snapshots.h"

namespace ovrex::core::test {
namespace {

using config::MultiviewerConfig;
using Sources = std::vector<std::optional<std::string>>;

// Fixture for the output tests, built on EngineTest's database, clock, engine factory and
// discovery helpers. It seeds the stored launchpads before the engine exists, finds a launchpad's
// bridge entry, reads the compositor's bridge slots and runs one driver pass at the fixture
// clock's current time.
class EngineOutputs : public EngineTest {
 protected:
  // The engine on a database holding exactly `pads` (the first one active).
  std::unique_ptr<MultiviewerApp> app_with(const std::vector<MultiviewerLaunchpad>& pads) {
    {
      // The inner block ends this database handle's lifetime before make_app opens the engine on
      // the same file.
      auto database = db();
      // The stored config is loaded first so that saving it back at the end changes only the last
      // active launchpad.
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      // Every stored launchpad is deleted first, so the database holds exactly `pads`. Each delete
      // and save is wrapped in EXPECT_TRUE, so a failed write shows up as a failure instead of a
      // quietly different setup.
      for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
      for (const auto& pad : pads) EXPECT_TRUE(database.save_launchpad(pad.name, pad.layout, pad.quadrant_sources));
      // With {pad("A"), pad("B")}, "A" is stored as last active, and the engine starts with A
      // active. An empty list stores an empty name.
      cfg.last_active_launchpad = pads.empty() ? std::string() : pads.front().name;
      EXPECT_TRUE(database.save_config(cfg));
    }
    auto app = make_app();
    // Tests start with the overview closed, because an open overview changes what a pass composes
    // and which pictures it holds. Tests that need it open it themselves.
    app->launchpad_overview_open = false;
    return app;
  }
  // Reads straight from the database, so assertions check what was persisted and not only the
  // engine's memory.
  std::optional<std::string> setting(const std::string& key) { return db().get_setting(key); }
  // Linear search by launchpad name. It returns null when the driver has no entry, which tests use
  // to assert that a bridge was removed.
  LaunchpadOutputBridge* entry(MultiviewerApp& app, const std::string& name) {
    for (auto& e : app.output_bridges) {
      if (e.launchpad_name == name) return &e;
    }
    return nullptr;
  }
  // The compositor's current bridge slots.
  std::vector<output::CompositorBridgeSlot> composed(MultiviewerApp& app) {
    // With no compositor running there are no slots, and an empty list is returned instead of
    // following a null pointer.
    if (!app.compositor) return {};
    // The slots are copied out while the input's lock is held, so the test inspects a snapshot the
    // running compositor cannot change underneath it.
    return app.compositor->input->lock()->bridges;
  }
  // Tests move `clock` forward between passes to cross retry and frame-rate sampling intervals.
  void pass(MultiviewerApp& app) { app.update_launchpad_output_bridges(clock.now()); }
  // The names keep slot order, so comparisons against a vector also check the order of
  // composition.
  static std::vector<std::string> names(const std::vector<output::CompositorBridgeSlot>& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) out.push_back(s.launchpad);
    return out;
  }
};

// Sources are listed in viewer order, and std::nullopt leaves that viewer empty. For example,
// {std::nullopt, name} puts the source in the second viewer.
MultiviewerLaunchpad pad(const std::string& name, const std::string& layout = "2x2", Sources sources = {}) {
  MultiviewerLaunchpad p;
  p.name = name;
  p.layout = layout;
  p.quadrant_sources = std::move(sources);
  return p;
}

// ---- Switches ----

TEST_F(EngineOutputs, EachSwitchIsStoredUnderItsKeyInItsTextForm) {
  auto app = app_with({pad("A"), pad("B")});
  ASSERT_TRUE(app->set_decklink_output_launchpad("A"));
  EXPECT_EQ(setting("decklink_output_launchpad"), "A");
  // The DeckLink output holds a single launchpad, so choosing B replaces A.
  ASSERT_TRUE(app->set_decklink_output_launchpad("B"));
  EXPECT_EQ(setting("decklink_output_launchpad"), "B") << "only one DeckLink launchpad";
  // Choosing the current DeckLink launchpad again switches it off. It is stored as an empty string
  // and held in memory as nullopt.
  ASSERT_TRUE(app->set_decklink_output_launchpad("B"));
  EXPECT_EQ(setting("decklink_output_launchpad"), "");
  EXPECT_EQ(app->decklink_output_launchpad, std::nullopt);

  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  // The NDI list is stored as a JSON array in name order, not toggle order. B was toggled first,
  // yet the name with embedded quotes comes first, with its quotes escaped.
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A \"x\""));
  EXPECT_EQ(setting("ndi_output_launchpads"), R"(["A \"x\"","B"])");
  // Toggling a launchpad that is already in the list removes it.
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  EXPECT_EQ(setting("ndi_output_launchpads"), R"(["A \"x\""])");
  EXPECT_TRUE(app->is_launchpad_ndi_enabled("A \"x\""));

  // The external source's device, first channel, channel count and delay (2, 4 and 40 here) map
  // one to one onto the JSON keys.
  ASSERT_TRUE(app->set_launchpad_audio_source("A", config::LaunchpadAudioSource{false, config::ExternalAudioSource{"Mic", 2, 4, 40}}));
  EXPECT_EQ(setting("launchpad_audio_sources"),
            R"({"A":{"embedded":false,"external":{"device_name":"Mic","channel_offset":2,"channel_count":4,"delay_ms":40}}})");
  // Embedded audio with no external source is the default. Setting it deletes the launchpad's
  // entry, so "{}" is stored, and reading it back still yields the default.
  ASSERT_TRUE(app->set_launchpad_audio_source("A", config::LaunchpadAudioSource{true, std::nullopt}));
  EXPECT_EQ(setting("launchpad_audio_sources"), "{}") << "the default removes the entry";
  EXPECT_EQ(app->launchpad_audio_source("A"), (config::LaunchpadAudioSource{true, std::nullopt}));

  // The third argument also places B on the dock meter strip, which is persisted as its own JSON
  // array.
  ASSERT_TRUE(app->set_launchpad_audio_source("B", config::LaunchpadAudioSource{true, std::nullopt}, true));
  EXPECT_EQ(setting("launchpad_dock_meter_strip"), R"(["B"])");
  EXPECT_EQ(app->launchpad_dock_meter_strip, (std::set<std::string>{"B"}));
}

TEST_F(EngineOutputs, DisablingTheActiveDeckLinkLaunchpadClearsBothAndShowsTheOverview) {
  auto app = app_with({pad("A"), pad("B")});
  ASSERT_EQ(app->active_launchpad, "A");
  ASSERT_TRUE(app->set_decklink_output_launchpad("A"));
  // A single disable clears the active launchpad and the DeckLink choice, opens the overview,
  // records A as disabled and drops A's bridge entry. None of this waits for a pass.
  ASSERT_TRUE(app->toggle_launchpad_disabled("A"));
  EXPECT_EQ(app->active_launchpad, std::nullopt);
  EXPECT_TRUE(app->launchpad_overview_open);
  EXPECT_EQ(setting("decklink_output_launchpad"), "");
  EXPECT_EQ(setting("disabled_launchpads"), R"(["A"])");
  EXPECT_EQ(entry(*app, "A"), nullptr);

  // Re-enabling only updates the disabled list. A's entry returns on the next pass, and A stays
  // inactive.
  ASSERT_TRUE(app->toggle_launchpad_disabled("A"));
  EXPECT_EQ(setting("disabled_launchpads"), "[]");
  EXPECT_EQ(app->active_launchpad, std::nullopt) << "enabling does not make it active";
  pass(*app);
  EXPECT_NE(entry(*app, "A"), nullptr) << "the driver makes its entry again";
}

TEST_F(EngineOutputs, DisablingASendingLaunchpadTakesItsOutputOffTheNetworkAtOnce) {
  auto app = app_with({pad("A")});
  // With launchpad outputs switched on, the NDI toggle leads to a live sender once the compositor
  // runs.
  app->config.output_launchpads_enabled = true;
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A"));
  pass(*app);
  // The sender comes up asynchronously after the pass, so the count is polled.
  ASSERT_TRUE(eventually([&] { return tc::live_instances(tc::Kind::Sender) == 1; })) << "the compositor starts it";
  EXPECT_TRUE(app->outputs_enabled);
  // A shared handle to the bridge is kept, so its flag can still be read after the engine drops
  // the entry.
  output::SharedOutputBridge bridge = entry(*app, "A")->bridge;

  // The sender count is checked at once with no pass in between: disabling takes the output down
  // synchronously.
  ASSERT_TRUE(app->toggle_launchpad_disabled("A"));
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
  EXPECT_FALSE(bridge->lock()->enabled);
  EXPECT_TRUE(app->output_bridges.empty());
}

// ---- Output-only receivers ----

TEST_F(EngineOutputs, ASourceOfTwoLaunchpadsHasOneOutputSourceSharingTheViewersReceiver) {
  TestSender alpha("Alpha");
  auto app = app_with({pad("A", "2x2", {alpha.full_name()}), pad("B", "2x2", {std::nullopt, alpha.full_name()})});
  discover(*app);
  // Viewer 2 is given Alpha first, so the viewer already owns the only receiver before any output
  // source exists.
  EXPECT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Alpha")));
  ASSERT_EQ(receivers(*app), 1u);
  // Opening the overview brings B in beside the active A, so both launchpads want Alpha. Even so,
  // exactly one output source results.
  app->launchpad_overview_open = true;
  pass(*app);
  ASSERT_EQ(app->output_sources.size(), 1u);
  EXPECT_EQ(app->output_sources[0].name, alpha.full_name());
  // The output source reuses the viewer's media key and shared source, so the receiver count stays
  // at one.
  EXPECT_EQ(app->output_sources[0].key, app->viewers[2].media_key);
  EXPECT_EQ(receivers(*app), 1u) << "attached under the viewer's key";
  EXPECT_EQ(app->output_sources[0].viewer.shared_source, app->viewers[2].shared_source);

  // Clearing output sources releases only their hold, and the viewer's receiver survives.
  app->clear_output_sources();
  EXPECT_EQ(receivers(*app), 1u) << "the viewer keeps its receiver";
}

TEST_F(EngineOutputs, AFailedAttachIsTriedAgainAtTheViewersPace) {
  TestSender alpha("Alpha");
  auto app = app_with({pad("A", "2x2", {alpha.full_name()})});
  discover(*app);
  // Receiver creation fails for this one pass only.
  tc::set_create_fails(tc::Kind::Receiver, true);
  pass(*app);
  tc::set_create_fails(tc::Kind::Receiver, false);
  EXPECT_TRUE(app->output_sources.empty());
  // The next attempt waits kOutputSourceRetry on the fixture clock. Advancing by exactly that
  // interval makes the following pass try again.
  clock.advance(kOutputSourceRetry);
  pass(*app);
  ASSERT_EQ(app->output_sources.size(), 1u);
  EXPECT_TRUE(app->output_sources[0].viewer.tap_a.has_value());
  // last_frame_at is only updated during a pass, so every poll runs one.
  EXPECT_TRUE(eventually([&] {
    pass(*app);
    return app->output_sources[0].viewer.last_frame_at.has_value();
  })) << "its frames arrive";
  // A launchpad that no longer shows the source releases it.
  ASSERT_TRUE(db().save_launchpad("A", "2x2", {}));
  pass(*app);
  EXPECT_TRUE(app->output_sources.empty());
  EXPECT_EQ(receivers(*app), 0u);
}

TEST_F(EngineOutputs, AnOutputSourceHoldsItsPictureOnlyWhileTheOverviewIsOpen) {
  // The sender is held in an optional so it can be destroyed partway through to stop frames.
  std::optional<TestSender> alpha;
  alpha.emplace("Alpha");
  auto app = app_with({pad("A", "2x2", {alpha->full_name()})});
  discover(*app);
  pass(*app);
  ASSERT_EQ(app->output_sources.size(), 1u);
  MultiviewerViewer& viewer = app->output_sources[0].viewer;
  ASSERT_TRUE(eventually([&] {
    pass(*app);
    return viewer.last_frame_at.has_value();
  }));
  // With the overview closed, no picture is held on the viewer. The compositor reads the
  // receiver's slot itself.
  EXPECT_EQ(viewer.display_frame, nullptr) << "the compositor reads the receiver's slot itself";

  // The overview's thumbnails need the picture: held from the next pass on.
  app->launchpad_overview_open = true;
  EXPECT_TRUE(eventually([&] {
    pass(*app);
    return viewer.display_frame != nullptr;
  }));
  // Closing the overview releases the held picture on the very next pass.
  app->launchpad_overview_open = false;
  pass(*app);
  EXPECT_EQ(viewer.display_frame, nullptr);

  // A source that stops sending keeps the time of its last frame, whether the picture is wanted
  // again or not.
  alpha.reset();
  // Waits until the frame counter stays unchanged across 300 ms, so no frame from the destroyed
  // sender is still arriving.
  ASSERT_TRUE(eventually([&] {
    const std::uint64_t counted = viewer.frame_counter->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return viewer.frame_counter->load() == counted;
  }));
  pass(*app);
  const Clock::time_point last = *viewer.last_frame_at;
  // After 3 s with no frames, reopening the overview and running two passes must leave the last
  // frame time where it was.
  clock.advance(std::chrono::seconds(3));
  app->launchpad_overview_open = true;
  pass(*app);
  pass(*app);
  EXPECT_EQ(viewer.last_frame_at, last) << "holding the picture again does not make it new";
}

// ---- The driver ----

TEST_F(EngineOutputs, BridgesGetTrimmedNamesAndOnlyTheAllowedTargets) {
  auto app = app_with({pad("A"), pad("B")});
  // Leading and trailing blanks, including a tab, are trimmed. The bridge is then named "Studio -
  // A", the output name and launchpad joined by " - ".
  app->config.output_name = "  Studio \t";
  app->config.output_launchpads_enabled = true;
  // With the NDI target off, A's bridge exists but stays disabled, since A is not the DeckLink
  // launchpad either.
  app->config.output_targets.ndi = false;
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A"));
  pass(*app);
  {
    auto bridge = entry(*app, "A")->bridge->lock();
    EXPECT_EQ(bridge->settings->name, "Studio - A");
    EXPECT_FALSE(bridge->enabled) << "NDI target off and not the DeckLink launchpad";
  }
  // outputs_enabled is false while A's bridge is disabled, and becomes true once the NDI target
  // turns it on.
  EXPECT_FALSE(app->outputs_enabled);
  EXPECT_EQ(names(composed(*app)), std::vector<std::string>{"A"}) << "it still counts as output-enabled";
  EXPECT_FALSE(composed(*app)[0].no_feed);

  app->config.output_targets.ndi = true;
  pass(*app);
  EXPECT_TRUE(entry(*app, "A")->bridge->lock()->enabled);
  EXPECT_FALSE(entry(*app, "B")->bridge->lock()->enabled);
  EXPECT_TRUE(app->outputs_enabled);
  // Snapshot records follow output_bridges order: A first and enabled, then B disabled.
  const auto records = output_bridge_snapshots(app->output_bridges);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].enabled);
  EXPECT_FALSE(records[1].enabled);
}

TEST_F(EngineOutputs, WithOutputsOffTheActiveLaunchpadIsStillComposedAndTheOverviewComposesAll) {
  // C and D name a layout that is not stored. Only C is toggled for NDI.
  auto app = app_with({pad("A"), pad("B"), pad("C", "No such layout"), pad("D", "No such layout")});
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("C"));
  // Launchpad outputs stay off, so every bridge is disabled. Composition still covers the active A
  // and the NDI-toggled B and C.
  pass(*app);
  for (const auto& e : app->output_bridges) EXPECT_FALSE(e.bridge->lock()->enabled) << e.launchpad_name;
  auto slots = composed(*app);
  EXPECT_EQ(names(slots), (std::vector<std::string>{"A", "B", "C"})) << "active and output-enabled";
  // No whole-canvas copy is made while the overview is closed.
  EXPECT_FALSE(slots[0].copy_preview);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[2].layout_key, app->first_builtin_layout_name()) << "a layout not stored: the first built-in";

  // With the overview open and the web API on, the composed set is still A, B and C. The open
  // overview sets copy_preview on the composed slots.
  app->launchpad_overview_open = true;
  app->config.web_api_enabled = true;
  pass(*app);
  slots = composed(*app);
  ASSERT_EQ(names(slots), (std::vector<std::string>{"A", "B", "C"})) << "not D: its card says its layout is missing";
  EXPECT_TRUE(slots[0].no_feed);
  EXPECT_FALSE(slots[1].no_feed);
  EXPECT_TRUE(slots[0].copy_preview && slots[1].copy_preview);
}

TEST_F(EngineOutputs, AProjectedViewerMakesTheActiveLaunchpadSoloButNotTheOutputs) {
  auto app = app_with({pad("A", "2x2", {std::string("X"), std::string("Y")}), pad("B", "3x3", {std::string("Z")})});
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  // projected_viewer is an index into the active launchpad's sources. 1 selects "Y", which the
  // solo slot shows as its only full-width box. viewer_sources keeps its length of 2, with Y first
  // and the rest empty.
  app->projected_viewer = 1;
  pass(*app);
  auto slots = composed(*app);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].layout_key, "2x2__solo");
  ASSERT_EQ(slots[0].boxes.size(), 1u);
  EXPECT_EQ(slots[0].boxes[0].viewer_number, 1u);
  EXPECT_EQ(slots[0].boxes[0].width, 1.0f);
  EXPECT_EQ(slots[0].viewer_sources, (Sources{std::string("Y"), std::nullopt}));
  // Without solo_mode_on_outputs, the output-only launchpad B keeps its own layout.
  EXPECT_EQ(slots[1].layout_key, "3x3");

  // Solo then applies to B as well. B has a single source, so index 1 is out of range and its one
  // source entry is empty.
  app->config.solo_mode_on_outputs = true;
  pass(*app);
  slots = composed(*app);
  EXPECT_EQ(slots[1].layout_key, "3x3__solo");
  EXPECT_EQ(slots[1].viewer_sources, Sources{std::nullopt}) << "viewer 2 is out of range";
}

TEST_F(EngineOutputs, TheStreamPreviewIsMadeOnTheCompositorOnlyWhileAStreamClientWatchesTheActiveLaunchpad) {
  auto app = app_with({pad("A"), pad("B")});
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  app->config.web_api_enabled = true;
  std::atomic<bool> watching{false};
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> sent_bytes{0};
  std::atomic<std::size_t> asked{0};
  // Records the size and count of every frame sent to stream clients, and reports success.
  app->preview_sender = [&](std::vector<std::uint8_t> frame) {
    sent_bytes = frame.size();
    ++sent;
    return true;
  };
  // Counts how often the driver asks, and answers with whatever the test has set.
  app->preview_wanted = [&] {
    ++asked;
    return watching.load();
  };
  app->preview_interval = 100ms;

  pass(*app);
  auto slots = composed(*app);
  ASSERT_EQ(names(slots), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(slots[0].stream_preview) << "nobody watches: the compositor has no preview to make";
  EXPECT_FALSE(slots[0].copy_preview) << "no whole-canvas copy for the stream";
  EXPECT_FALSE(entry(*app, "A")->stream_preview);
  // The driver asks once per pass, however many launchpads are composed.
  EXPECT_EQ(asked.load(), 1u) << "asked once per pass";

  watching = true;
  pass(*app);
  slots = composed(*app);
  // Only the active launchpad's slot gets a stream preview.
  ASSERT_TRUE(slots[0].stream_preview) << "the active launchpad";
  EXPECT_FALSE(slots[1].stream_preview) << "an output-only launchpad is not streamed";
  const output::SharedStreamPreview made = slots[0].stream_preview;
  ASSERT_TRUE(eventually([&] { return sent.load() >= 1; })) << "made by the running compositor";
  // 960 × 540 × 4 = 2,073,600 bytes: a 960 by 540 picture at four bytes per pixel.
  EXPECT_EQ(sent_bytes.load(), 960u * 540u * 4u);
  EXPECT_EQ(made->made(), sent.load());
  pass(*app);
  // The same preview object stays on the slot while watched, so its throttle state carries across
  // passes.
  EXPECT_EQ(composed(*app)[0].stream_preview, made) << "kept (with its throttle) while watched";

  watching = false;
  // Once nobody watches, the preview is removed from both the slot and the driver's entry.
  pass(*app);
  EXPECT_FALSE(composed(*app)[0].stream_preview);
  EXPECT_FALSE(entry(*app, "A")->stream_preview);

  watching = true;
  // Watching alone is not enough: the web API must be on and a sender must be set.
  app->config.web_api_enabled = false;
  pass(*app);
  EXPECT_FALSE(composed(*app)[0].stream_preview) << "only while the web API is on";
  app->config.web_api_enabled = true;
  app->preview_sender = nullptr;
  pass(*app);
  EXPECT_FALSE(composed(*app)[0].stream_preview) << "nothing to send to";
  // The callbacks capture this test's locals by reference, and those locals are destroyed before
  // `app`. Stopping the compositor here keeps it from calling them afterwards.
  app->compositor->stop();
}

TEST_F(EngineOutputs, ADelayChangeKeepsTheExternalTapAndAForcedRefreshKeepsOnlyIt) {
  TestSender alpha("Alpha", TestSender::Audio{});
  auto app = app_with({pad("A", "2x2", {alpha.full_name()})});
  discover(*app);
  // Naming Alpha as the audio output source gives A's bridge an embedded tap on Alpha's output
  // source.
  app->config.audio_output_source = alpha.full_name();
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A"));
  // Embedded audio plus an external Mic on channels 0 and 1 with no delay, so both taps are made.
  ASSERT_TRUE(app->set_launchpad_audio_source("A", {true, config::ExternalAudioSource{"Mic", 0, 2, 0}}));
  pass(*app);
  LaunchpadOutputBridge* e = entry(*app, "A");
  ASSERT_TRUE(e->external_tap && e->embedded_tap);
  EXPECT_EQ(e->embedded_tap->key, app->output_sources.at(0).key);
  // The external tap's queue is kept so the next steps can tell whether the tap was rebuilt.
  const auto external_buffer = e->external_tap->handle.queue;

  // Changing only the delay, 0 to 120 ms, keeps the existing external tap.
  ASSERT_TRUE(app->set_launchpad_audio_source("A", {true, config::ExternalAudioSource{"Mic", 0, 2, 120}}));
  pass(*app);
  EXPECT_EQ(e->external_tap->handle.queue, external_buffer) << "a delay alone keeps the tap";
  // Moving the first channel from 0 to 2 replaces the external tap.
  ASSERT_TRUE(app->set_launchpad_audio_source("A", {true, config::ExternalAudioSource{"Mic", 2, 2, 120}}));
  pass(*app);
  EXPECT_NE(e->external_tap->handle.queue, external_buffer) << "another first channel makes a new tap";
  EXPECT_EQ(e->external_tap->channel_offset, 2u);

  // A forced refresh drops the output sources along with the embedded tap and the receiver. The
  // external tap survives, and the next pass rebuilds the rest.
  app->outputs_dirty = true;
  app->handle_outputs_dirty();
  EXPECT_TRUE(app->output_sources.empty());
  EXPECT_FALSE(e->embedded_tap);
  EXPECT_TRUE(e->external_tap);
  EXPECT_EQ(receivers(*app), 0u);
  pass(*app);
  EXPECT_EQ(app->output_sources.size(), 1u);
  EXPECT_TRUE(e->embedded_tap) << "made again on the current receiver";
}

TEST_F(EngineOutputs, AnEarlyEndingPassStopsTheCompositorAndADeletedLaunchpadsOutput) {
  auto app = app_with({pad("A")});
  app->config.output_launchpads_enabled = true;
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A"));
  pass(*app);
  ASSERT_TRUE(eventually([&] { return tc::live_instances(tc::Kind::Sender) == 1; }));
  output::SharedOutputBridge bridge = entry(*app, "A")->bridge;

  // Deleting the only launchpad makes the next pass end early. That pass stops the compositor,
  // disables the bridge and removes the sender.
  ASSERT_TRUE(db().delete_launchpad("A"));
  pass(*app);
  EXPECT_TRUE(app->output_bridges.empty());
  EXPECT_FALSE(app->compositor) << "the pass that ends early stops it";
  EXPECT_FALSE(bridge->lock()->enabled);
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
  EXPECT_FALSE(app->outputs_enabled);
}

TEST_F(EngineOutputs, ALaunchpadWhoseRowStopsReadingKeepsItsOutputAsReadLast) {
  auto app = app_with({pad("A"), pad("B", "3x3")});
  app->config.output_launchpads_enabled = true;
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("B"));
  pass(*app);
  ASSERT_TRUE(eventually([&] { return tc::live_instances(tc::Kind::Sender) == 1; }));
  const output::SharedOutputBridge bridge = entry(*app, "B")->bridge;

  // Another writer leaves B's row stored with a layout that is not text.
  ThreadLogCapture log;
  // X'00FF' is an SQL blob literal, so B's row still exists but its layout is no longer text.
  ASSERT_TRUE(db().exec("UPDATE launchpads SET layout = X'00FF' WHERE name = 'B'"));
  // Three passes over the unreadable row keep B's entry, bridge, last-read layout and live sender.
  // The warning is logged once, not once per pass.
  for (int frame = 0; frame < 3; ++frame) pass(*app);
  ASSERT_NE(entry(*app, "B"), nullptr) << "a stored launchpad is no deleted one";
  EXPECT_EQ(entry(*app, "B")->bridge, bridge);
  EXPECT_EQ(entry(*app, "B")->layout, "3x3") << "as read last";
  EXPECT_TRUE(bridge->lock()->enabled);
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 1);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[Multiviewer] Stored launchpad 'B' cannot be read; using it as last read until it reads again"),
            1);
  // B's output name stays in the blocked source names while its row cannot be read.
  EXPECT_TRUE(app->blocked_source_names().blocks("HOST (" + app->config.output_name + " - B)"));

  // Readable again with another layout: followed.
  ASSERT_TRUE(db().exec("UPDATE launchpads SET layout = '4x4' WHERE name = 'B'"));
  pass(*app);
  ASSERT_NE(entry(*app, "B"), nullptr);
  EXPECT_EQ(entry(*app, "B")->layout, "4x4");
  // Deleted: its output goes.
  ASSERT_TRUE(db().delete_launchpad("B"));
  pass(*app);
  EXPECT_EQ(entry(*app, "B"), nullptr);
}

TEST_F(EngineOutputs, TheEngineStepNeverWaitsForADeckLinkStart) {
  namespace standin = decklink_standin::test;
  // The card's start is held until the test lets it go: a pass that waited for it would never
  // return.
  struct StandInCard {
    StandInCard() {
      ::setenv("OVREX_DECKLINK_DEVICES", "name=Card", 1);
      standin::reset();
      standin::hold(standin::Call::Start);
    }
    ~StandInCard() {
      standin::release(standin::Call::Start);
      ::unsetenv("OVREX_DECKLINK_DEVICES");
      standin::reset();
    }
  } card;
  auto app = app_with({pad("A")});
  app->config.output_launchpads_enabled = true;
  // Only the DeckLink target is on, so A's bridge has to start the held card.
  app->config.output_targets.ndi = false;
  app->config.output_targets.decklink = true;
  ASSERT_TRUE(app->set_decklink_output_launchpad("A"));
  // Should a pass wait for the start after all, the hold is let go after the hang time-out: the
  // test then fails instead of hanging.
  std::atomic<bool> passes_done{false};
  // If the passes never finish within kHangTimeout, the watchdog releases Start, so a blocked pass
  // returns and the test fails instead of hanging.
  std::thread watchdog([&] {
    if (!eventually([&] { return passes_done.load(); }, ovrex::test::kHangTimeout)) {
      standin::release(standin::Call::Start);
    }
  });
  // Passes run until exactly one Start is waiting on the hold.
  const bool start_under_way = eventually([&] {
    pass(*app);
    return standin::waiting(standin::Call::Start) == 1;
  });
  // Twenty more passes return while Start is held, and still only one Start is waiting.
  for (int i = 0; i < 20; ++i) pass(*app);
  const int still_waiting = standin::waiting(standin::Call::Start);
  // Set before the join, so the watchdog's wait ends at once.
  passes_done = true;
  watchdog.join();
  EXPECT_TRUE(start_under_way) << "the start was under way";
  EXPECT_EQ(still_waiting, 1) << "the passes went on while the start was held";
  standin::release(standin::Call::Start);
  app.reset();  // before the stand-in's records are forgotten
}

TEST_F(EngineOutputs, ASnapshotOfABusyBridgeGivesTheFlagLastSeenWithoutWaiting) {
  auto app = app_with({pad("A")});
  pass(*app);
  LaunchpadOutputBridge& e = app->output_bridges.at(0);
  // enabled_seen is set to true while the bridge's own flag is false: the two values differ, so
  // the test can tell which one a snapshot reads.
  e.enabled_seen = true;  // as a pass saw it
  std::atomic<bool> held{false}, release{false};
  // This thread holds the bridge's lock until `release` is set.
  std::thread compositor_side([&] {
    auto guard = e.bridge->lock();
    held = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  // With the lock held elsewhere, the snapshot returns enabled_seen instead of blocking. After the
  // lock is freed, it reads the bridge's flag.
  EXPECT_TRUE(output_bridge_snapshots(app->output_bridges).at(0).enabled);
  release = true;
  compositor_side.join();
  EXPECT_FALSE(output_bridge_snapshots(app->output_bridges).at(0).enabled) << "the bridge's own flag";
}

TEST_F(EngineOutputs, AnOutputSourcesFrameRateIsMeasuredAndReachesTheProgramCaptions) {
  TestSender alpha("Alpha");
  auto app = app_with({pad("A", "2x2", {alpha.full_name()})});
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Alpha")));
  // Waits for at least 20 frames, so the base recorded when the output source joins is visibly
  // nonzero.
  ASSERT_TRUE(eventually([&] { return app->viewers[2].frame_counter->load() >= 20; }));
  pass(*app);
  ASSERT_EQ(app->output_sources.size(), 1u);
  MultiviewerViewer& measured = app->output_sources[0].viewer;
  ASSERT_EQ(measured.frame_counter, app->viewers[2].frame_counter) << "the shared receiver's frame counter";
  EXPECT_GE(measured.frame_counter_base, 20u) << "measured from the count at which it joined the receiver";
  EXPECT_EQ(measured.fps_sample_at, clock.now());
  // A counter of the test's own, so that the rate is exact.
  measured.frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  measured.frame_counter_base = 0;
  measured.fps_sample_at = clock.now();
  // 15 frames in 500 ms gives 30 fps. The first sample sets the estimate directly.
  measured.frame_counter->store(15);
  clock.advance(500ms);
  pass(*app);
  EXPECT_FLOAT_EQ(app->output_sources.at(0).viewer.estimated_fps, 30.0f);
  ASSERT_TRUE(app->compositor);
  EXPECT_FLOAT_EQ(app->compositor->input->lock()->sources.at(0).fps, 30.0f) << "the caption's {fps}";

  // 45 − 15 = 30 frames in 500 ms is 60 fps. Smoothing gives 0.3 × 60 + 0.7 × 30 = 18 + 21 = 39.
  app->output_sources.at(0).viewer.frame_counter->store(45);
  clock.advance(500ms);
  pass(*app);
  EXPECT_FLOAT_EQ(app->output_sources.at(0).viewer.estimated_fps, 0.3f * 60.0f + 0.7f * 30.0f) << "smoothed";
}

// ---- Without a window ----

class HeadlessEngineOutputs : public EngineOutputs {
 protected:
  // Seeds the database the same way as app_with, but builds the engine in headless run mode on the
  // fixture's clock, audio backend and database file. launchpad_overview_open is left as the
  // engine set it.
  std::unique_ptr<MultiviewerApp> headless_app_with(const std::vector<MultiviewerLaunchpad>& pads) {
    {
      auto database = db();
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      for (const auto& p : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(p.name));
      for (const auto& p : pads) EXPECT_TRUE(database.save_launchpad(p.name, p.layout, p.quadrant_sources));
      cfg.last_active_launchpad = pads.empty() ? std::string() : pads.front().name;
      EXPECT_TRUE(database.save_config(cfg));
    }
    EngineEnvironment env;
    env.clock = &clock;
    env.audio_backend = backend;
    env.database_file = tmp / "data/quarn-ovrex.db";
    env.run_mode = EngineRunMode::Headless;
    return MultiviewerApp::create(true, false, env);
  }
  // Output source names in output_sources order.
  static std::vector<std::string> output_source_names(const MultiviewerApp& app) {
    std::vector<std::string> out;
    for (const OutputSource& o : app.output_sources) out.push_back(o.name);
    return out;
  }
};

TEST_F(HeadlessEngineOutputs, AFreshProfileHasNoOverviewSoOnlyTheActiveLaunchpadIsComposed) {
  TestSender alpha("Alpha");
  {
    // The default launchpads of a first start, with a source in the second.
    auto database = db();
    MultiviewerConfig::load(database).value();
    // Only the second default launchpad gets a source. The first stays active and has none.
    ASSERT_TRUE(database.save_launchpad("Launchpad 2", "2x2", {alpha.full_name()}));
  }
  EngineEnvironment env;
  env.clock = &clock;
  env.audio_backend = backend;
  env.database_file = tmp / "data/quarn-ovrex.db";
  env.run_mode = EngineRunMode::Headless;
  auto app = MultiviewerApp::create(true, false, env);
  // Headless, the overview starts closed, so the inactive, unsent Launchpad 2 is neither composed
  // nor connected.
  EXPECT_FALSE(app->launchpad_overview_open);
  discover(*app);
  pass(*app);
  EXPECT_EQ(names(composed(*app)), std::vector<std::string>{"Launchpad 1"});
  EXPECT_TRUE(app->output_sources.empty());
  EXPECT_EQ(receivers(*app), 0u) << "no receiver for a launchpad that is neither active nor sent";
}

TEST_F(HeadlessEngineOutputs, OnlyTheActiveAndTheOutputEnabledLaunchpadsAreComposedAndConnected) {
  TestSender alpha("Alpha"), bravo("Bravo"), charlie("Charlie");
  auto app = headless_app_with({pad("A", "2x2", {alpha.full_name()}), pad("B", "2x2", {bravo.full_name()}),
                                pad("C", "2x2", {charlie.full_name()})});
  discover(*app);
  app->config.output_launchpads_enabled = true;
  // C is sent and A is active. B is neither, so Bravo gets no receiver and only two receivers
  // exist.
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("C"));
  pass(*app);
  EXPECT_EQ(names(composed(*app)), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(output_source_names(*app), (std::vector<std::string>{alpha.full_name(), charlie.full_name()}));
  EXPECT_EQ(receivers(*app), 2u);

  // Disabling the active launchpad leaves none active; no overview opens without a window.
  ASSERT_TRUE(app->toggle_launchpad_disabled("A"));
  EXPECT_FALSE(app->launchpad_overview_open);
  pass(*app);
  EXPECT_EQ(names(composed(*app)), std::vector<std::string>{"C"});
  EXPECT_EQ(output_source_names(*app), std::vector<std::string>{charlie.full_name()});
  EXPECT_EQ(receivers(*app), 1u);
}

TEST_F(EngineOutputs, AnOutputThatCannotStartGivesTheSameReasonToTheStatusAndOnceToTheLog) {
  auto app = app_with({pad("A")});
  app->config.output_launchpads_enabled = true;
  ASSERT_TRUE(app->toggle_launchpad_ndi_output("A"));
  pass(*app);
  // The bridge's encoders are replaced by one fake that fails with this message, with one start
  // gate for that one encoder.
  auto log = std::make_shared<output::test::EncoderLog>();
  log->fail_with = "Failed to create NDI sender";
  {
    auto bridge = entry(*app, "A")->bridge->lock();
    bridge->encoders.clear();
    bridge->encoders.push_back(std::make_unique<output::test::FakeEncoder>(log));
    bridge->start_gates.assign(1, {});
  }
  ::testing::internal::CaptureStderr();
  const bool reported = eventually([&] {
    pass(*app);  // the compositor tries the start; a later pass reads its outcome
    return output_bridge_snapshots(app->output_bridges).at(0).start_error.has_value();
  });
  // Five further passes give repeated logging a chance to show up, yet the line must appear once.
  for (int i = 0; i < 5; ++i) pass(*app);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reported);
  const OutputBridgeSnapshot record = output_bridge_snapshots(app->output_bridges).at(0);
  EXPECT_TRUE(record.enabled);
  EXPECT_EQ(record.start_error, "Failed to create NDI sender");
  EXPECT_EQ(entry(*app, "A")->start_error_seen, record.start_error) << "what the window shows";
  std::size_t lines = 0;
  // Counts every occurrence of the message ending in the captured output.
  for (std::size_t at = said.find("' is not running: Failed to create NDI sender\n"); at != std::string::npos;
       at = said.find("' is not running: Failed to create NDI sender\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << said;
  std::string json;
  // The snapshot's JSON carries start_error next to the name, layout and enabled flag.
  record.append_json(json);
  EXPECT_EQ(json, R"({"name":"A","layout":"2x2","enabled":true,"start_error":"Failed to create NDI sender"})")
      << "the API's snapshot says why, too";

  // The failure is cleared and the clock moved on a second. Polling continues until a successful
  // start removes the error.
  log->fail_with.reset();
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] {
    pass(*app);
    return !output_bridge_snapshots(app->output_bridges).at(0).start_error.has_value();
  })) << "a start that succeeds clears it";
  app.reset();
}

// ---- Shutdown ----

TEST_F(EngineOutputs, ShutdownStopsEnabledBridgesAndLeavesANeverEnabledOneAlone) {
  auto app = app_with({pad("A"), pad("B")});
  // One pass makes bridges for A and B, both disabled since outputs are off.
  pass(*app);
  auto logs = std::vector{std::make_shared<output::test::EncoderLog>(), std::make_shared<output::test::EncoderLog>()};
  // Each bridge gets a fake encoder with its own log, so stops can be counted per bridge.
  for (std::size_t i = 0; i < 2; ++i) {
    auto bridge = app->output_bridges[i].bridge->lock();
    bridge->encoders.clear();
    bridge->encoders.push_back(std::make_unique<output::test::FakeEncoder>(logs[i]));
    bridge->start_gates.assign(1, {});
  }
  // Only A's bridge is enabled, set directly on the bridge.
  app->output_bridges[0].bridge->lock()->enabled = true;
  EXPECT_TRUE(output_bridge_snapshots(app->output_bridges)[0].enabled);
  // Shutdown stops A's encoder once and leaves B's neither stopped nor destroyed. A second
  // shutdown does not stop A again.
  app->shutdown_all();
  EXPECT_FALSE(app->output_bridges[0].bridge->lock()->enabled);
  EXPECT_EQ(logs[0]->stops, 1);
  EXPECT_EQ(logs[1]->stops, 0) << "never enabled: untouched";
  EXPECT_FALSE(logs[1]->destroyed);
  app->shutdown_all();
  EXPECT_EQ(logs[0]->stops, 1);
}

}  // namespace
}  // namespace ovrex::core::test
