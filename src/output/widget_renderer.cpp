/*
 * Turns a ViewerBox into a newly allocated frame of 16-bit RGBA samples, dispatching on the box's
 * viewer type. Clock widgets fill a background, draw a border and then paint text with
 * WidgetPainter, but only when a font has been loaded. render_widget calls font() before
 * dispatching because the draw routines read font_ directly. Logos are decoded once per path and
 * kept with the file's modification time and one copy fitted to the last size asked for. They are
 * decoded again when that time changes. Audio bars split each level into green, orange and red
 * segments.
 */
#include "output/widget_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "common/log.h"
#include "config/multiviewer_config.h"
#include "output/image_file.h"
#include "output/text_layout.h"
#include "output/widget_painter.h"
#include "output/widget_style.h"

namespace ovrex::output {

namespace {

using config::ViewerType;

// These colours are raw 10-bit samples and are not scaled by 4. An alpha of 1020 is the scaled
// form of 8-bit 255.
constexpr Color16 kClockBorder{200, 200, 200, 1020};
constexpr Color16 kDateAndStudioBorder{160, 160, 160, 1020};
constexpr Color16 kBarsBackground{0, 0, 0, 1020};
constexpr Color16 kBarTrack{48, 48, 48, 1020};
constexpr Color16 kBarGreen = color16_from_rgba8(60, 200, 60, 255);
constexpr Color16 kBarOrange = color16_from_rgba8(220, 140, 60, 255);
constexpr Color16 kBarRed = color16_from_rgba8(220, 60, 60, 255);

// Rounds to the nearest integer, halves away from zero.
std::int64_t nearest(float v) { return static_cast<std::int64_t>(std::round(v)); }

void fill(std::span<std::uint16_t> samples, Color16 color) {
  // Only whole four-sample pixels are written; a trailing partial pixel is left as it was.
  for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
    samples[i] = color[0];
    samples[i + 1] = color[1];
    samples[i + 2] = color[2];
    samples[i + 3] = color[3];
  }
}

// Sets columns [x0, x1) of rows [y0, y1), clipped to the picture.
void fill_rect(std::span<std::uint16_t> samples, std::uint32_t width, std::uint32_t height, std::int64_t x0,
               std::int64_t x1, std::int64_t y0, std::int64_t y1, Color16 color) {
  // After clamping, x0 >= x1 or y0 >= y1 makes the loops draw nothing.
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, width);
  y1 = std::min<std::int64_t>(y1, height);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint16_t* p = &samples[static_cast<std::size_t>((y * width + x) * 4)];
      p[0] = color[0];
      p[1] = color[1];
      p[2] = color[2];
      p[3] = color[3];
    }
  }
}

void draw_border(std::span<std::uint16_t> samples, std::uint32_t width, std::uint32_t height, Color16 color) {
  // Border thickness is 2 but at most half of each side. A width of 3 gives 1, and a width of 1
  // gives 0, which draws nothing.
  const std::int64_t b = std::min<std::int64_t>({2, width / 2, height / 2});
  const std::int64_t w = width, h = height;
  fill_rect(samples, width, height, 0, w, 0, b, color);
  fill_rect(samples, width, height, 0, w, h - b, h, color);
  fill_rect(samples, width, height, 0, b, 0, h, color);
  fill_rect(samples, width, height, w - b, w, 0, h, color);
}

Color16 times4(const config::Rgba& c) { return color16_from_rgba8(c[0], c[1], c[2], c[3]); }

// The drawn zone label: "label" or "label (offset)"; nothing when the box shows none.
std::optional<std::string> zone_label_text(const config::ViewerBox& box, const config::ClockContext& at) {
  auto label = box.tz_label_string(at);
  if (!label) return std::nullopt;
  if (label->second) return label->first + " (" + *label->second + ")";
  return label->first;
}

void draw_audio_bars(std::span<std::uint16_t> samples, std::uint32_t width, std::uint32_t height,
                     std::optional<std::span<const float>> levels) {
  // The black background is drawn even when there are no levels.
  fill(samples, kBarsBackground);
  if (!levels || levels->empty()) return;
  // Each level is read at the same index as its column start.
  const AudioBarColumns columns = audio_bar_columns(width, levels->size());
  const float h = static_cast<float>(height);
  for (std::size_t i = 0; i < columns.starts.size(); ++i) {
    const std::int64_t x0 = columns.starts[i];
    const std::int64_t x1 = x0 + columns.bar_width;
    fill_rect(samples, width, height, x0, x1, 0, height, kBarTrack);
    const float q = audio_level_fraction((*levels)[i]);
    // The level fraction is split into shares up to 0.7, 0.7 to 0.9, and above 0.9. Example: q =
    // 0.95 and height 100 give green from row 30, orange from row 10 to 30, and red from row 5 to
    // 10.
    const float g = std::min(q, 0.7f);
    const float o = std::max(std::min(q, 0.9f) - 0.7f, 0.0f);
    const float r = std::max(q - 0.9f, 0.0f);
    const std::int64_t green_top = nearest(h - g * h);
    const std::int64_t orange_top = nearest(h - (g + o) * h);
    const std::int64_t red_top = nearest(h - (g + o + r) * h);
    // Each segment is drawn only when its share is positive, stacked upwards from the bottom.
    if (g > 0.0f) fill_rect(samples, width, height, x0, x1, green_top, height, kBarGreen);
    if (o > 0.0f) fill_rect(samples, width, height, x0, x1, orange_top, green_top, kBarOrange);
    if (r > 0.0f) fill_rect(samples, width, height, x0, x1, red_top, orange_top, kBarRed);
  }
}

}  // namespace

WidgetRenderer::WidgetRenderer() : WidgetRenderer(default_font_paths()) {}

WidgetRenderer::WidgetRenderer(std::vector<std::filesystem::path> font_paths) : font_paths_(std::move(font_paths)) {}

Font* WidgetRenderer::font() {
  // font_failed_ stops later calls from retrying the load and from logging the warning again.
  if (font_ || font_failed_) return font_.get();
  auto loaded = load_first_font(font_paths_);
  if (loaded) {
    font_ = std::move(loaded.value());
  } else {
    font_failed_ = true;
    log_line("Warning: no font for program pictures, widgets are drawn without text: " + loaded.error());
  }
  return font_.get();
}

ndi::SharedVideoFrame WidgetRenderer::render_widget(const config::ViewerBox& box, std::uint32_t width,
                                                    std::uint32_t height,
                                                    std::optional<std::span<const float>> levels) {
  // Uses the current time from the machine's clock.
  return render_widget(box, width, height, levels, config::ClockContext::current());
}

ndi::SharedVideoFrame WidgetRenderer::render_widget(const config::ViewerBox& box, std::uint32_t width,
                                                    std::uint32_t height,
                                                    std::optional<std::span<const float>> levels,
                                                    const config::ClockContext& at) {
  // A zero size returns before anything is allocated.
  if (width == 0 || height == 0) return nullptr;
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = width;
  frame->height = height;
  // Every sample starts at 0, alpha included. A box whose routine draws nothing, such as a logo
  // without a path, comes back all zeros.
  frame->data.assign(static_cast<std::size_t>(width) * height * 4, 0);
  (void)font();
  switch (box.viewer_type) {
    case ViewerType::NdiSource:
      // NdiSource boxes have no widget picture.
      return nullptr;
    case ViewerType::Clock:
    case ViewerType::ClockDate:
      draw_clock(box, frame->data, width, height, at);
      break;
    case ViewerType::StudioClock:
      draw_studio_clock(box, frame->data, width, height, at);
      break;
    case ViewerType::Logo:
      draw_logo(box, frame->data, width, height);
      break;
    case ViewerType::AudioBars:
      draw_audio_bars(frame->data, width, height, levels);
      break;
  }
  return frame;
}

void WidgetRenderer::draw_clock(const config::ViewerBox& box, std::span<std::uint16_t> samples,
                                std::uint32_t width, std::uint32_t height, const config::ClockContext& at) {
  const ClockColors colors = clock_colors(box, at);
  fill(samples, times4(colors.background));
  // A plain Clock gets the lighter border. A date clock gets the grey one used by the studio
  // clock.
  draw_border(samples, width, height, box.viewer_type == ViewerType::Clock ? kClockBorder : kDateAndStudioBorder);
  Font* f = font_.get();
  // Without a font, only the background and border are drawn.
  if (f == nullptr) return;

  std::string text = box.format_in_timezone("%H:%M:%S", at);
  if (box.viewer_type == ViewerType::ClockDate) {
    // The date is put before the time, separated by one space.
    text = box.format_in_timezone(config::date_format_pattern(box.date_format), at) + " " + text;
  }
  const float s = clock_text_size(width, box.font_scale.value_or(1.0f));
  WidgetPainter painter{samples, width, height};
  const TextLayout layout = layout_text(*f, text, s);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // This centres the layout box in both directions. Example: h = 100, layout height 40 and ascent
  // 30 give a baseline at 60.
  painter.draw_text_layout(*f, layout.glyphs, colors.text, w / 2.0f - layout.width / 2.0f,
                           h / 2.0f - layout.height / 2.0f + layout.ascent);
  if (auto label = zone_label_text(box, at)) {
    // The zone label is 0.6 of the clock size, at least 8, with its right edge 6 pixels from the
    // picture's right side.
    painter.draw_text_top_right(*f, *label, std::max(0.6f * s, 8.0f), colors.text, w - 6.0f);
  }
}

void WidgetRenderer::draw_studio_clock(const config::ViewerBox& box, std::span<std::uint16_t> samples,
                                       std::uint32_t width, std::uint32_t height, const config::ClockContext& at) {
  const ClockColors colors = clock_colors(box, at);
  fill(samples, times4(colors.background));
  draw_border(samples, width, height, kDateAndStudioBorder);
  WidgetPainter painter{samples, width, height};

  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float cx = w / 2.0f, cy = h / 2.0f;
  // Example: a 400 x 300 picture gives radius 105 and dots of radius 3.15.
  const float radius = std::max(0.35f * std::min(w, h), 1.0f);
  const float dot = std::max(0.03f * radius, 1.0f);
  constexpr float kPi = std::numbers::pi_v<float>;
  for (int k = 0; k < 12; ++k) {
    // Hour marks sit at 0.85 of the radius, clockwise from the top since y grows downwards. k = 3
    // lands at the right.
    const float angle = static_cast<float>(k) * 30.0f * kPi / 180.0f;
    painter.draw_circle(colors.text, cx + 0.85f * radius * std::sin(angle), cy - 0.85f * radius * std::cos(angle),
                        dot);
  }
  // The seconds ring follows the machine's local time.
  const std::string local = config::ViewerBox{}.format_in_timezone("%M %S", at);
  int minute = 0, second = 0;
  // "%M %S" gives two digits, a space and two digits, so the second is read from offset 3. A
  // shorter string leaves both values at 0.
  if (local.size() >= 5) {
    minute = std::atoi(local.c_str());
    second = std::atoi(local.c_str() + 3);
  }
  for (int i = 0; i < 60; ++i) {
    if (!studio_second_dot_lit(i, minute, second)) continue;
    // Dot 0 is at -90 degrees, the top. Dot 15 is at 0 degrees, the right, so the ring runs
    // clockwise.
    const float angle = (static_cast<float>(i) / 60.0f * 360.0f - 90.0f) * kPi / 180.0f;
    painter.draw_circle(colors.text, cx + radius * std::cos(angle), cy + radius * std::sin(angle), dot);
  }

  Font* f = font_.get();
  if (f == nullptr) return;
  const float s1 = studio_clock_text_size(width, box.font_scale.value_or(1.0f));
  const float s2 = std::max(0.5f * s1, 8.0f);
  const TextLayout hours = layout_text(*f, box.format_in_timezone("%H:%M", at), s1);
  const TextLayout seconds = layout_text(*f, box.format_in_timezone("%S", at), s2);
  // Hours and seconds are stacked, and the pair is centred vertically on cy.
  const float top = cy - (hours.height + seconds.height) / 2.0f;
  painter.draw_text_layout(*f, hours.glyphs, colors.text, cx - hours.width / 2.0f, top + hours.ascent);
  painter.draw_text_layout(*f, seconds.glyphs, colors.text, cx - seconds.width / 2.0f,
                           top + hours.height + seconds.ascent);

  auto label = box.tz_label_string(at);
  if (!label) return;
  const float s3 = std::max(0.55f * s1, 8.0f);
  const float margin = std::max(0.12f * s1, 2.0f);
  const float label_height = layout_text(*f, label->first, s3).height;
  // The label starts 0.55 * s1 plus a margin below the centre. It is pulled up when its bottom
  // would come within the margin of the picture's bottom, but never above row 0.
  float label_top = cy + 0.55f * s1 + margin;
  if (label_top > h - margin - label_height) label_top = std::max(h - margin - label_height, 0.0f);
  painter.draw_text_centered_top(*f, label->first, s3, colors.text, cx, label_top);
  if (label->second) {
    const float offset_height = layout_text(*f, *label->second, s2).height;
    // The offset line goes 2 pixels under the label and is clamped the same way.
    float offset_top = label_top + label_height + 2.0f;
    if (offset_top > h - margin - offset_height) offset_top = std::max(h - margin - offset_height, 0.0f);
    painter.draw_text_centered_top(*f, *label->second, s2, colors.text, cx, offset_top);
  }
}

WidgetRenderer::LogoEntry* WidgetRenderer::logo_entry(const std::filesystem::path& path) {
  const std::string key = path.string();
  std::error_code ec;
  std::optional<std::filesystem::file_time_type> modified;
  // The error-code overload keeps a missing or unreadable file from throwing. In that case
  // `modified` stays empty, and an empty value compares equal to another empty value on the next
  // call.
  const auto time = std::filesystem::last_write_time(path, ec);
  if (!ec) modified = time;
  if (auto it = logo_cache_.find(key); it != logo_cache_.end()) {
    // A matching time reuses the entry, fitted copy included. A changed time drops the entry and
    // decodes the file again.
    if (it->second.modified == modified) return &it->second;
    logo_cache_.erase(it);
  }
  auto image = load_image_file(path);
  // A failed decode inserts nothing, so the next call tries the file again.
  if (!image) return nullptr;
  LogoEntry& entry = logo_cache_[key];
  entry.image = std::move(image.value());
  entry.modified = modified;
  return &entry;
}

void WidgetRenderer::draw_logo(const config::ViewerBox& box, std::span<std::uint16_t> samples,
                               std::uint32_t width, std::uint32_t height) {
  if (!box.logo_path) return;
  const std::string& text = *box.logo_path;
  // A leading '/' marks an absolute path. Anything else, an empty string included, is taken
  // relative to the logos directory.
  const std::filesystem::path path =
      !text.empty() && text.front() == '/' ? std::filesystem::path(text) : config::MultiviewerConfig::logos_dir() / text;
  LogoEntry* entry = logo_entry(path);
  if (entry == nullptr || entry->image.empty()) return;
  const Rgba8Image* image = &entry->image;

  // The scale fits the whole image inside the picture and never goes below 0.01. Example: 400 x
  // 200 into 100 x 100 gives scale 0.25 and a fitted size of 100 x 50.
  const float scale = std::max(std::min(static_cast<float>(width) / static_cast<float>(image->width),
                                        static_cast<float>(height) / static_cast<float>(image->height)),
                               0.01f);
  const auto new_width = static_cast<std::uint32_t>(std::max<std::int64_t>(nearest(scale * image->width), 1));
  const auto new_height = static_cast<std::uint32_t>(std::max<std::int64_t>(nearest(scale * image->height), 1));
  // The fitted copy is only recomputed when the size changes.
  if (entry->fitted.width != new_width || entry->fitted.height != new_height) {
    entry->fitted = resize_logo(*image, new_width, new_height);
  }
  const Rgba8Image& resized = entry->fitted;
  if (resized.empty()) return;
  // Opaque black is painted only once a fitted image exists, so a logo that fails leaves the frame
  // all zeros.
  fill(samples, Color16{0, 0, 0, 1023});
  // Centres the image. In the example above, y = (100 - 50) / 2 = 25 and x = 0.
  const std::int64_t x = std::max<std::int64_t>(static_cast<std::int64_t>(width) - resized.width, 0) / 2;
  const std::int64_t y = std::max<std::int64_t>(static_cast<std::int64_t>(height) - resized.height, 0) / 2;
  WidgetPainter painter{samples, width, height};
  painter.blit_rgba(resized.pixels, resized.width, resized.height, x, y);
}

}  // namespace ovrex::output
