// A custom layout that leaves the store while it is on screen or while a launchpad's program is
// composed through it: deleted through another connection to the database file, as the layout
// designer's process (or any other writer) deletes it. The program output keeps sending, and the
// layout on screen becomes the first built-in one.

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "common/log.h"
#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using config::MultiviewerConfig;
using Sources = std::vector<std::optional<std::string>>;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class VanishedLayout : public EngineTest {
 protected:
  // The custom layout "Stage" (two viewers side by side), then exactly the launchpads `pads`
  // (name, layout, sources), the first one active, with the layout on screen `shown`; the program
  // outputs on, named "Ovrex - LAUNCHPAD", with the NDI output of each launchpad in `sent`.
  // `before_start` runs on the store just before the engine is made.
  std::unique_ptr<MultiviewerApp> app_with(const std::vector<MultiviewerLaunchpad>& pads, const std::string& shown,
                                           const std::vector<std::string>& sent,
                                           const std::function<void()>& before_start = {}) {
    {
      auto database = db();
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      const config::CustomLayout stage{"Stage", {box(0, 0, 0.5f, 1, 1), box(0.5f, 0, 0.5f, 1, 2)}};
      EXPECT_TRUE(database.save_layout(stage));
      for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
      for (const auto& pad : pads) EXPECT_TRUE(database.save_launchpad(pad.name, pad.layout, pad.quadrant_sources));
      cfg.last_active_launchpad = pads.front().name;
      cfg.layout = config::MultiviewLayout::custom(shown);
      cfg.output_name = "Ovrex";
      cfg.output_launchpads_enabled = true;
      EXPECT_TRUE(database.save_config(cfg));
    }
    if (before_start) before_start();
    auto app = make_app();
    app->launchpad_overview_open = false;
    for (const std::string& name : sent) EXPECT_TRUE(app->toggle_launchpad_ndi_output(name));
    return app;
  }
  // One frame of the engine, as both front ends run it.
  void frame(MultiviewerApp& app) {
    clock.advance(33ms);
    app.run_frame_duties();
  }
  // The layout each composed launchpad goes through, in the compositor's order.
  static std::vector<std::pair<std::string, std::string>> composed(MultiviewerApp& app) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!app.compositor) return out;
    for (const auto& slot : app.compositor->input->lock()->bridges) out.emplace_back(slot.launchpad, slot.layout_key);
    return out;
  }
  // The launchpad's output bridge is switched on.
  static bool entry_enabled(MultiviewerApp& app, const std::string& launchpad) {
    for (const LaunchpadOutputBridge& entry : app.output_bridges) {
      if (entry.launchpad_name == launchpad) return entry.bridge->lock()->enabled;
    }
    return false;
  }
  // Another process's delete of the layout row, committed before the engine's next frame.
  void delete_elsewhere(const std::string& layout) { ASSERT_TRUE(db().delete_layout(layout)); }
  // Another writer leaves the layout's row stored with boxes that do not read.
  void break_elsewhere(const std::string& layout) {
    auto database = db();
    auto update = database.prepare("UPDATE layouts SET boxes = '{broken' WHERE name = ?1");
    ASSERT_TRUE(update);
    ASSERT_TRUE(update->bind(1, layout).run());
    ASSERT_EQ(database.changes(), 1);
  }
  // Another writer stores the layout with `boxes` boxes side by side.
  void store_elsewhere(const std::string& layout, std::size_t boxes) {
    std::vector<config::ViewerBox> list;
    const float width = 1.0f / static_cast<float>(boxes);
    for (std::size_t i = 0; i < boxes; ++i) list.push_back(box(width * static_cast<float>(i), 0, width, 1, i + 1));
    ASSERT_TRUE(db().save_layout(config::CustomLayout{layout, list}));
  }
  // The stored boxes text of the layout's row.
  std::string stored_boxes(const std::string& layout) {
    auto database = db();
    auto select = database.prepare("SELECT boxes FROM layouts WHERE name = ?1");
    if (!select || select->bind(1, layout).step() != config::Statement::Step::Row) return "(no row)";
    return select->text(0).value_or("(not text)");
  }
  // The number of boxes the launchpad's program is composed with; none when it is not composed.
  static std::optional<std::size_t> composed_boxes(MultiviewerApp& app, const std::string& launchpad) {
    if (!app.compositor) return std::nullopt;
    for (const auto& slot : app.compositor->input->lock()->bridges) {
      if (slot.launchpad == launchpad) return slot.boxes.size();
    }
    return std::nullopt;
  }
};

MultiviewerLaunchpad pad(const std::string& name, const std::string& layout, Sources sources = {}) {
  return MultiviewerLaunchpad{name, layout, std::move(sources)};
}

using Composed = std::vector<std::pair<std::string, std::string>>;

// A 1920x1080 picture of the program output "Ovrex - LAUNCHPAD" reaches a receiver that connects
// now: the output sends.
bool program_received(const std::string& launchpad) {
  const std::string name = published_name("Ovrex - " + launchpad);
  NDIlib_recv_create_v3_t settings{};
  settings.source_to_connect_to.name = name.c_str();
  settings.color_format = NDIlib_recv_color_format_fastest;
  settings.bandwidth = NDIlib_recv_bandwidth_highest;
  NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
  if (receiver == nullptr) return false;
  bool got = false;
  const auto until = std::chrono::steady_clock::now() + ovrex::test::kHangTimeout;
  while (!got && std::chrono::steady_clock::now() < until) {
    NDIlib_video_frame_v2_t video{};
    if (NDIlib_recv_capture_v2(receiver, &video, nullptr, nullptr, 100) != NDIlib_frame_type_video) continue;
    got = video.xres == 1920 && video.yres == 1080;
    NDIlib_recv_free_video_v2(receiver, &video);
  }
  NDIlib_recv_destroy(receiver);
  return got;
}

TEST_F(VanishedLayout, TheLayoutOnScreenDeletedElsewhereGivesWayToTheFirstBuiltInAndTheProgramKeepsSending) {
  TestSender alpha("Alpha");
  auto app = app_with({pad("Pad", "Stage", {alpha.full_name()})}, "Stage", {"Pad"});
  discover(*app);
  frame(*app);
  ASSERT_EQ(app->viewers.size(), 2u);
  ASSERT_EQ(composed(*app), (Composed{{"Pad", "Stage"}}));
  const std::string first = app->first_builtin_layout_name();
  const std::size_t first_boxes = app->resolve_layout_by_name(first)->boxes.size();

  // While the store cannot be read, no layout counts as deleted: the program goes on through the
  // layout read last.
  {
    ExclusiveLock lock(*app);
    for (int i = 0; i < 3; ++i) frame(*app);
    EXPECT_EQ(app->config.layout.name(), "Stage");
    EXPECT_EQ(app->viewers.size(), 2u);
    EXPECT_EQ(composed(*app), (Composed{{"Pad", "Stage"}}));
  }

  // Deleted elsewhere: the first built-in layout is shown and stored as the active launchpad's, as
  // a deletion through the API does, and the program is composed through it.
  delete_elsewhere("Stage");
  ThreadLogCapture log;
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), first);
  EXPECT_EQ(app->viewers.size(), first_boxes);
  EXPECT_EQ(app->ndi_viewer_indices_in_layout(), std::vector<std::size_t>{0});
  EXPECT_EQ(db().load_config().value().layout.name(), first);
  const std::optional<MultiviewerLaunchpad> stored = db().get_launchpad("Pad");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->layout, first);
  EXPECT_EQ(stored->quadrant_sources, Sources{alpha.full_name()}) << "its sources stay";
  EXPECT_THAT(app->launchpad_status.value_or(""), HasSubstr("'Stage' is no longer stored"));
  EXPECT_THAT(log.lines(), Contains("[Multiviewer] Layout 'Stage' is no longer stored; showing '" + first +
                                    "' in its place"));
  EXPECT_EQ(composed(*app), (Composed{{"Pad", first}})) << "in the same frame";
  EXPECT_TRUE(entry_enabled(*app, "Pad"));
  EXPECT_TRUE(program_received("Pad")) << "the output sends after the deletion";
  // The saved source comes back into the new viewer.
  ASSERT_TRUE(eventually([&] {
    frame(*app);
    return app->viewers[0].media_key.has_value();
  }));
  EXPECT_EQ(app->viewer_source_name(0), alpha.full_name());
  log.discard();
}

TEST_F(VanishedLayout, AnotherLaunchpadsProgramWhoseLayoutIsDeletedGoesOnThroughTheFirstBuiltIn) {
  auto app = app_with({pad("Pad", "2x2"), pad("Other", "Stage")}, "2x2", {"Other"});
  frame(*app);
  ASSERT_EQ(composed(*app), (Composed{{"Pad", "2x2"}, {"Other", "Stage"}}));

  delete_elsewhere("Stage");
  frame(*app);
  const std::string first = app->first_builtin_layout_name();
  EXPECT_EQ(composed(*app), (Composed{{"Pad", "2x2"}, {"Other", first}}));
  EXPECT_TRUE(program_received("Other"));
  EXPECT_EQ(app->config.layout.name(), "2x2") << "the layout on screen is still stored";
  EXPECT_EQ(db().get_launchpad("Other")->layout, "Stage") << "a launchpad that is not shown is left as it is";
}

TEST_F(VanishedLayout, ALaunchpadShownThroughAFallbackIsSentThroughTheLayoutOnScreenAndKeepsItsOwnName) {
  // "Show" names a layout that is not stored: it is shown (and composed) through the layout on
  // screen.
  auto app = app_with({pad("Show", "Gone")}, "Stage", {"Show"});
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(composed(*app), (Composed{{"Show", "Stage"}}));
  EXPECT_TRUE(program_received("Show"));

  // The layout it is shown through goes: the first built-in one takes its place on screen and in
  // the program; the launchpad keeps its own layout name, which no user's choice replaced.
  delete_elsewhere("Stage");
  frame(*app);
  const std::string first = app->first_builtin_layout_name();
  EXPECT_EQ(app->config.layout.name(), first);
  EXPECT_EQ(composed(*app), (Composed{{"Show", first}}));
  EXPECT_EQ(db().get_launchpad("Show")->layout, "Gone");
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// A row that is stored but does not read (another writer, a hand edit) is no deleted layout: what
// is on screen and in the program stays as it read last, nothing stored changes, one line says
// so, and the layout is used as stored once it reads again.
TEST_F(VanishedLayout, TheLayoutOnScreenWhoseRowStopsReadingStaysAsReadLastAndIsUsedAgainOnceItReads) {
  auto app = app_with({pad("Pad", "Stage")}, "Stage", {"Pad"});
  frame(*app);
  ASSERT_EQ(app->viewers.size(), 2u);
  ASSERT_EQ(composed(*app), (Composed{{"Pad", "Stage"}}));

  ThreadLogCapture log;
  break_elsewhere("Stage");
  for (int i = 0; i < 5; ++i) frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(app->viewers.size(), 2u);
  EXPECT_EQ(composed(*app), (Composed{{"Pad", "Stage"}}));
  EXPECT_EQ(composed_boxes(*app, "Pad"), 2u);
  EXPECT_TRUE(entry_enabled(*app, "Pad"));
  EXPECT_TRUE(program_received("Pad"));
  const std::optional<CustomLayout> listed = app->resolve_layout_by_name("Stage");
  ASSERT_TRUE(listed) << "listed as read last";
  EXPECT_EQ(listed->boxes.size(), 2u);
  EXPECT_EQ(db().get_launchpad("Pad")->layout, "Stage");
  EXPECT_EQ(db().load_config().value().layout.name(), "Stage");
  EXPECT_EQ(stored_boxes("Stage"), "{broken") << "nothing stored changes";
  EXPECT_EQ(count_of(log.lines(), "[Multiviewer] Stored layout 'Stage' cannot be read; using it as last read until "
                                  "it reads again"),
            1u);
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("no longer stored"))));
  EXPECT_EQ(app->launchpad_status, std::nullopt);

  // Readable again, with a third box: the layout is used as stored.
  store_elsewhere("Stage", 3);
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(app->viewers.size(), 3u);
  EXPECT_EQ(composed_boxes(*app, "Pad"), 3u);
  EXPECT_EQ(db().get_launchpad("Pad")->layout, "Stage");

  // A deletion after it is one.
  delete_elsewhere("Stage");
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), app->first_builtin_layout_name());
  EXPECT_EQ(count_of(log.lines(), "[Multiviewer] Stored layout 'Stage' cannot be read; using it as last read until "
                                  "it reads again"),
            1u);
  log.discard();
}

TEST_F(VanishedLayout, ASwitchToALaunchpadWhoseLayoutRowHasNeverReadKeepsItsLayoutNameAndShowsItOnceItReads) {
  ThreadLogCapture log;
  auto app = app_with({pad("Pad", "2x2"), pad("Booth", "Stage")}, "2x2", {}, [&] { break_elsewhere("Stage"); });
  EXPECT_EQ(count_of(log.lines(), "[Multiviewer] Stored layout 'Stage' cannot be read; it is used once it reads"), 1u);

  ASSERT_TRUE(app->activate_launchpad(*db().get_launchpad("Booth")));
  EXPECT_EQ(app->config.layout.name(), "2x2") << "the layout shown stays";
  EXPECT_EQ(app->launchpad_status, "Launchpad 'Booth' layout 'Stage' cannot be read; using previous layout.");
  for (int i = 0; i < 3; ++i) frame(*app);
  EXPECT_EQ(app->config.layout.name(), "2x2");
  EXPECT_EQ(db().get_launchpad("Booth")->layout, "Stage") << "the launchpad keeps its stored layout name";
  EXPECT_EQ(stored_boxes("Stage"), "{broken");

  // Readable: the launchpad is shown in its own layout, which it still names.
  store_elsewhere("Stage", 3);
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(app->viewers.size(), 3u);
  EXPECT_EQ(app->layout_fallback, std::nullopt);
  EXPECT_EQ(composed(*app), (Composed{{"Booth", "Stage"}}));
  EXPECT_EQ(db().get_launchpad("Booth")->layout, "Stage");
  EXPECT_EQ(db().load_config().value().layout.name(), "Stage");
  EXPECT_EQ(count_of(log.lines(), "[Multiviewer] Stored layout 'Stage' cannot be read; it is used once it reads"), 1u);
  log.discard();
}

TEST_F(VanishedLayout, ALayoutOnScreenWhoseRowDoesNotReadAtStartStaysNamedAndIsBuiltOnceItReads) {
  ThreadLogCapture log;
  auto app = app_with({pad("Pad", "Stage")}, "Stage", {"Pad"}, [&] { break_elsewhere("Stage"); });
  for (int i = 0; i < 3; ++i) frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(app->viewers.size(), 1u) << "its boxes are not known yet";
  EXPECT_EQ(db().get_launchpad("Pad")->layout, "Stage");
  EXPECT_EQ(db().load_config().value().layout.name(), "Stage");
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("no longer stored"))));
  EXPECT_TRUE(entry_enabled(*app, "Pad"));

  store_elsewhere("Stage", 2);
  frame(*app);
  EXPECT_EQ(app->config.layout.name(), "Stage");
  EXPECT_EQ(app->viewers.size(), 2u);
  EXPECT_EQ(app->layout_fallback, std::nullopt);
  EXPECT_EQ(composed(*app), (Composed{{"Pad", "Stage"}}));
  EXPECT_EQ(db().get_launchpad("Pad")->layout, "Stage");
  log.discard();
}

}  // namespace
}  // namespace ovrex::core::test
