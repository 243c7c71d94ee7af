#pragma once
// The live thumbnail of a launchpad card: the launchpad's 1920 x 1080 picture, taken from its
// program output's preview when the output composes it, otherwise composed here from the output
// sources' newest frames, offline slates and widget pictures. A picture is composed again at most
// every 100 ms, or at the next opportunity when the inputs it was made from (its signature)
// change; the overview spreads these compositions over its frames (window/thumbnail_schedule.h).
// The card draws it as one textured quad per layout box.
//
// Threading: main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "config/custom_layout.h"
#include "config/launchpad.h"
#include "core/output_source.h"
#include "framework/textures.h"
#include "ndi/processed_frame.h"
#include "output/compositor_input.h"

namespace ovrex::window {

inline constexpr std::size_t kThumbnailWidth = 1920;
inline constexpr std::size_t kThumbnailHeight = 1080;
inline constexpr std::size_t kThumbnailSamples = kThumbnailWidth * kThumbnailHeight * 4;
inline constexpr std::chrono::milliseconds kThumbnailRefresh{100};

// One launchpad's thumbnail texture and what it was composed from.
struct LaunchpadThumbnailEntry {
  std::string texture_name;  // "launchpad_thumb_<name>"
  framework::TextureHandle texture;
  Clock::time_point rendered_at{};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t signature = 0;
};
// Launchpad name -> its thumbnail.
using LaunchpadThumbnails = std::map<std::string, LaunchpadThumbnailEntry>;

std::string thumbnail_texture_name(const std::string& launchpad);

// A 64-bit hash of everything the picture is composed from except the pictures themselves: the
// layout's name, the canvas size, the per-viewer sources and every box's placement and widget
// settings. Equal inputs give equal signatures within one run.
std::uint64_t thumbnail_signature(const config::CustomLayout& layout, const config::MultiviewerLaunchpad& launchpad);

// Whether the stored picture may be shown again as it is: same canvas size and signature, and
// composed less than 100 ms ago (a clock reading earlier than that instant counts as fresh).
bool thumbnail_reusable(const LaunchpadThumbnailEntry& entry, std::uint64_t signature, Clock::time_point now);

// What composition reads besides the layout and the launchpad.
struct ThumbnailInputs {
  // The launchpad's program-output preview (16-bit samples of a whole canvas); null: none.
  output::SharedPreview preview;
  const std::vector<core::OutputSource>* output_sources = nullptr;
  const std::map<std::string, Clock::time_point>* offline_since = nullptr;
  // The offline slate at w x h; null when none can be made.
  std::function<ndi::SharedVideoFrame(std::uint32_t w, std::uint32_t h)> slate;
  // A widget box's picture at w x h under the cache key; null when none can be made.
  std::function<ndi::SharedVideoFrame(const std::string& key, const config::ViewerBox& box, std::uint32_t w,
                                      std::uint32_t h)>
      widget;
};

enum class ThumbnailOrigin { Preview, Composed };

// Fills `rgba` (resized to 1920 x 1080 x 4 bytes, straight alpha) with the launchpad's picture:
// the preview when it can be locked at once and holds exactly one canvas, else the layout's boxes
// composed from the inputs (boxes of 4 canvas pixels or less skipped, black where nothing lands).
ThumbnailOrigin compose_thumbnail(const config::CustomLayout& layout, const config::MultiviewerLaunchpad& launchpad,
                                  const ThumbnailInputs& inputs, Clock::time_point now, std::vector<std::uint8_t>& rgba);

// The region of the thumbnail's inner rectangle that shows box `box` (1 point inside the box's
// share on every side), with the texture coordinates of that box. None when it has no area.
struct ThumbnailQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
std::optional<ThumbnailQuad> thumbnail_quad(const config::ViewerBox& box, float left, float top, float width,
                                            float height);

// Drops the thumbnails of launchpads that are no longer stored and releases their textures.
void release_stale_thumbnails(LaunchpadThumbnails& thumbnails, const std::vector<config::MultiviewerLaunchpad>& stored,
                              framework::TextureRegistry& textures);

}  // namespace ovrex::window
