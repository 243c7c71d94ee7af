// The preferences window body: tab captions, selection by click in the same frame, the changed
// flag and the Close button.

#include <gtest/gtest.h>

#include <imgui.h>

#include "common/utf8.h"
#include "framework/layout.h"
#include "framework/settings.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// A tab that records the number of each frame its body is drawn in, and reports a change only in
// the frame named by change_in_frame; while that is unset, ui never reports one.
struct FakeTab : SettingsTab {
  FakeTab(std::string label, std::uint32_t icon) : label_(std::move(label)), icon_(icon) {}
  std::string_view label() const override { return label_; }
  std::uint32_t icon() const override { return icon_; }
  bool ui(ShellContext& shell) override {
    drawn_in.push_back(shell.frame_number());
    return change_in_frame && *change_in_frame == shell.frame_number();
  }
  std::string label_;
  std::uint32_t icon_;
  std::vector<std::uint64_t> drawn_in;
  std::optional<std::uint64_t> change_in_frame;
};

// Seven tabs in a fixed order. Video and Recordings carry the same icon index, and index 3 is
// Audio, which the click test aims at.
std::vector<std::unique_ptr<SettingsTab>> host_tabs() {
  std::vector<std::unique_ptr<SettingsTab>> tabs;
  const std::pair<const char*, std::uint32_t> list[] = {{"Video", 2110}, {"Output", 372}, {"Display", 1256},
                                                        {"Audio", 2147}, {"PTZ", 468},    {"API", 1080},
                                                        {"Recordings", 2110}};
  for (auto [label, icon] : list) tabs.push_back(std::make_unique<FakeTab>(label, icon));
  return tabs;
}

// The cast holds because every tab built by host_tabs is a FakeTab.
FakeTab& tab(std::vector<std::unique_ptr<SettingsTab>>& tabs, std::size_t i) {
  return static_cast<FakeTab&>(*tabs[i]);
}

// Keeps the state settings_window_body reads and writes from frame to frame. draw places a
// fixed-size window with no title bar at the origin, so the positions tab_centre computes match
// the toolkit's layout.
struct Host {
  std::vector<std::unique_ptr<SettingsTab>> tabs = host_tabs();
  std::size_t selected = 0;
  bool open = true;
  bool changed = false;
  float width = 1000;
  const char* name = "Preferences";
  ImVec2 close_min, close_max;

  void draw(ShellContext& shell) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 600));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    settings_window_body(tabs, selected, open, changed, shell);
    // Read straight after the body, so the last item, the Close button, is what gets recorded; the
    // tests click its centre.
    close_min = ImGui::GetItemRectMin();
    close_max = ImGui::GetItemRectMax();
    ImGui::End();
  }
  // The centre of tab i's button on the first row (no wrapping at this width).
  ImVec2 tab_centre(std::size_t i) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = style.WindowPadding.x;
    // Adds each earlier button's width plus the item spacing. For i = 1, x = padding + width(Video
    // caption) + spacing, and then half of Output's width is added.
    for (std::size_t k = 0; k < i; ++k) x += button_width(tab_caption(*tabs[k])) + style.ItemSpacing.x;
    return ImVec2(x + button_width(tab_caption(*tabs[i])) / 2, style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
  }
};

TEST(SettingsWindow, TabCaptionIsItsGlyphTwoSpacesAndItsLabel) {
  auto tabs = host_tabs();
  std::string video;
  append_utf8(video, 0xE04B);
  EXPECT_EQ(tab_caption(*tabs[0]), video + "  Video");
  EXPECT_EQ(tab_caption(*tabs[6]).substr(0, 3), tab_caption(*tabs[0]).substr(0, 3))
      << "Video and Recordings share a glyph";
  // Pairs each icon index that host_tabs uses with the code point icon_code_point must return for
  // it.
  const std::pair<std::uint32_t, char32_t> table[] = {{372, 0xE307}, {468, 0xE074}, {1080, 0xE894},
                                                      {1256, 0xEF5B}, {2110, 0xE04B}, {2147, 0xE050}};
  for (auto [index, code] : table) EXPECT_EQ(icon_code_point(index), code) << index;
  // An index outside the table leaves the caption as the bare label.
  EXPECT_EQ(tab_caption(FakeTab("Other", 9999)), "Other");
}

TEST(SettingsWindow, AClickOnATabShowsItsBodyInTheSameFrame) {
  test::NullGui gui;
  Host host;
  ImVec2 audio;
  gui.frame([&] {
    host.draw(gui.shell());
    audio = host.tab_centre(3);
  });
  EXPECT_EQ(tab(host.tabs, 0).drawn_in.size(), 1u);
  // The press and the release frames both draw the host, so the selection has to take effect
  // within the click's own frames.
  gui.click(audio.x, audio.y, [&] { host.draw(gui.shell()); });
  EXPECT_EQ(host.selected, 3u);
  // The test expects the click's last frame to be one before the current frame number. Audio's
  // body must first appear in that frame, and Video's body must last appear in the frame before
  // it.
  const std::uint64_t release_frame = gui.shell().frame_number() - 1;
  ASSERT_FALSE(tab(host.tabs, 3).drawn_in.empty());
  EXPECT_EQ(tab(host.tabs, 3).drawn_in.front(), release_frame);
  EXPECT_EQ(tab(host.tabs, 0).drawn_in.back(), release_frame - 1) << "only the selected tab's body is drawn";
  for (std::size_t i : {1u, 2u, 4u, 5u, 6u}) EXPECT_TRUE(tab(host.tabs, i).drawn_in.empty()) << i;
}

TEST(SettingsWindow, TheChangedFlagStaysSetAndCloseClearsTheOpenFlag) {
  test::NullGui gui;
  Host host;
  // Only frame 1 reports a change; the later frames report none, yet changed must stay set.
  tab(host.tabs, 0).change_in_frame = 1;
  for (int i = 0; i < 4; ++i) gui.frame([&] { host.draw(gui.shell()); });
  EXPECT_TRUE(host.changed);
  EXPECT_TRUE(host.open);
  const ImVec2 close((host.close_min.x + host.close_max.x) / 2, (host.close_min.y + host.close_max.y) / 2);
  gui.click(close.x, close.y, [&] { host.draw(gui.shell()); });
  EXPECT_FALSE(host.open);
  EXPECT_TRUE(host.changed);
}

TEST(SettingsWindow, AnIndexBeyondTheTabsDrawsNoBody) {
  test::NullGui gui;
  Host host;
  // There are seven tabs, so index 7 is one past the last.
  host.selected = 7;
  gui.frame([&] { host.draw(gui.shell()); });
  for (std::size_t i = 0; i < host.tabs.size(); ++i) EXPECT_TRUE(tab(host.tabs, i).drawn_in.empty());
}

TEST(SettingsWindow, ANarrowWindowWrapsTheTabButtonsOntoMoreRows) {
  test::NullGui gui;
  Host wide, narrow;
  // At this width the seven captions cannot share one row, so the Close button must sit more than
  // two frame heights lower than in the wide window.
  narrow.width = 220;
  // A distinct name gives it a separate toolkit window, because both hosts are drawn in the same
  // frame.
  narrow.name = "Narrow";
  gui.frame([&] {
    wide.draw(gui.shell());
    narrow.draw(gui.shell());
  });
  EXPECT_GT(narrow.close_min.y, wide.close_min.y + 2 * ImGui::GetFrameHeight());
}

}  // namespace
}  // namespace ovrex::framework
