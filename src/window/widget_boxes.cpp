/*
 * Keeps one rendered picture per widget key and draws it again only when the box's settings change
 * or output::widget_picture_reusable rejects the old one. ensure_widget_frame decides between
 * reuse and redraw, and stores each new frame in the cache and, when one is given, in the media
 * engine. render_with turns the window's WidgetRenderer into the RenderWidget callable that
 * ensure_widget_frame calls.
 */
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
  // The signature stands for the box's settings: any change in it forces a redraw, even while the
  // picture is still fresh.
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
  // A failed render leaves the entry as it was apart from last_used; a key that was never drawn
  // gives null.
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
    // Starts from the current clock context and replaces only its time, so a clock box shows the
    // given wall time.
    config::ClockContext at = config::ClockContext::current();
    at.now = wall;
    return renderer.render_widget(box, w, h, levels, at);
  };
}

}  // namespace ovrex::window
