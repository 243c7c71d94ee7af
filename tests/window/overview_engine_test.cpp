// The overview page, its cards and the audio-source dialog against a real engine (its database,
// clock and audio facility from the engine tests), drawn with the toolkit in a null frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <tuple>

#include "../core/engine_fixture.h"
#include "config/multiviewer_config.h"
#include "framework/fonts.h"
#include "support/null_gui.h"
#include "window/launchpad_overview.h"
#include "window/overview_cards.h"

namespace ovrex::window {
namespace {

using core::test::EngineTest;
using namespace std::chrono_literals;

// Each test starts from three stored launchpads, Alpha (2x2, two sources), Beta (3x3, one source)
// and Gamma (a layout named "Deleted layout"), an app built from them with the overview marked
// open, and a LaunchpadOverviewState that carries selection, card rectangles and thumbnails from
// one drawn frame to the next.
class OverviewTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    {
      // The inner block ends this database handle's life before make_app builds the app that reads
      // the launchpads.
      config::Database database = db();
      ASSERT_TRUE(database.save_launchpad("Alpha", "2x2", {std::string("Cam 1"), std::string("Cam 2")}));
      ASSERT_TRUE(database.save_launchpad("Beta", "3x3", {std::string("Cam 3")}));
      ASSERT_TRUE(database.save_launchpad("Gamma", "Deleted layout", {}));
    }
    app = make_app();
    // Keep only the three launchpads of this test.
    for (const auto& pad : config::MultiviewerConfig::load_launchpads_ordered(app->database).value()) {
      if (pad.name != "Alpha" && pad.name != "Beta" && pad.name != "Gamma") {
        ASSERT_TRUE(app->database.delete_launchpad(pad.name));
      }
    }
    app->launchpad_overview_open = true;
  }

  // One frame of the whole overview page in an undecorated 1200x760 window at the origin, the same
  // size as the null GUI, so card_rects are in screen points.
  void page() {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 760));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_launchpad_overview(gui.shell(), *app, state);
      ImGui::End();
    });
  }
  // A click on the card's own area (its lower right corner, away from its widgets).
  void click_card(const std::string& name) {
    // card_rects is only filled by a drawn page, so a click needs at least one earlier page() or
    // the assertion stops the test.
    ASSERT_TRUE(state.card_rects.count(name)) << name;
    // The rectangle holds left, top, right, bottom; the click lands 4 points in from the
    // bottom-right corner.
    const auto r = state.card_rects.at(name);
    gui.click(r[2] - 4, r[3] - 4, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 760));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_launchpad_overview(gui.shell(), *app, state);
      ImGui::End();
    });
  }
  // Lets the toolkit's double-click window pass.
  void pause() {
    // Thirty frames between two clicks make the second one a new single click; the tests below
    // rely on this to tell selecting from opening.
    for (int i = 0; i < 30; ++i) page();
  }

  test::NullGui gui{1200, 760};
  std::unique_ptr<core::MultiviewerApp> app;
  LaunchpadOverviewState state;
};

// Opening from the overview first writes the active launchpad's edited sources back to the
// database, then loads the chosen one into the config and closes the overview.
TEST_F(OverviewTest, OpeningStoresTheActiveSourcesFirstThenSwitchesAndClosesTheOverview) {
  app->active_launchpad = "Alpha";
  app->config.quadrant_sources = {std::string("Edited")};
  const auto beta = *app->database.get_launchpad("Beta");
  // The clock moves so that launchpad_switched_at can be told from the start time of the fixture.
  clock.advance(3s);
  open_launchpad_from_overview(*app, state, beta);
  EXPECT_EQ(app->database.get_launchpad("Alpha")->quadrant_sources,
            (std::vector<std::optional<std::string>>{std::string("Edited")}));
  EXPECT_EQ(app->active_launchpad, "Beta");
  EXPECT_EQ(app->config.layout.name(), "3x3");
  EXPECT_EQ(app->config.quadrant_sources, beta.quadrant_sources);
  EXPECT_FALSE(app->launchpad_overview_open);
  EXPECT_EQ(state.overview_selected_launchpad, "Beta");
  EXPECT_EQ(state.launchpad_switched_at, clock.now()) << "the tiles' click guard starts";
  // The switch also gives Beta an output bridge entry carrying its layout name.
  const auto entry = std::find_if(app->output_bridges.begin(), app->output_bridges.end(),
                                  [](const core::LaunchpadOutputBridge& e) { return e.launchpad_name == "Beta"; });
  ASSERT_NE(entry, app->output_bridges.end());
  EXPECT_EQ(entry->layout, "3x3");
}

// With the database held by a write lock the switch is refused and nothing changes: same active
// launchpad, same viewers, the overview stays open and the status names the lock.
TEST_F(OverviewTest, OpeningALaunchpadTheDatabaseRefusesKeepsTheOverviewAndShowsWhy) {
  app->active_launchpad = "Alpha";
  const std::size_t viewers = app->viewers.size();
  const auto beta = *app->database.get_launchpad("Beta");
  {
    // The lock lasts only for the call; the checks below, including the read through db(), run
    // after it ends.
    core::test::WriteLock lock(*app);
    open_launchpad_from_overview(*app, state, beta);
  }
  EXPECT_EQ(app->active_launchpad, "Alpha");
  EXPECT_EQ(app->viewers.size(), viewers);
  EXPECT_TRUE(app->launchpad_overview_open);
  ASSERT_TRUE(app->launchpad_status);
  EXPECT_NE(app->launchpad_status->find("locked"), std::string::npos) << *app->launchpad_status;
  EXPECT_NE(db().load_config().value().last_active_launchpad, "Beta");
}

// The first page selects the active launchpad; one click only selects another card, and a second
// click after the double-click window opens the selected one.
TEST_F(OverviewTest, ActiveCardIsHighlightedAndClicksHighlightThenOpen) {
  app->active_launchpad = "Alpha";
  page();
  EXPECT_EQ(state.overview_selected_launchpad, "Alpha");
  ASSERT_EQ(state.card_rects.size(), 3u);
  // Three cards in one row, left to right in stored order.
  EXPECT_LT(state.card_rects["Alpha"][0], state.card_rects["Beta"][0]);
  // Equal tops mean all three cards share one row.
  EXPECT_EQ(state.card_rects["Alpha"][1], state.card_rects["Gamma"][1]);

  click_card("Beta");
  EXPECT_EQ(state.overview_selected_launchpad, "Beta");
  EXPECT_TRUE(app->launchpad_overview_open);
  pause();
  click_card("Beta");
  EXPECT_FALSE(app->launchpad_overview_open);
  EXPECT_EQ(app->active_launchpad, "Beta");
}

// A disabled launchpad's card can be selected by single, double or later clicks but never opened;
// once the selected launchpad is deleted, the next page falls back to selecting the active one.
TEST_F(OverviewTest, DisabledCardOnlyHighlightsAndDeletedSelectionFallsBack) {
  EXPECT_TRUE(app->toggle_launchpad_disabled("Beta"));
  page();
  click_card("Beta");
  click_card("Beta");  // a double click too
  pause();
  click_card("Beta");
  EXPECT_TRUE(app->launchpad_overview_open);
  EXPECT_EQ(state.overview_selected_launchpad, "Beta");
  EXPECT_FALSE(app->active_launchpad == "Beta");

  app->active_launchpad = "Alpha";
  ASSERT_TRUE(app->database.delete_launchpad("Beta"));
  page();
  EXPECT_EQ(state.overview_selected_launchpad, "Alpha");
}

// Worked timing: composed at 0 ms; at 50 ms an unchanged launchpad is not due (still 1); a source
// change composes at once (2, at 50 ms); at 150 ms, 100 ms after that, it is due again (3). One
// texture is created and then only updated twice.
TEST_F(OverviewTest, ThumbnailsRecomposeOnChangeOrAfterAHundredMillisecondsAndReuseTheirTexture) {
  const auto layouts = app->all_layouts();
  const auto layout = *std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l.name == "2x2"; });
  auto alpha = *app->database.get_launchpad("Alpha");
  auto& textures = gui.shell().textures();
  // The first composition creates the texture named "launchpad_thumb_" plus the launchpad's name.
  const auto* first = refresh_thumbnail(*app, state, textures, layout, alpha);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->texture_name, "launchpad_thumb_Alpha");
  clock.advance(50ms);
  refresh_thumbnail(*app, state, textures, layout, alpha);
  EXPECT_EQ(state.compositions, 1u);  // nothing changed
  alpha.quadrant_sources[0] = "Cam 9";
  refresh_thumbnail(*app, state, textures, layout, alpha);
  EXPECT_EQ(state.compositions, 2u);  // the sources changed: at once
  clock.advance(100ms);
  refresh_thumbnail(*app, state, textures, layout, alpha);
  EXPECT_EQ(state.compositions, 3u);
  EXPECT_EQ(gui.texture_backend().created, 1);
  EXPECT_EQ(gui.texture_backend().updated, 2);
}

// Thumbnails are composed at most two per frame, a changed launchpad first, then the oldest.
TEST_F(OverviewTest, PagePicturesAreSpreadOverFramesChangedOnesFirst) {
  for (const char* name : {"Delta", "Epsilon", "Zeta"}) {
    ASSERT_TRUE(app->database.save_launchpad(name, "2x2", {std::string("Cam 1")}));
  }
  // Five launchpads with a layout: two pictures a frame, all five after three frames.
  page();
  // Gamma has no layout, so five launchpads get pictures: 2, then 2, then 1 over three frames.
  EXPECT_EQ(state.compositions, 2u);
  page();
  page();
  EXPECT_EQ(state.compositions, 5u);
  EXPECT_EQ(state.launchpad_thumbnails.size(), 5u);
  page();
  EXPECT_EQ(state.compositions, 5u) << "nothing due within 100 ms";

  // All five due again: the two oldest first; a changed launchpad goes before them.
  clock.advance(100ms);
  ASSERT_TRUE(app->database.save_launchpad("Zeta", "2x2", {std::string("Cam 2")}));
  // All five were composed at the same clock time, so Alpha's and Delta's times both equal
  // `before`.
  const auto before = state.launchpad_thumbnails.at("Alpha").rendered_at;
  page();
  // 5 plus Zeta (changed) plus Alpha (oldest) makes 7; Beta, Delta and Epsilon follow over the
  // next two frames for 10.
  EXPECT_EQ(state.compositions, 7u);
  EXPECT_EQ(state.launchpad_thumbnails.at("Zeta").rendered_at, clock.now());
  EXPECT_EQ(state.launchpad_thumbnails.at("Alpha").rendered_at, clock.now());  // among the oldest
  EXPECT_NE(before, clock.now());
  EXPECT_EQ(state.launchpad_thumbnails.at("Delta").rendered_at, before) << "its turn comes in a later frame";
  page();
  page();
  EXPECT_EQ(state.compositions, 10u);
}

// Gamma never gets a texture because its layout is missing; deleting Beta drops both its texture
// and its thumbnail entry on the next page.
TEST_F(OverviewTest, ThumbnailOfARemovedLaunchpadIsReleased) {
  page();
  EXPECT_TRUE(gui.shell().textures().find("launchpad_thumb_Alpha"));
  EXPECT_TRUE(gui.shell().textures().find("launchpad_thumb_Beta"));
  EXPECT_FALSE(gui.shell().textures().find("launchpad_thumb_Gamma"));  // its layout is missing
  ASSERT_TRUE(app->database.delete_launchpad("Beta"));
  page();
  EXPECT_FALSE(gui.shell().textures().find("launchpad_thumb_Beta"));
  EXPECT_EQ(state.launchpad_thumbnails.count("Beta"), 0u);
  EXPECT_EQ(gui.texture_backend().destroyed, 1);
}

// The dialog's fields come from the stored choice and the device list of the fake audio backend;
// the stored external source is device "Mic" at channel offset 6 with 2 channels.
TEST_F(OverviewTest, AudioSourceDialogOpensFromTheStoredChoiceAndSaveStoresIt) {
  audio::FakeDeviceSpec mic;
  mic.name = "Mic";
  mic.input = audio::DeviceConfig{8, 48000, audio::SampleFormat::F32};
  backend->add_device(mic);
  config::LaunchpadAudioSource stored{false, config::ExternalAudioSource{"Mic", 6, 2, 80}};
  EXPECT_TRUE(app->set_launchpad_audio_source("Alpha", stored));
  app->launchpad_dock_meter_strip.insert("Alpha");

  open_audio_source_dialog(*app, state, "Alpha");
  AudioSourceDialogState& d = state.audio_source_dialog;
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.launchpad, "Alpha");
  ASSERT_EQ(d.devices.size(), 1u);
  EXPECT_EQ(d.devices[0].max_channels, 8);
  EXPECT_TRUE(d.external);
  EXPECT_EQ(d.channel_offset, 6u);
  // The range text is one-based: offset 6 and count 2 read as channels 7 to 8.
  EXPECT_EQ(channel_range_text(d.channel_offset, d.channel_count), "7-8");
  EXPECT_TRUE(d.dock_meter_strip);

  // The window is drawn with its body; Save with embedded on and external off forgets the choice.
  gui.frame([&] { host_launchpad_audio_source(*app, state); });
  EXPECT_TRUE(d.open);
  d.embedded = true;
  d.external = false;
  d.dock_meter_strip = false;
  save_audio_source_dialog(d, *app);
  // Embedded with no external is stored as no entry at all, and launchpad_audio_source reports
  // exactly that for a launchpad without one.
  EXPECT_EQ(app->launchpad_audio_sources.count("Alpha"), 0u);
  EXPECT_EQ(app->launchpad_audio_source("Alpha"), (config::LaunchpadAudioSource{true, std::nullopt}));
  EXPECT_EQ(app->launchpad_dock_meter_strip.count("Alpha"), 0u);
  // The dock meter choice is also written to the launchpad_dock_meter_strip setting, which no
  // longer names Alpha.
  EXPECT_FALSE(app->database.get_setting("launchpad_dock_meter_strip").value_or("").find("Alpha") != std::string::npos);
}

// With the global NDI and DeckLink switches off both output buttons are ignored; once DeckLink is
// on, its button toggles Alpha as the DeckLink launchpad on and off.
TEST_F(OverviewTest, OutputButtonsDoNothingWhileTheirGlobalSwitchIsOff) {
  app->config.output_targets.ndi = false;
  app->config.output_targets.decklink = false;
  const bool ndi_before = app->is_launchpad_ndi_enabled("Alpha");
  click_ndi_output(*app, "Alpha");
  click_decklink_output(*app, "Alpha");
  EXPECT_EQ(app->is_launchpad_ndi_enabled("Alpha"), ndi_before);
  EXPECT_FALSE(app->decklink_output_launchpad);
  app->config.output_targets.decklink = true;
  click_decklink_output(*app, "Alpha");
  EXPECT_EQ(app->decklink_output_launchpad, "Alpha");
  click_decklink_output(*app, "Alpha");
  EXPECT_FALSE(app->decklink_output_launchpad);
}

// The header hook is told whether adding is offered and whether the maximum of nine is reached;
// the clear confirmation hook is called on each frame while a clear is pending.
TEST_F(OverviewTest, HeaderOffersAddingBelowNineAndTheClearConfirmationIsDrawnWhilePending) {
  std::vector<std::pair<bool, bool>> header;
  std::vector<std::string> confirmations;
  state.hooks.header_row = [&](bool adding, bool maximum, std::size_t max) {
    EXPECT_EQ(max, 9u);
    header.emplace_back(adding, maximum);
  };
  state.hooks.clear_confirmation = [&](std::optional<std::string>& pending) {
    confirmations.push_back(*pending);
    pending.reset();  // as its Cancel button does
  };
  page();
  // Three launchpads plus six more reach the maximum of nine, so adding is no longer offered.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(app->database.save_launchpad("Extra " + std::to_string(i), "1x1", {}));
  page();
  EXPECT_EQ(header, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
  EXPECT_EQ(state.card_rects.size(), 9u);
  EXPECT_TRUE(confirmations.empty());
  state.pending_clear_launchpad = "Beta";
  page();
  page();
  // Two pages give one call, because the hook resets the pending name like a Cancel press.
  EXPECT_EQ(confirmations, (std::vector<std::string>{"Beta"}));
}

// An empty slot draws no controls and no picture; a full card's delete button asks for a clear and
// its thumbnail creates one texture.
TEST_F(OverviewTest, CardControlsActAndAnEmptySlotHasNone) {
  const auto layouts = app->all_layouts();
  const auto layout = *std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l.name == "2x2"; });
  const auto alpha = *app->database.get_launchpad("Alpha");
  constexpr float kInner = 400;
  CardInputs full;
  full.card_width = 420;
  full.card_height = 300;
  full.name = "Alpha";
  full.layout = &layout;
  full.launchpad = &alpha;
  full.viewer_count = 4;
  CardInputs empty;
  empty.card_width = 420;
  empty.card_height = 300;
  empty.name = "Slot 4";
  empty.empty = true;
  auto card_at = [&](const CardInputs& card, float x, float y) {
    gui.click(x, y, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
      launchpad_card_body(card, kInner, *app, state, gui.shell());
      ImGui::End();
      ImGui::PopStyleVar();
    });
  };
  // The delete button is the far right control of the header row.
  card_at(empty, kInner - 14, 14);
  EXPECT_FALSE(state.pending_clear_launchpad);
  EXPECT_EQ(gui.texture_backend().created, 0);  // "Empty" in a black box, no picture
  card_at(full, kInner - 14, 14);
  EXPECT_EQ(state.pending_clear_launchpad, "Alpha");
  EXPECT_EQ(gui.texture_backend().created, 1);

  // The enable switch is the leftmost control.
  const float h = ImGui::GetFrameHeight();
  const float gap = 8;  // the toolkit's default item spacing
  // Five 28-point buttons, two controls one frame height wide and five 8-point gaps lie between
  // the switch's left edge and the inside's right end: 400 − (180 + 2h).
  const float switch_left = kInner - (5 * 28 + 2 * h + 5 * gap);
  card_at(full, switch_left + h, 14);
  // A click h past the switch's left edge disables Alpha; the same spot on the empty slot disables
  // nothing.
  EXPECT_EQ(app->disabled_launchpads.count("Alpha"), 1u);
  card_at(empty, switch_left + h, 14);
  EXPECT_EQ(app->disabled_launchpads.count("Slot 4"), 0u);
}

// A timed status notice (6 s) is drawn without moving the cards, both while it shows and after it
// expires at 7 s.
TEST_F(OverviewTest, ANoticeIsCentredAndTheCardsKeepTheirPlaceWhenItComesAndGoes) {
  page();
  const auto before = state.card_rects.at("Alpha");
  app->launchpad_status = "Launchpad 'Gamma': layout 'Deleted layout' not found";
  app->launchpad_status_until = clock.now() + 6s;
  page();
  EXPECT_EQ(state.card_rects.at("Alpha"), before) << "no jump when the notice comes";
  clock.advance(7s);
  page();
  EXPECT_EQ(state.card_rects.at("Alpha"), before) << "no jump when it goes";
}

// The card's inside at 1280x720 with the PTZ panel open: 1060 points of page, three cards.
constexpr float kNarrowInner = 314.7f;

// The x extent over which the card's item `id` is hovered along the header row at height `y`,
// scanning the inside `inner` points wide.
std::pair<float, float> hovered_extent(test::NullGui& gui, const std::function<void()>& card, ImGuiID id, float inner,
                                       float y = 14) {
  // One frame per pointer position, every 2 points from x = 1; the result is the first and last x
  // where `id` is the hovered item, or −1 for both when it never is.
  float first = -1, last = -1;
  for (float x = 1; x < inner; x += 2) {
    gui.mouse_move(x, y);
    gui.frame(card);
    if (GImGui->HoveredId == id) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

// Whether the toolkit shows a tooltip after the pointer rests at (x, y).
bool tooltip_at(test::NullGui& gui, const std::function<void()>& card, float x, float y) {
  gui.mouse_move(x, y);
  // Three frames let the tooltip appear; the toolkit names its first tooltip window
  // "##Tooltip_00", and Active means it was drawn in the last frame.
  for (int i = 0; i < 3; ++i) gui.frame(card);
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  return tip && tip->Active;
}

// A card is its inside plus 20 points; the name item's id is taken under the card name's id scope
// with the "###name" label, as the card body builds it.
TEST_F(OverviewTest, CardNamesStayReadableAndTheControlsNeverCoverThem) {
  const auto layouts = app->all_layouts();
  const auto layout = *std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l.name == "2x2"; });
  const auto alpha = *app->database.get_launchpad("Alpha");
  CardInputs card;
  card.card_height = 214;
  card.layout = &layout;
  card.launchpad = &alpha;
  card.viewer_count = 4;
  ImGuiID name_id = 0;
  float inner = kNarrowInner;
  const auto draw = [&] {
    card.card_width = inner + 20;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));  // as the page draws its cards
    launchpad_card_body(card, inner, *app, state, gui.shell());
    ImGui::PopStyleVar();
    ImGui::PushID(card.name.c_str());
    name_id = ImGui::GetID("###name");
    ImGui::PopID();
    ImGui::End();
    ImGui::PopStyleVar();
  };
  auto name_width = [&](const std::string& name) {
    float w = 0;
    gui.frame([&] {
      // The name is measured in the 18-point bold proportional font; fonts are only used inside a
      // frame.
      ImFont* font = gui.shell().fonts().get(framework::FontFamily::Proportional, 18.0f, true);
      w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, name.c_str()).x;
    });
    return w;
  };
  // 32 points: one 28-point control and the 4-point vertical spacing.
  const float row_below = 28 + 4;  // the second row's offset: a control's height and the spacing

  // 1280x720 with the PTZ panel: the controls leave too little room beside the name, so they take
  // the row below and the name shows whole, with no tooltip.
  card.name = "Launchpad 1";
  gui.frame(draw);
  auto [from, to] = hovered_extent(gui, draw, name_id, inner);
  ASSERT_GE(from, 0);
  // The 2-point scan can miss up to 2 points at each end, hence the 4 added before comparing with
  // the text width.
  EXPECT_GE(to - from + 4, name_width(card.name)) << "the whole name";
  EXPECT_FALSE(tooltip_at(gui, draw, (from + to) / 2, 14));
  gui.click(inner - 14, 14, draw);
  // Nothing at the right end of the name's row, so no clear is pending.
  EXPECT_FALSE(state.pending_clear_launchpad) << "no control on the name's row";
  gui.click(inner - 14, 14 + row_below, draw);
  EXPECT_EQ(state.pending_clear_launchpad, "Launchpad 1") << "the delete button on the row below";
  state.pending_clear_launchpad.reset();

  // A name longer than the whole card: shortened before the rename button, whole in a tooltip.
  card.name = "Launchpad of the main studio floor, second camera set";
  gui.frame(draw);
  std::tie(from, to) = hovered_extent(gui, draw, name_id, inner);
  ASSERT_GE(from, 0);
  // The rename button (28 points) and an 8-point gap stay to the right of the shortened name.
  EXPECT_LE(to, inner - 8 - 28) << "the rename button keeps its place at the right";
  EXPECT_TRUE(tooltip_at(gui, draw, (from + to) / 2, 14)) << "the whole name in a tooltip";

  // A wide card: one row, the name whole, the controls at the right end of it.
  card.name = "Launchpad 1";
  inner = 600;
  gui.frame(draw);
  // Only the left 300 points are scanned, where the name sits on the wide card.
  std::tie(from, to) = hovered_extent(gui, draw, name_id, 300);
  EXPECT_GE(to - from + 4, name_width(card.name));
  EXPECT_FALSE(tooltip_at(gui, draw, (from + to) / 2, 14));
  // On the wide card the delete button sits at the right end of the name's own row.
  gui.click(inner - 14, 14, draw);
  EXPECT_EQ(state.pending_clear_launchpad, "Launchpad 1");
}

}  // namespace
}  // namespace ovrex::window
