// The multiviewer's About page and package list drawn by the real shell on a virtual X server,
// with the embedded pictures fitted to their places (screenshots kept in
// $OVREX_KEEP_SCREENSHOTS when that is set).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "framework/about_page.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "framework/update/updater.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "window/about_content.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

TEST(AboutContent, FillsTheProductsDescription) {
  const auto c = about::about_config();
  EXPECT_EQ(c.window_title, "About Quarn | Ovrex");
  EXPECT_EQ(c.version, "1.0.88");
  ASSERT_EQ(c.features.size(), 9u);
  EXPECT_EQ(c.features[8], "Supports NDI® Discovery Server");
  ASSERT_TRUE(c.licenses_text.has_value());
  const auto entries = framework::parse_license_entries(*c.licenses_text);
  EXPECT_EQ(entries.size(), 25u);
  // The libraries the program links, and none it no longer uses.
  const auto listed = [&](std::string_view start) {
    // `rfind(start, 0) == 0` only looks for `start` at position 0, so this is a prefix test. An
    // entry "GLFW 3.x" counts as "GLFW", but an entry merely containing "JACK" elsewhere in its
    // name does not.
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first.rfind(start, 0) == 0; });
  };
  for (const char* linked : {"Dear ImGui", "GLFW", "FreeType", "SQLite", "PortAudio", "alsa-lib", "JACK",
                             "libjpeg-turbo", "OpenSSL", "libcurl", "libsodium", "libarchive", "libX11"}) {
    EXPECT_TRUE(listed(linked)) << linked;
  }
  EXPECT_FALSE(listed("oneTBB")) << "no longer used";
  ASSERT_TRUE(c.notice_line.has_value());
  // The notice ends with the updater's platform key, so the expected text is built at run time
  // rather than written out.
  EXPECT_EQ(*c.notice_line, std::string("© Quarn. All rights reserved. • ") + framework::update::platform_key());
  EXPECT_FALSE(c.logo_link.has_value());
  EXPECT_EQ(c.credit_links.size(), 2u);
}

// Test app that the shell drives once per frame. Each call reapplies the theme, makes sure the
// icon and logo textures exist, and draws the About window at (20,20) and the licences window at
// (600,20), so the two sit side by side in the 1520-wide window.
struct AboutApp : framework::App {
  framework::AboutPageState state;
  int frames = 0;
  void ui(framework::ShellContext& shell) override {
    framework::theme::apply_theme(nullptr, true);
    const auto config = about::about_config();
    framework::ensure_about_textures(state, about::icon_png(), about::logo_png(), shell.textures());
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    framework::show_about_window(config, state, about::kPrivacyLink, about::kEulaLink);
    ImGui::SetNextWindowPos(ImVec2(600, 20));
    framework::show_licenses_window(config, state);
    // The fourth call closes the shell, so exactly four frames are drawn. The repaint request
    // keeps frames coming without any input events, so the count can reach four on its own.
    if (++frames >= 4) shell.close();
    shell.request_repaint_after(10ms);
  }
};

TEST(AboutScreens, PageWithPicturesAndPackageList) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  test::TempDir dir;
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const auto shot = (keep ? std::filesystem::path(keep) : dir.path()) / "about.png";
  // Deletes any shot left from an earlier run, so the exists check at the end proves this run
  // wrote it.
  std::filesystem::remove(shot);
  ::setenv("OVREX_SCREENSHOT", ("3:" + shot.string()).c_str(), 1);
  framework::WindowOptions options;
  options.title = "about";
  options.inner_width = 1520;
  options.inner_height = 900;
  auto status = framework::run_native("ovrex-about-test", options, [&](framework::ShellContext&) {
    auto app = std::make_unique<AboutApp>();
    app->state.about_open = true;
    app->state.third_party_open = true;
    return app;
  });
  ::unsetenv("OVREX_SCREENSHOT");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(AboutPictures, EmbeddedPicturesFitTheirPlaces) {
  // Texture backend that ignores pixel data and hands out handles 1, 2, 3 and so on from `n`. No
  // texture gets handle 0, and the test needs no graphics device.
  struct Probe : framework::TextureBackend {
    std::uintptr_t create(int, int, const std::uint8_t*) override { return ++n; }
    void update(std::uintptr_t, int, int, bool, const std::uint8_t*) override {}
    void destroy(std::uintptr_t) override {}
    std::uintptr_t n = 0;
  };
  framework::TextureRegistry textures(std::make_unique<Probe>());
  framework::AboutPageState state;
  framework::ensure_about_textures(state, about::icon_png(), about::logo_png(), textures);
  // Both pictures must have been registered before their recorded sizes can be checked. The find
  // calls below confirm they were stored under the names about_icon and about_logo.
  ASSERT_TRUE(state.icon && state.logo);
  EXPECT_EQ(state.icon->width, 64);
  EXPECT_EQ(state.icon->height, 64);
  EXPECT_EQ(state.logo->width, 300);
  EXPECT_EQ(state.logo->height, 104);
  EXPECT_TRUE(textures.find("about_icon") && textures.find("about_logo"));
}

}  // namespace
}  // namespace ovrex::window
