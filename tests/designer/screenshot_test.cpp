// The designer's window on a virtual X server: a layout with a box of every kind, and the
// properties of a studio clock. Each run writes a picture of the window and checks the colours
// the canvas and panels must show. OVREX_TEST_SHOT_DIR keeps copies of the pictures.

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <filesystem>

#include "designer/designer_app.h"
#include "designer/editing.h"
#include "framework/shell.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ovrex::designer {
namespace {

namespace fs = std::filesystem;

// Draws the designer and closes the window a few frames after the picture was taken.
struct ShotApp : framework::App {
  // Filled by the factory in shoot(), which moves the test's designer in; each frame draws it into
  // the shell.
  std::unique_ptr<MVDesignerApp> designer;
  void ui(framework::ShellContext& shell) override {
    designer->ui(shell);
    if (shell.frame_number() >= 6) shell.close();
    // Another frame is asked for every time, so the frame number keeps rising and the close at
    // frame 6 comes without any input to the window.
    shell.request_repaint();
  }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Pixels of exactly this colour.
  int count(int r, int g, int b) const {
    int n = 0;
    // The bound `i + 3 < size` stops before a partial pixel at the end; alpha is ignored, and an
    // empty picture counts 0.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
      if (rgba[i] == r && rgba[i + 1] == g && rgba[i + 2] == b) ++n;
    return n;
  }
};

class DesignerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion in SetUp ends the test here, so no window is opened without the virtual server.
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    // The designer's logo folder must exist before a test writes brand.png into it and designer()
    // points the app at it.
    fs::create_directories(tmp / "logos");
  }
  // Unset so the screenshot request of one test does not carry over to later tests in the same
  // process.
  void TearDown() override { ::unsetenv("OVREX_SCREENSHOT"); }

  Picture shoot(std::unique_ptr<MVDesignerApp> designer, const std::string& name) {
    const fs::path file = tmp / name;
    ::setenv("OVREX_SCREENSHOT", ("3:" + file.string()).c_str(), 1);
    framework::WindowOptions options;
    options.title = "Quarn | Ovrex - Layout Designer";
    options.inner_width = 1280;
    options.inner_height = 800;
    // Blocks until ShotApp closes the window; the factory moves `designer` into the app, so each
    // designer can be shot only once.
    const Status status = framework::run_native("Layout Designer", options, [&](framework::ShellContext&) {
      auto app = std::make_unique<ShotApp>();
      app->designer = std::move(designer);
      return app;
    });
    // EXPECT rather than ASSERT, so the picture is still read and the size checks report what was
    // written.
    EXPECT_TRUE(status) << status.error();
    Picture p;
    int channels = 0;
    // The last argument 4 asks for RGBA whatever the file holds; on failure `data` is null, `rgba`
    // stays empty and every count is 0.
    unsigned char* data = stbi_load(file.c_str(), &p.width, &p.height, &channels, 4);
    if (data) {
      // Widened to size_t before multiplying; 1280 x 800 x 4 gives 4,096,000 bytes.
      p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
      stbi_image_free(data);
    }
    // copy_file throws if the folder named by OVREX_TEST_SHOT_DIR does not exist.
    if (const char* keep = std::getenv("OVREX_TEST_SHOT_DIR")) fs::copy_file(file, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    return p;
  }

  std::unique_ptr<MVDesignerApp> designer() {
    auto app = std::make_unique<MVDesignerApp>();
    const fs::path logos = tmp / "logos";
    app->logos_dir = [logos] { return logos; };
    return app;
  }

  test::XServer x;
  test::TempDir tmp;
};

TEST_F(DesignerWindow, ALayoutWithEveryBoxKind) {
  // A logo picture: a blue and orange gradient.
  std::vector<unsigned char> logo(64 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // Red rises by 4 per column and blue falls by 4: column 0 is (0,120,255), column 1 is
      // (4,120,251).
      unsigned char* p = &logo[static_cast<std::size_t>(y * 64 + x) * 4];
      p[0] = static_cast<unsigned char>(x * 4), p[1] = 120, p[2] = static_cast<unsigned char>(255 - x * 4), p[3] = 255;
    }
  // The row stride is 64 pixels x 4 bytes; stbi_write_png returns 0 on failure.
  ASSERT_TRUE(stbi_write_png((tmp / "logos/brand.png").c_str(), 64, 32, 4, logo.data(), 64 * 4));

  auto app = designer();
  app->add_viewer_with_preset(1);
  app->add_viewer_with_preset(3);
  app->add_viewer_with_preset(3);
  app->add_clock_widget();
  // back() is the box just added by the call above, so each setting goes to that widget.
  app->layout.boxes.back().timezone = "Asia/Tokyo";
  app->layout.boxes.back().show_tz_label = true;
  app->add_clock_date_widget();
  app->layout.boxes.back().clock_color = config::Rgba{255, 255, 0, 255};
  app->add_studio_clock_widget();
  app->add_logo_widget();
  app->layout.boxes.back().logo_path = "brand.png";
  app->add_audio_bars_widget();
  app->layout.boxes.back().audio_bars_channel_count = 4;
  // Selects the box at index 1, whose fill the check for (60,80,120) looks for.
  app->selected = {1};
  const Picture p = shoot(std::move(app), "designer-every-kind.png");
  ASSERT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 800);
  EXPECT_GT(p.count(30, 30, 30), 1000) << "canvas background";
  EXPECT_GT(p.count(50, 50, 50), 1000) << "viewer box fill";
  EXPECT_GT(p.count(60, 80, 120), 1000) << "selected box fill";
  EXPECT_GT(p.count(255, 255, 0), 1000) << "coloured clock";
  EXPECT_GT(p.count(255, 0, 0), 50) << "studio clock dots and outline";
  EXPECT_GT(p.count(60, 200, 60), 100) << "audio bar levels";
  // Counts the logo's first-column colours and a near neighbour; any one pixel of them is enough.
  EXPECT_GT(p.count(0, 120, 255) + p.count(4, 120, 251) + p.count(0, 120, 254), 0) << "logo picture";
}

TEST_F(DesignerWindow, StudioClockProperties) {
  auto app = designer();
  app->add_viewer_with_preset(2);
  app->add_studio_clock_widget();
  app->layout.boxes.back().timezone = "Europe/London";
  app->layout.boxes.back().show_tz_label = true;
  // The zone list in the properties panel is shown filtered by "eu"; its frame is what (96,96,96)
  // counts.
  app->tz_filter = "eu";
  const Picture p = shoot(std::move(app), "designer-studio-clock-properties.png");
  ASSERT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 800);
  EXPECT_GT(p.count(96, 96, 96), 50) << "zone list frame";
  EXPECT_GT(p.count(255, 0, 0), 100) << "colour swatch and studio clock";
}

TEST_F(DesignerWindow, MenuBarStatusAndDialogs) {
  auto app = designer();
  app->add_viewer_with_preset(3);
  app->status = "☑ Saved layout 'Studio A'";
  app->show_unsaved_dialog = true;
  app->pending_action = PendingAction::new_layout();
  app->manage_layouts.open = true;
  app->manage_layouts.layouts = {config::CustomLayout{"Studio A", std::vector<config::ViewerBox>(5)},
                                 config::CustomLayout{"Gallery", {}}};
  app->manage_layouts.selected = "Gallery";
  app->manage_layouts.error = "Layout not found";
  const Picture p = shoot(std::move(app), "designer-dialogs.png");
  ASSERT_EQ(p.width, 1280);
  int reddish = 0;  // anti-aliased text in pure red
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    if (p.rgba[i] > 150 && p.rgba[i + 1] < 40 && p.rgba[i + 2] < 40) ++reddish;
  EXPECT_GT(reddish, 50) << "the Manage dialog's error line";
  EXPECT_GT(p.count(41, 74, 122), 500) << "a focused dialog's title bar";
}

}  // namespace
}  // namespace ovrex::designer
