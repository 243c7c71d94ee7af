// Draws the built-in offline slate, a 1920x1080 test card saying SOURCE OFFLINE, and writes it
// as a PNG. The program carries the picture in assets/offline-slate.png; run this again after
// changing the design:
//
//   build/bin/make-offline-slate assets/offline-slate.png
//
// Everything is drawn here from shapes and the DejaVu fonts: colour bars on top, a unplugged
// monitor in the middle panel, the two lines of text, and a grey step wedge at the bottom.

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/font.h"
#include "output/text_layout.h"
#include "output/widget_painter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Rgb {
  float r, g, b;
};

// The picture in 8-bit scale floats while shapes are drawn.
struct Canvas {
  std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(kWidth) * kHeight, Rgb{0, 0, 0});

  Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * kWidth + x]; }

  void rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) at(x, y) = c;
  }

  // Blends `c` wherever the signed distance (pixels, negative inside) says the shape is, with a
  // one-pixel soft edge, inside the bounding box [x0, x1) x [y0, y1).
  void shape(int x0, int y0, int x1, int y1, Rgb c, const std::function<float(float, float)>& distance) {
    for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
        const float a = std::clamp(0.5f - distance(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
        if (a <= 0.0f) continue;
        Rgb& p = at(x, y);
        p = {p.r + (c.r - p.r) * a, p.g + (c.g - p.g) * a, p.b + (c.b - p.b) * a};
      }
    }
  }
};

float rounded_box(float px, float py, float cx, float cy, float half_w, float half_h, float radius) {
  const float qx = std::fabs(px - cx) - (half_w - radius);
  const float qy = std::fabs(py - cy) - (half_h - radius);
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float segment(float px, float py, float ax, float ay, float bx, float by, float half_width) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy)) - half_width;
}

void draw_bars(Canvas& c) {
  // 75% bars, then a thin row of their reverse with black between.
  const Rgb bars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  const Rgb reverse[7] = {{0, 0, 191}, {16, 16, 16}, {191, 0, 191}, {16, 16, 16},
                          {0, 191, 191}, {16, 16, 16}, {191, 191, 191}};
  for (int i = 0; i < 7; ++i) {
    const int x0 = i * kWidth / 7, x1 = (i + 1) * kWidth / 7;
    c.rect(x0, 0, x1, 260, bars[i]);
    c.rect(x0, 260, x1, 300, reverse[i]);
  }
  // Grey step wedge, black to white, along the bottom.
  for (int i = 0; i < 11; ++i) {
    const float v = std::round(255.0f * static_cast<float>(i) / 10.0f);
    c.rect(i * kWidth / 11, 960, (i + 1) * kWidth / 11, kHeight, Rgb{v, v, v});
  }
}

void draw_background(Canvas& c) {
  for (int y = 300; y < 960; ++y) {
    const float t = static_cast<float>(y - 300) / 660.0f;
    const Rgb row{20 - 12 * t, 24 - 14 * t, 36 - 22 * t};
    c.rect(0, y, kWidth, y + 1, row);
  }
  // A thin grid, as on a test card.
  const Rgb line{38, 44, 60};
  for (int x = 0; x < kWidth; x += 80) c.rect(x, 300, x + 1, 960, line);
  for (int y = 340; y < 960; y += 80) c.rect(0, y, kWidth, y + 1, line);
}

void draw_panel_and_monitor(Canvas& c) {
  // The panel.
  c.shape(340, 340, 1580, 930, Rgb{120, 128, 146},
          [](float x, float y) { return rounded_box(x, y, 960, 635, 600, 275, 28); });
  c.shape(340, 340, 1580, 930, Rgb{14, 16, 24},
          [](float x, float y) { return rounded_box(x, y, 960, 635, 597, 272, 25); });

  // A monitor: screen frame, stand and foot.
  const Rgb white{240, 240, 240};
  const Rgb screen{30, 34, 46};
  c.shape(800, 390, 1120, 600, white, [](float x, float y) { return rounded_box(x, y, 960, 490, 140, 88, 14); });
  c.shape(800, 390, 1120, 600, screen, [](float x, float y) { return rounded_box(x, y, 960, 490, 128, 76, 6); });
  c.shape(930, 570, 990, 630, white, [](float x, float y) { return rounded_box(x, y, 960, 598, 14, 22, 3); });
  c.shape(880, 610, 1040, 640, white, [](float x, float y) { return rounded_box(x, y, 960, 624, 70, 7, 7); });

  // On the screen: a broken connection, two plug halves apart with a spark gap.
  const Rgb amber{245, 176, 50};
  c.shape(850, 440, 1070, 540, amber, [](float x, float y) { return rounded_box(x, y, 918, 490, 26, 18, 5); });
  c.shape(850, 440, 1070, 540, amber, [](float x, float y) { return rounded_box(x, y, 1002, 490, 26, 18, 5); });
  c.shape(850, 440, 1070, 540, amber, [](float x, float y) {
    const float prong1 = rounded_box(x, y, 950, 481, 9, 3.5f, 1.5f);
    const float prong2 = rounded_box(x, y, 950, 499, 9, 3.5f, 1.5f);
    return std::min(prong1, prong2);
  });
  c.shape(850, 440, 1070, 540, amber, [](float x, float y) {
    return std::min(segment(x, y, 852, 490, 892, 490, 4), segment(x, y, 1028, 490, 1068, 490, 4));
  });
  // The gap: two short slashes.
  c.shape(940, 440, 990, 540, white, [](float x, float y) {
    return std::min(segment(x, y, 968, 462, 960, 478, 2.2f), segment(x, y, 960, 502, 968, 518, 2.2f));
  });
}

bool draw_text(std::vector<std::uint16_t>& samples, const char* font_path, const std::string& text, float size,
               float top) {
  auto font = ovrex::output::Font::load_file(font_path);
  if (!font) {
    std::fprintf(stderr, "make-offline-slate: %s\n", font.error().c_str());
    return false;
  }
  ovrex::output::WidgetPainter painter{samples, kWidth, kHeight};
  painter.draw_text_centered_top(**font, text, size, ovrex::output::color16_from_rgba8(255, 255, 255, 255),
                                 kWidth / 2.0f, top);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-offline-slate OUTPUT.png\n");
    return 2;
  }
  Canvas canvas;
  draw_bars(canvas);
  draw_background(canvas);
  draw_panel_and_monitor(canvas);

  std::vector<std::uint16_t> samples(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < canvas.px.size(); ++i) {
    const Rgb& p = canvas.px[i];
    samples[i * 4 + 0] = static_cast<std::uint16_t>(std::lround(std::clamp(p.r, 0.0f, 255.0f)) * 4);
    samples[i * 4 + 1] = static_cast<std::uint16_t>(std::lround(std::clamp(p.g, 0.0f, 255.0f)) * 4);
    samples[i * 4 + 2] = static_cast<std::uint16_t>(std::lround(std::clamp(p.b, 0.0f, 255.0f)) * 4);
    samples[i * 4 + 3] = 1020;
  }
  const char* bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const char* regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!draw_text(samples, bold, "SOURCE OFFLINE", 118.0f, 676.0f)) return 1;
  if (!draw_text(samples, regular, "Please Check Source", 54.0f, 818.0f)) return 1;

  std::vector<std::uint8_t> rgba(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) rgba[i] = static_cast<std::uint8_t>(std::min(samples[i] >> 2, 255));
  stbi_write_png_compression_level = 9;
  if (stbi_write_png(argv[1], kWidth, kHeight, 4, rgba.data(), kWidth * 4) == 0) {
    std::fprintf(stderr, "make-offline-slate: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("Wrote %s\n", argv[1]);
  return 0;
}
