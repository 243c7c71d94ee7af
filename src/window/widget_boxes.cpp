#include "window/widget_boxes.h"

#include <algorithm>
#include <cmath>

#include "config/box_clock.h"
#include "output/widget_reuse.h"
#include "output/widget_signature.h"

namespace ovrex::window {

ndi::SharedVideoFrame ensure_widget_frame(const RenderWidget& render, std::map<std::string, core::WidgetFrameEntry>& cache,
                                          ndi::MediaEngine* media_engine, const std::string& key,
                                          const config::ViewerBox& box, std::uint32_t width, std::uint32_t height,
                                          Clock::time_point now, std::chrono::system_clock::time_point wall,
                                          const std::optional<ExternalLevels>& levels) {
  const output::WidgetSignature signature = output::WidgetSignature::from_viewer_box(box);
  const auto it = cache.find(key);
  if (it != cache.end() && it->second.signature == signature &&
      output::widget_picture_reusable(box.viewer_type, it->second.rendered_at, it->second.drawn_for, now, wall)) {
    it->second.last_used = now;
    return it->second.frame;
  }
  std::optional<std::span<const float>> level_span;
  if (levels) level_span = std::span<const float>(levels->levels);
  ndi::SharedVideoFrame frame = render(box, width, height, level_span, wall);
  if (!frame) {
    if (it == cache.end()) return nullptr;
    it->second.last_used = now;
    return it->second.frame;
  }
  if (media_engine) media_engine->set_cached_frame(key, frame);
  core::WidgetFrameEntry& entry = cache[key];
  entry.signature = signature;
  entry.rendered_at = now;
  entry.drawn_for = wall;
  entry.last_used = now;
  entry.frame = frame;
  return frame;
}

RenderWidget render_with(output::WidgetRenderer& renderer) {
  return [&renderer](const config::ViewerBox& box, std::uint32_t w, std::uint32_t h,
                     std::optional<std::span<const float>> levels, std::chrono::system_clock::time_point wall) {
    config::ClockContext at = config::ClockContext::current();
    at.now = wall;
    return renderer.render_widget(box, w, h, levels, at);
  };
}

void blit_viewer_frame(std::span<std::uint16_t> canvas, const ndi::ProcessedVideoFrame& frame, int x, int y, int w,
                       int h) {
  const auto fw = static_cast<std::int64_t>(frame.width), fh = static_cast<std::int64_t>(frame.height);
  if (fw == 0 || fh == 0) return;
  if (canvas.size() < static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight * 4) return;
  const double r = static_cast<double>(fw) / static_cast<double>(fh);
  std::int64_t dw = 0, dh = 0;
  if (r * h <= w) {
    dw = std::llround(r * h);
    dh = h;
  } else {
    dw = w;
    dh = std::llround(w / r);
  }
  const std::int64_t left = x + (w - dw) / 2;
  const std::int64_t top = y + (h - dh) / 2;
  dw = std::clamp<std::int64_t>(dw, 1, kCanvasWidth);
  dh = std::clamp<std::int64_t>(dh, 1, kCanvasHeight);
  const bool same = dw == fw && dh == fh;
  const std::size_t need = static_cast<std::size_t>(fw * fh * 4);
  if (!same && frame.data.size() < need) return;
  // Destination columns and rows that lie inside the canvas.
  const std::int64_t c0 = std::max<std::int64_t>(0, -left), c1 = std::min<std::int64_t>(dw, kCanvasWidth - left);
  const std::int64_t r0 = std::max<std::int64_t>(0, -top), r1 = std::min<std::int64_t>(dh, kCanvasHeight - top);
  if (c0 >= c1 || r0 >= r1) return;
  std::vector<std::int64_t> source_column(static_cast<std::size_t>(c1 - c0));
  for (std::int64_t c = c0; c < c1; ++c) source_column[static_cast<std::size_t>(c - c0)] = same ? c : c * fw / dw;
  auto blend = [](std::uint16_t* d, const std::uint16_t* s) {
    const unsigned a = s[3];
    if (a == 0) return;
    if (a >= 1023) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 1023;
      return;
    }
    const double af = a / 1023.0;
    for (int k = 0; k < 3; ++k) {
      const double v = std::round(af * s[k] + (1.0 - af) * d[k]);
      d[k] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1023.0));
    }
    const double alpha = std::round((af + (1.0 - af) * d[3] / 1023.0) * 1023.0);
    d[3] = static_cast<std::uint16_t>(std::clamp(alpha, 0.0, 1023.0));
  };
  for (std::int64_t row = r0; row < r1; ++row) {
    const std::int64_t source_row = same ? row : fh * row / dh;
    const std::size_t row_start = static_cast<std::size_t>(source_row * fw * 4);
    if (same && row_start + static_cast<std::size_t>(fw * 4) > frame.data.size()) continue;
    std::uint16_t* dest_row = canvas.data() + static_cast<std::size_t>((top + row) * kCanvasWidth * 4);
    for (std::int64_t c = c0; c < c1; ++c) {
      const std::uint16_t* s = frame.data.data() + row_start + static_cast<std::size_t>(source_column[static_cast<std::size_t>(c - c0)] * 4);
      blend(dest_row + static_cast<std::size_t>((left + c) * 4), s);
    }
  }
}

}  // namespace ovrex::window
