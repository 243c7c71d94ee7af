// Cost of drawing on program pictures, per call, in microseconds (median of many runs), next to
// baselines measured in the same run:
//   - a 40-character caption at 24 px laid out and drawn, with a cold and a warm glyph cache,
//     against FreeType rendering every glyph afresh (what drawing without a cache costs);
//   - widgets: a studio clock at 540x540 and a clock at 480x120;
//   - a Lanczos3 resize of a 1294x447 logo to 300x104, against stb's default resize filter;
//   - a copy of one 1920x1080 16-bit canvas (memcpy), for scale.
// Targets: a warm caption under 50 us, a clock under 1 ms.
//
//   build/bin/render_bench [runs=200]

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb_image_resize.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/image_resize.h"
#include "output/font.h"
#include "output/text_layout.h"
#include "output/widget_painter.h"
#include "output/widget_renderer.h"

namespace {

using ovrex::output::Color16;
using ovrex::output::Font;
using ovrex::output::WidgetPainter;
using ovrex::output::WidgetRenderer;

const std::string kCaption = "CAM 12 | Studio A Wide Shot | 1920x1080";  // 40 characters
constexpr float kCaptionSize = 24.0f;
constexpr Color16 kWhite{1020, 1020, 1020, 1020};

// Median wall time of `runs` calls, microseconds; `before` runs untimed ahead of each call.
double median_us(int runs, const std::function<void()>& work, const std::function<void()>& before = {}) {
  std::vector<double> times;
  times.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

void row(const char* name, double us, const char* note = "") {
  std::printf("  %-46s %10.1f us  %s\n", name, us, note);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  auto loaded = Font::load_file(font_path);
  if (!loaded) {
    std::fprintf(stderr, "render_bench: %s\n", loaded.error().c_str());
    return 1;
  }
  Font& font = *loaded.value();
  std::printf("render_bench: median of %d runs\n", runs);

  // Captions.
  std::vector<std::uint16_t> strip(480 * 40 * 4);
  auto draw_caption = [&] {
    const auto layout = ovrex::output::layout_text(font, kCaption, kCaptionSize);
    WidgetPainter{strip, 480, 40}.draw_text_layout(font, layout.glyphs, kWhite, 8.0f, 28.0f);
  };
  const double cold = median_us(runs, draw_caption, [&] { font.clear_coverage_cache(); });
  draw_caption();
  const double warm = median_us(runs, draw_caption);

  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  FT_New_Face(library, font_path, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, 20);
  const double naive = median_us(runs, [&] {
    for (unsigned char c : kCaption) {
      FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
      volatile unsigned char sink = face->glyph->bitmap.buffer ? face->glyph->bitmap.buffer[0] : 0;
      (void)sink;
    }
  });
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // Widgets.
  WidgetRenderer renderer;
  ovrex::config::ViewerBox studio;
  studio.viewer_type = ovrex::config::ViewerType::StudioClock;
  studio.timezone = "Europe/London";
  studio.show_tz_label = true;
  studio.tz_offset_mode = ovrex::config::TzOffsetMode::Utc;
  ovrex::config::ViewerBox clock;
  clock.viewer_type = ovrex::config::ViewerType::ClockDate;
  (void)renderer.render_widget(studio, 540, 540, std::nullopt);
  const double studio_us = median_us(runs, [&] { (void)renderer.render_widget(studio, 540, 540, std::nullopt); });
  const double clock_us = median_us(runs, [&] { (void)renderer.render_widget(clock, 480, 120, std::nullopt); });

  // Logo resize: a synthetic logo with soft edges and transparency.
  std::vector<std::uint8_t> logo(1294u * 447u * 4u);
  for (std::uint32_t y = 0; y < 447; ++y)
    for (std::uint32_t x = 0; x < 1294; ++x) {
      std::uint8_t* p = &logo[(y * 1294u + x) * 4u];
      p[0] = static_cast<std::uint8_t>(x * 255 / 1293);
      p[1] = static_cast<std::uint8_t>(y * 255 / 446);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = static_cast<std::uint8_t>(std::hypot(x - 647.0, (y - 223.0) * 2.9) < 600 ? 255 : 0);
    }
  const double lanczos = median_us(runs, [&] { (void)ovrex::resize_lanczos3(logo, 1294, 447, 300, 104); });
  std::vector<std::uint8_t> stb_out(300u * 104u * 4u);
  const double stb = median_us(runs, [&] {
    stbir_resize_uint8(logo.data(), 1294, 447, 0, stb_out.data(), 300, 104, 0, 4);
  });

  // Scale: one canvas copy.
  std::vector<std::uint16_t> canvas_a(1920u * 1080u * 4u, 512), canvas_b(canvas_a.size());
  const double copy = median_us(runs, [&] {
    std::memcpy(canvas_b.data(), canvas_a.data(), canvas_a.size() * sizeof(std::uint16_t));
    volatile std::uint16_t sink = canvas_b[12345];
    (void)sink;
  });

  char note[128];
  std::printf("caption, 40 characters at 24 px:\n");
  std::snprintf(note, sizeof note, "(%.1fx the warm cache)", cold / warm);
  row("layout and draw, cold glyph cache", cold, note);
  std::snprintf(note, sizeof note, "target < 50 us: %s", warm < 50 ? "met" : "MISSED");
  row("layout and draw, warm glyph cache", warm, note);
  std::snprintf(note, sizeof note, "(warm caption is %.1fx faster)", naive / warm);
  row("baseline: FreeType renders every glyph", naive, note);
  std::printf("widgets:\n");
  std::snprintf(note, sizeof note, "target < 1000 us: %s", studio_us < 1000 ? "met" : "MISSED");
  row("studio clock 540x540 (with zone label)", studio_us, note);
  std::snprintf(note, sizeof note, "target < 1000 us: %s", clock_us < 1000 ? "met" : "MISSED");
  row("date clock 480x120", clock_us, note);
  std::printf("logo resize 1294x447 -> 300x104:\n");
  std::snprintf(note, sizeof note, "(%.2fx stb's default filter)", lanczos / stb);
  row("Lanczos3", lanczos, note);
  row("baseline: stb_image_resize default filter", stb);
  std::printf("scale:\n");
  row("memcpy of one 1920x1080 16-bit RGBA canvas", copy);
  return 0;
}
