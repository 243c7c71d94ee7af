// The user's actions that the web API and the window both call: projection, the monitored and
// audio output viewers, source assignment, layout choice and launchpad switches, against the
// loopback runtime and a real database file.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using ChoiceError = MultiviewerApp::ChoiceError;
using Sources = std::vector<std::optional<std::string>>;

class EngineVerbs : public EngineAppTest {
 protected:
  // Connects viewer `v` to the source published as `name` (already discovered).
  void show(std::size_t v, const std::string& name) {
    // slot_of yields an empty optional when no listed source carries `name`, and the name is
    // streamed into the failure message. Both ASSERTs return only from this helper, so a caller
    // that must stop on failure has to check for it itself.
    const std::optional<std::size_t> slot = slot_of(*app, name);
    ASSERT_TRUE(slot) << name;
    ASSERT_TRUE(app->assign_viewer_source(v, *slot));
  }
  // Reads the configuration back from the database file rather than from app->config, so a test
  // can tell a choice that was stored from one that was only made in memory.
  config::MultiviewerConfig stored_config() { return db().load_config().value(); }
};

// ---- Projection ----

struct ProjectionCase {
  // Used both by PrintTo and by the instantiation's name generator, so it must be a valid
  // test-name suffix.
  const char* name;
  // The viewer monitored before the projection starts; an empty optional means none is chosen and
  // the test skips the choice.
  std::optional<std::size_t> monitored_before;
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const ProjectionCase& c, std::ostream* out) { *out << c.name; }

class ProjectionRestoresTheMonitor : public EngineVerbs, public ::testing::WithParamInterface<ProjectionCase> {};

TEST_P(ProjectionRestoresTheMonitor, EndingAProjectionGivesBackTheMonitorOfItsStart) {
  const std::optional<std::size_t> before = GetParam().monitored_before;
  if (before) {
    ASSERT_TRUE(app->choose_monitored_viewer(before));
  }

  // Projecting viewer 2 also makes it the monitored viewer, whatever was monitored before.
  app->start_projection(2);
  EXPECT_EQ(app->projected_viewer, 2u);
  EXPECT_EQ(app->monitored_viewer, 2u);
  EXPECT_TRUE(app->audio_monitor) << "the projected viewer is heard";
  // The outer optional is set only while a projection is active; the inner one holds the viewer
  // monitored when it began. In the NothingWasMonitored case the outer optional is set and holds
  // an empty inner one.
  EXPECT_EQ(app->monitor_before_projection, std::optional<std::optional<std::size_t>>(before));

  app->end_projection();
  EXPECT_EQ(app->projected_viewer, std::nullopt);
  EXPECT_EQ(app->monitored_viewer, before);
  EXPECT_EQ(app->audio_monitor.has_value(), before.has_value())
      << "the remembered viewer's monitor runs again, or none runs";
  EXPECT_EQ(app->monitor_before_projection, std::nullopt) << "the memory is emptied";
}

// Two cases: viewer 0 was monitored before projecting, or no viewer was.
INSTANTIATE_TEST_SUITE_P(Monitors, ProjectionRestoresTheMonitor,
                         ::testing::Values(ProjectionCase{"AViewerWasMonitored", 0u},
                                           ProjectionCase{"NothingWasMonitored", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Trace: monitor 0, then project 1, so the memory holds 0 and viewer 1 is monitored. Projecting 3
// on top replaces the memory with 1, the viewer being projected. Ending therefore restores 1, not
// 0, and a later toggle pair on viewer 2 returns to 1 as well.
TEST_F(EngineVerbs, ProjectingAnotherViewerRemembersTheProjectedOneAndTheSameViewerAgainEndsIt) {
  ASSERT_TRUE(app->choose_monitored_viewer(0u));
  app->start_projection(1);
  app->start_projection(3);
  EXPECT_EQ(app->monitor_before_projection, std::optional<std::optional<std::size_t>>(1u));
  app->end_projection();
  EXPECT_EQ(app->monitored_viewer, 1u);

  app->toggle_projection(2);
  EXPECT_EQ(app->projected_viewer, 2u);
  app->toggle_projection(2);
  EXPECT_EQ(app->projected_viewer, std::nullopt);
  EXPECT_EQ(app->monitored_viewer, 1u);
}

TEST_F(EngineVerbs, ProjectionOfAViewerOutsideTheListAndAnEndWithoutProjectionChangeNothing) {
  ASSERT_TRUE(app->choose_monitored_viewer(1u));
  // viewers.size() is one past the last valid index, so the request is ignored and nothing is
  // remembered.
  app->start_projection(app->viewers.size());
  EXPECT_EQ(app->projected_viewer, std::nullopt);
  EXPECT_EQ(app->monitor_before_projection, std::nullopt);
  app->end_projection();
  EXPECT_EQ(app->monitored_viewer, 1u);
  // The monitor chosen before the ignored calls keeps running.
  EXPECT_TRUE(app->audio_monitor);
}

// ---- Monitored and audio output viewers ----

TEST_F(EngineVerbs, ChoosingTheMonitoredViewerStoresItsSourceAndStartsOrStopsTheMonitor) {
  TestSender alpha("Alpha");
  discover(*app);
  show(1, "Alpha");
  // Each poll asks the audio chain for a stream again, ignoring the result, until one exists. This
  // way the test later sees the stream stop together with the monitor.
  ASSERT_TRUE(eventually([&] {
    (void)app->audio_chain.ensure_stream();
    return app->audio_chain.has_stream();
  }));

  ASSERT_TRUE(app->choose_monitored_viewer(1u));
  EXPECT_EQ(app->monitored_viewer, 1u);
  EXPECT_TRUE(app->audio_monitor);
  // The source is stored by its full published name, both in memory and in the file.
  EXPECT_EQ(app->config.audio_monitor_source, alpha.full_name());
  EXPECT_EQ(stored_config().audio_monitor_source, alpha.full_name());

  ASSERT_TRUE(app->choose_monitored_viewer(std::nullopt));
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_FALSE(app->audio_monitor);
  EXPECT_FALSE(app->audio_chain.has_stream()) << "the local output stops with the monitor";
  EXPECT_EQ(stored_config().audio_monitor_source, std::nullopt);
}

TEST_F(EngineVerbs, AMonitorOrOutputChoiceTheDatabaseRefusesOrOfAViewerOutsideTheListIsNotMade) {
  TestSender alpha("Alpha");
  discover(*app);
  show(0, "Alpha");
  // One past the last viewer, used for both kinds of choice.
  const std::size_t outside = app->viewers.size();

  const Status monitor_outside = app->choose_monitored_viewer(outside);
  const Status output_outside = app->choose_audio_output_viewer(outside);
  ASSERT_FALSE(monitor_outside);
  ASSERT_FALSE(output_outside);
  EXPECT_EQ(monitor_outside.error_code<ChoiceError>(), ChoiceError::NoViewer);
  EXPECT_EQ(output_outside.error_code<ChoiceError>(), ChoiceError::NoViewer);
  {
    // While this lock is held, the database write behind each choice is refused. The app reports
    // that as NotStored, with a message naming the lock.
    WriteLock lock(*app);
    const Status monitor = app->choose_monitored_viewer(0u);
    const Status output = app->choose_audio_output_viewer(0u);
    ASSERT_FALSE(monitor);
    ASSERT_FALSE(output);
    EXPECT_EQ(monitor.error_code<ChoiceError>(), ChoiceError::NotStored);
    EXPECT_EQ(output.error_code<ChoiceError>(), ChoiceError::NotStored);
    EXPECT_THAT(monitor.error(), ::testing::HasSubstr("locked"));
  }
  // After the lock is released, none of the refused choices has left a trace, either in memory or
  // in the file.
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_FALSE(app->audio_monitor);
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);
  EXPECT_EQ(app->config.audio_monitor_source, std::nullopt);
  EXPECT_EQ(app->config.audio_output_source, std::nullopt);
  EXPECT_EQ(stored_config().audio_monitor_source, std::nullopt);
  EXPECT_EQ(stored_config().audio_output_source, std::nullopt);
}

TEST_F(EngineVerbs, ChoosingTheAudioOutputViewerStoresItsSourceAndNoneClearsIt) {
  TestSender alpha("Alpha");
  discover(*app);
  show(2, "Alpha");
  ASSERT_TRUE(app->choose_audio_output_viewer(2u));
  EXPECT_EQ(app->audio_output_viewer, 2u);
  EXPECT_EQ(stored_config().audio_output_source, alpha.full_name());
  // A viewer with no source can still be chosen; the stored output source is then cleared rather
  // than kept from viewer 2.
  ASSERT_TRUE(app->choose_audio_output_viewer(3u));  // a viewer without a source: none stored
  EXPECT_EQ(app->audio_output_viewer, 3u);
  EXPECT_EQ(stored_config().audio_output_source, std::nullopt);
  ASSERT_TRUE(app->choose_audio_output_viewer(std::nullopt));
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);
}

// ---- Source assignment ----

TEST_F(EngineVerbs, AssigningASourceConnectsTheViewerAndStoresTheChoiceForTheLaunchpad) {
  TestSender alpha("Alpha");
  discover(*app);
  const std::size_t slot = *slot_of(*app, "Alpha");
  ASSERT_TRUE(app->assign_viewer_source(1, slot));
  EXPECT_EQ(app->viewers[1].source_index, slot);
  EXPECT_TRUE(app->viewers[1].media_key);
  // A single receiver exists for viewer 1's connection.
  EXPECT_EQ(receivers(*app), 1u);
  EXPECT_EQ(stored_config().quadrant_sources.at(1), alpha.full_name());
  // "Launchpad 1" is the active launchpad in this fixture; the assignment is written to its record
  // as well as to the configuration.
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->quadrant_sources.at(1), alpha.full_name());

  ASSERT_TRUE(app->unassign_viewer_source(1));
  EXPECT_FALSE(app->viewers[1].media_key);
  EXPECT_EQ(receivers(*app), 0u);
  EXPECT_EQ(stored_config().quadrant_sources.at(1), std::nullopt);
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->quadrant_sources.at(1), std::nullopt);
}

TEST_F(EngineVerbs, AnAssignmentOfAnUnlistedSourceOrToAViewerOutsideTheListIsRefusedAndStoresNothing) {
  // Held by pointer so Alpha can leave the network partway through the test.
  auto alpha = std::make_unique<TestSender>("Alpha");
  TestSender bravo("Bravo");
  discover(*app);
  const std::size_t gone = *slot_of(*app, "Alpha");
  const std::size_t here = *slot_of(*app, "Bravo");
  alpha.reset();
  discover(*app);
  // After Alpha leaves, its slot stays in source_slots, so the index `gone` still lies inside the
  // list yet names a source that is no longer listed.
  ASSERT_EQ(app->source_slots.size(), 2u) << "the slot of the source that left is kept";

  struct Case {
    std::size_t viewer, slot;
    ChoiceError error;
    const char* message;
  };
  // A slot whose source left, a slot index one past the list, and a viewer index one past the
  // list. The first two are NotListed, the last is NoViewer.
  const Case cases[] = {
      {0, gone, ChoiceError::NotListed, "Source not found"},
      {0, app->source_slots.size(), ChoiceError::NotListed, "Source not found"},
      {app->viewers.size(), here, ChoiceError::NoViewer, "Viewer index out of range"},
  };
  for (const Case& c : cases) {
    const Status assigned = app->assign_viewer_source(c.viewer, c.slot);
    ASSERT_FALSE(assigned) << c.viewer << " " << c.slot;
    EXPECT_EQ(assigned.error_code<ChoiceError>(), c.error) << c.viewer << " " << c.slot;
    EXPECT_EQ(assigned.error(), c.message);
  }
  EXPECT_FALSE(app->viewers[0].media_key);
  EXPECT_EQ(app->viewers[0].source_index, std::nullopt);
  EXPECT_EQ(receivers(*app), 0u);
  const Sources stored = stored_config().quadrant_sources;
  EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](const auto& s) { return !s; }));
}

TEST_F(EngineVerbs, AnAssignmentTheDatabaseRefusesConnectsNothingAndKeepsTheStoredChoice) {
  TestSender alpha("Alpha"), bravo("Bravo");
  discover(*app);
  show(0, "Alpha");
  // Remembered so the test can show the refused reassignment kept Alpha's connection.
  const std::string media_key = *app->viewers[0].media_key;
  {
    WriteLock lock(*app);
    const Status assigned = app->assign_viewer_source(0, *slot_of(*app, "Bravo"));
    ASSERT_FALSE(assigned);
    EXPECT_EQ(assigned.error_code<ChoiceError>(), ChoiceError::NotStored);
    EXPECT_THAT(assigned.error(), ::testing::HasSubstr("locked"));
    // Clearing the source needs the same database write and is refused the same way.
    const Status cleared = app->unassign_viewer_source(0);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error_code<ChoiceError>(), ChoiceError::NotStored);
  }
  EXPECT_EQ(app->viewers[0].media_key, media_key) << "the viewer still shows Alpha";
  EXPECT_EQ(app->config.quadrant_sources.at(0), alpha.full_name());
  EXPECT_EQ(stored_config().quadrant_sources.at(0), alpha.full_name());
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->quadrant_sources.at(0), alpha.full_name());
  EXPECT_EQ(receivers(*app), 1u);
}

TEST_F(EngineVerbs, ASourceWhoseReceiverCannotBeMadeIsReportedAndTheViewerShowsNothing) {
  TestSender alpha("Alpha");
  discover(*app);
  tc::set_create_fails(tc::Kind::Receiver, true);
  const Status assigned = app->assign_viewer_source(2, *slot_of(*app, "Alpha"));
  // Reset before any ASSERT, so a failed check cannot leave receiver creation broken for the tests
  // that follow.
  tc::set_create_fails(tc::Kind::Receiver, false);
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error_code<ChoiceError>(), ChoiceError::NotConnected);
  EXPECT_EQ(assigned.error(), "Failed to connect viewer to source");
  EXPECT_FALSE(app->viewers[2].media_key);
  EXPECT_EQ(receivers(*app), 0u);
  // The choice stays stored, in the configuration and for the launchpad alike.
  EXPECT_EQ(stored_config().quadrant_sources.at(2), alpha.full_name());
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->quadrant_sources.at(2), alpha.full_name());
}

// Viewers 0 and 3 both show Alpha. The refused clear must leave both connected and the stored
// choices intact, which shows the store is tried before anything is disconnected.
TEST_F(EngineVerbs, ClearingEverySourceIsStoredFirstAndARefusalKeepsTheViewersConnected) {
  TestSender alpha("Alpha");
  discover(*app);
  show(0, "Alpha");
  show(3, "Alpha");
  {
    WriteLock lock(*app);
    const Status cleared = app->unassign_all_sources();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error_code<ChoiceError>(), ChoiceError::NotStored);
  }
  EXPECT_TRUE(app->viewers[0].media_key && app->viewers[3].media_key);
  EXPECT_EQ(stored_config().quadrant_sources.at(3), alpha.full_name());

  ASSERT_TRUE(app->unassign_all_sources());
  EXPECT_FALSE(app->viewers[0].media_key || app->viewers[3].media_key);
  EXPECT_EQ(receivers(*app), 0u);
  const Sources stored = stored_config().quadrant_sources;
  EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](const auto& s) { return !s; }));
  const Sources launchpad = db().get_launchpad("Launchpad 1")->quadrant_sources;
  EXPECT_TRUE(std::all_of(launchpad.begin(), launchpad.end(), [](const auto& s) { return !s; }));
}

// ---- Layouts and launchpads ----

TEST_F(EngineVerbs, ALayoutChoiceTheDatabaseRefusesKeepsTheViewersAndAnAcceptedOneRebuildsThem) {
  // If the viewers were rebuilt, this address would change; its staying the same proves the
  // refused layout left them alone.
  const MultiviewerViewer* first = &app->viewers.front();
  {
    WriteLock lock(*app);
    EXPECT_FALSE(app->choose_layout("3x3"));
  }
  EXPECT_EQ(&app->viewers.front(), first);
  EXPECT_EQ(app->config.layout.name(), "2x2");
  EXPECT_EQ(stored_config().layout.name(), "2x2");

  ASSERT_TRUE(app->choose_layout("3x3"));
  // A 3x3 layout rebuilds the list with nine viewers, and the layout name is stored both in the
  // configuration and on the active launchpad.
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(stored_config().layout.name(), "3x3");
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->layout, "3x3");
}

TEST_F(EngineVerbs, ActivatingALaunchpadSavesTheOneLeftAndAppliesTheChosenOne) {
  app.reset();
  app = make_app_with_launchpads({"A", "B"});
  ASSERT_TRUE(db().save_launchpad("B", "3x3", {std::string("Cam B")}));
  // Set only in memory; activating another launchpad is what writes it to A's record.
  app->config.quadrant_sources = {std::string("Shown")};
  ASSERT_TRUE(app->activate_launchpad(*db().get_launchpad("B")));
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Shown")}));
  EXPECT_EQ(app->active_launchpad, "B");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(app->config.quadrant_sources, (Sources{std::string("Cam B")}));
  EXPECT_EQ(stored_config().last_active_launchpad, "B");

  // Without saving the one left: its stored sources stay as they were.
  app->config.quadrant_sources = {std::string("Changed")};
  // The second argument false skips saving the launchpad being left, so B's record keeps "Cam B"
  // rather than "Changed".
  ASSERT_TRUE(app->activate_launchpad(*db().get_launchpad("A"), false));
  EXPECT_EQ(db().get_launchpad("B")->quadrant_sources, (Sources{std::string("Cam B")}));
  EXPECT_EQ(app->active_launchpad, "A");
}

TEST_F(EngineVerbs, ALaunchpadChoiceTheDatabaseRefusesChangesNothing) {
  app.reset();
  app = make_app_with_launchpads({"A", "B"});
  ASSERT_TRUE(db().save_launchpad("B", "3x3", {std::string("Cam B")}));
  // Copied before the lock is taken, since reading B under the lock would be a database access.
  const MultiviewerLaunchpad b = *db().get_launchpad("B");
  {
    WriteLock lock(*app);
    EXPECT_FALSE(app->activate_launchpad(b));
  }
  EXPECT_EQ(app->active_launchpad, "A");
  // Four viewers means the 2x2 layout of A is still in place; B's 3x3 was not applied.
  EXPECT_EQ(app->viewers.size(), 4u);
  EXPECT_EQ(app->config.last_active_launchpad, "A");
  EXPECT_EQ(stored_config().last_active_launchpad, "A");
}

}  // namespace
}  // namespace ovrex::core::test
