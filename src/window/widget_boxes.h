#pragma once
// Widget boxes (clocks, logos, audio bars) in the window: pictures from the engine's widget
// renderer cached per key.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "config/custom_layout.h"
#include "core/viewer.h"
#include "ndi/media_engine.h"
#include "output/widget_renderer.h"

namespace ovrex::window {

// Levels and peaks (linear) for an audio-bars box.
struct ExternalLevels {
  std::vector<float> levels;
  std::vector<float> peaks;
};

// How a widget picture is made, with the wall time a clock shows; the renderer in the window, a
// counting fake in tests.
using RenderWidget =
    std::function<ndi::SharedVideoFrame(const config::ViewerBox&, std::uint32_t, std::uint32_t,
                                        std::optional<std::span<const float>>, std::chrono::system_clock::time_point)>;

// The cached picture of the box under `key`: reused while its settings are unchanged and
// output::widget_picture_reusable allows (less than a second old and, for a clock, still showing
// the current second; audio bars are drawn on every call); otherwise drawn again
// and stored (also in the media engine's frame cache when one is given), showing the wall time
// `wall`. A renderer that gives
// nothing leaves the last good picture in use. Null when there is none.
ndi::SharedVideoFrame ensure_widget_frame(const RenderWidget& render, std::map<std::string, core::WidgetFrameEntry>& cache,
                                          ndi::MediaEngine* media_engine, const std::string& key,
                                          const config::ViewerBox& box, std::uint32_t width, std::uint32_t height,
                                          Clock::time_point now, std::chrono::system_clock::time_point wall,
                                          const std::optional<ExternalLevels>& levels);

// The renderer of the window as a RenderWidget.
RenderWidget render_with(output::WidgetRenderer& renderer);


}  // namespace ovrex::window
