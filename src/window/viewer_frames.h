#pragma once
// Once per frame: each viewer's pickup (the engine's MultiviewerViewer::pick_up_frame: newest
// picture, frame information, frame rate), then its picture uploaded as a texture no more often
// than the upload rate allows. Viewers showing the same picture of the same source share one
// upload through the texture cache. A viewer's texture belongs to the picture generation it was
// made in: once the engine starts a new one (a new connection, an emptied or new viewer), the
// texture is retired and freed when no frame draws it any more.
//
// A picture skipped because the interval had not passed is uploaded as soon as it has, even when
// no newer picture came (a source that sends only on change, or stops, still shows its last
// picture). An unchanged picture is never uploaded again.
//
// Threading: main thread only; the viewers' slots are try-locked.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "core/viewer.h"
#include "window/video_textures.h"

namespace ovrex::window {

// What the window remembers of each viewer's picture (by viewer index).
struct ViewerUpload {
  const void* seen = nullptr;  // identity of the picture last seen
  bool uploaded = false;       // that picture is in the viewer's texture
  bool size_known = false;
  std::size_t width = 0, height = 0;
  std::optional<std::uint64_t> texture;  // one reference held
  std::uint64_t generation = 0;          // the viewer's picture generation the texture belongs to
  Clock::time_point last_upload{};
};

struct ViewerFrames {
  std::vector<ViewerUpload> uploads;
  // (source key, picture identity) -> texture holding that picture (one reference each).
  std::map<std::pair<std::string, const void*>, std::uint64_t> texture_cache;
  std::vector<std::uint8_t> scratch;  // the narrowed picture, reused
  // Counters for tests and measurements.
  std::uint64_t uploads_done = 0;     // pictures narrowed and sent to a texture
  std::uint64_t cache_reuses = 0;
};

// "ndi_video_v" followed by the index.
std::string video_texture_name(std::size_t viewer);

// Every viewer in index order: textures of an earlier picture generation retired, pickup,
// upload; then the cache keeps only the pictures still shown.
void run_viewer_frames(std::vector<core::MultiviewerViewer>& viewers, ViewerFrames& state, RetiredTextures& retired,
                       VideoTextures& textures, std::uint32_t texture_upload_fps, const Clock& clock);

// Retires the textures of viewers gone or of an earlier picture generation.
void retire_replaced_pictures(const std::vector<core::MultiviewerViewer>& viewers, ViewerFrames& state,
                              RetiredTextures& retired);

// The texture of viewer `index`'s picture, when the window holds one of its current generation.
std::optional<std::uint64_t> viewer_texture(const ViewerFrames& state, std::size_t index,
                                            const core::MultiviewerViewer& viewer);

// Drops every cached texture reference (the window's end).
void clear_texture_cache(ViewerFrames& state, VideoTextures& textures);

}  // namespace ovrex::window
