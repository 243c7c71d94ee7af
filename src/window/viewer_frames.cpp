/*
 * Picks up each viewer's newest picture and uploads it to a texture. run_viewer_frames first
 * retires textures from older picture generations, then runs pickup and the upload decision for
 * each viewer, then prunes the cache. upload either reuses a cached texture keyed by source and
 * picture identity, updates the viewer's texture in place, or creates a new one. Ownership is
 * counted: each ViewerUpload.texture and each cache entry holds one VideoTextures reference, and
 * set_texture takes over the single reference the caller acquired.
 */
#include "window/viewer_frames.h"

#include <set>

#include "window/frame_rules.h"
#include "window/narrow.h"

namespace ovrex::window {
namespace {

// The caller has always acquired one reference for `id`. When the viewer already holds that id,
// the extra reference is dropped; otherwise the old texture's reference is released and the new
// one kept.
void set_texture(ViewerUpload& up, std::uint64_t id, VideoTextures& textures) {
  if (up.texture == id) {
    textures.release(id);  // the caller's new reference is not needed twice
    return;
  }
  if (up.texture) textures.release(*up.texture);
  up.texture = id;
}

void upload(const core::MultiviewerViewer& viewer, std::size_t index, ViewerUpload& up, ViewerFrames& state,
            VideoTextures& textures, Clock::time_point now) {
  const ndi::ProcessedVideoFrame& frame = *viewer.display_frame;
  const std::size_t w = frame.width, h = frame.height;
  const void* identity = viewer.display_frame.get();
  // A size counts as the same only once a size has been recorded, so the first upload always
  // creates a texture.
  const bool same_size = up.size_known && up.width == w && up.height == h;
  if (viewer.media_key && same_size) {
    // A hit needs the same source key and the same picture object (the pointer, not its pixels);
    // the acquired reference goes to the viewer through set_texture.
    if (auto it = state.texture_cache.find({*viewer.media_key, identity}); it != state.texture_cache.end()) {
      textures.acquire(it->second);
      set_texture(up, it->second, textures);
      up.last_upload = now;
      up.uploaded = true;
      ++state.cache_reuses;
      return;
    }
  }
  const std::size_t samples = w * h * 4;
  // Four samples per pixel. A zero size or short data skips the upload and leaves `uploaded`
  // false, so the picture is tried again on the next frame.
  if (w == 0 || h == 0 || frame.data.size() < samples) return;
  state.scratch.resize(samples);
  narrow_10_to_8(frame.data.data(), state.scratch.data(), samples);
  const std::span<const std::uint8_t> rgba(state.scratch);
  std::uint64_t id = 0;
  // At the same size the pixels are replaced in the existing texture instead of making a new one.
  if (same_size && up.texture) {
    id = *up.texture;
    textures.update(id, static_cast<int>(w), static_cast<int>(h), rgba);
    textures.acquire(id);  // balanced by set_texture
  } else {
    // A new size, or no texture yet, creates one whose single reference set_texture takes; a
    // failed creation leaves the viewer unchanged.
    id = textures.create(video_texture_name(index), static_cast<int>(w), static_cast<int>(h), rgba);
    if (id == 0) return;
  }
  ++state.uploads_done;
  // The cache holds its own reference. An existing entry for the same key has its old texture's
  // reference dropped before the id is replaced.
  if (viewer.media_key) {
    textures.acquire(id);
    auto [it, inserted] = state.texture_cache.try_emplace({*viewer.media_key, identity}, id);
    if (!inserted) {
      textures.release(it->second);
      it->second = id;
    }
  }
  set_texture(up, id, textures);
  up.size_known = true;
  up.width = w;
  up.height = h;
  up.uploaded = true;
  up.last_upload = now;
}

}  // namespace

std::string video_texture_name(std::size_t viewer) { return "ndi_video_v" + std::to_string(viewer); }

void retire_replaced_pictures(const std::vector<core::MultiviewerViewer>& viewers, ViewerFrames& state,
                              RetiredTextures& retired) {
  for (std::size_t i = 0; i < state.uploads.size(); ++i) {
    ViewerUpload& up = state.uploads[i];
    // A viewer keeps its texture only while its picture generation is unchanged; indexes past the
    // end (viewers gone) always retire.
    const bool current = i < viewers.size() && viewers[i].picture_generation == up.generation;
    if (current) continue;
    // The viewer's reference passes to the retired list instead of being released, so the texture
    // outlives the frame still drawing it.
    if (up.texture) retired.retire(*up.texture);
    up.texture.reset();
  }
  state.uploads.resize(viewers.size());
  // Every upload entry, kept or new, is stamped with the viewer's current generation, so the check
  // above compares against the stamp from the previous call.
  for (std::size_t i = 0; i < viewers.size(); ++i) state.uploads[i].generation = viewers[i].picture_generation;
}

std::optional<std::uint64_t> viewer_texture(const ViewerFrames& state, std::size_t index,
                                            const core::MultiviewerViewer& viewer) {
  if (index >= state.uploads.size()) return std::nullopt;
  const ViewerUpload& up = state.uploads[index];
  // A generation mismatch hides the texture even before retire_replaced_pictures has run.
  if (up.generation != viewer.picture_generation) return std::nullopt;
  return up.texture;
}

void run_viewer_frames(std::vector<core::MultiviewerViewer>& viewers, ViewerFrames& state, RetiredTextures& retired,
                       VideoTextures& textures, std::uint32_t texture_upload_fps, const Clock& clock) {
  retire_replaced_pictures(viewers, state, retired);
  const auto interval = upload_interval(texture_upload_fps);
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    core::MultiviewerViewer& viewer = viewers[i];
    ViewerUpload& up = state.uploads[i];
    const Clock::time_point now = clock.now();
    // The engine's pickup (never waits).
    viewer.pick_up_frame(now);
    // A picture the engine set (a fresh connection shows the newest or cached one) is new to the
    // window as well.
    const bool new_frame = viewer.display_frame && viewer.display_frame.get() != up.seen;
    // Recorded even when there is no picture, so a returning picture counts as new.
    up.seen = viewer.display_frame.get();
    if (!viewer.display_frame) continue;
    if (new_frame) up.uploaded = false;
    // The upload decision.
    const bool has_texture = up.texture.has_value();
    // A picture already uploaded is never sent again.
    if (up.uploaded && has_texture) continue;
    // Within the interval the picture stays marked not uploaded, so it goes up on the first frame
    // after the interval passes, even if no newer picture arrives.
    if (has_texture && now - up.last_upload < interval) continue;
    upload(viewer, i, up, state, textures, now);
  }
  // Cache pruning: keep the pictures some viewer shows.
  std::set<std::pair<std::string, const void*>> shown;
  for (const core::MultiviewerViewer& viewer : viewers) {
    if (viewer.media_key && viewer.display_frame) shown.insert({*viewer.media_key, viewer.display_frame.get()});
  }
  for (auto it = state.texture_cache.begin(); it != state.texture_cache.end();) {
    if (shown.count(it->first)) {
      ++it;
      continue;
    }
    // This drops only the cache's reference; a viewer still holding the id keeps the texture
    // alive.
    textures.release(it->second);
    it = state.texture_cache.erase(it);
  }
}

void clear_texture_cache(ViewerFrames& state, VideoTextures& textures) {
  // Releases the cache's own references only; the viewers' and retired references are untouched.
  for (const auto& [key, id] : state.texture_cache) textures.release(id);
  state.texture_cache.clear();
}

}  // namespace ovrex::window
