/*
 * Keeps reference-counted textures for the viewers' pictures. VideoTextures counts references per
 * id and hands creation, pixel updates and the final release to its TextureSink.
 * RegistryTextureSink gives every texture its own registry key and maps ids back to those keys.
 * RetiredTextures holds released ids back for two release steps.
 */
#include "window/video_textures.h"

#include <utility>

#include "framework/textures.h"

namespace ovrex::window {

std::uint64_t RegistryTextureSink::create(std::string_view name, int width, int height,
                                          std::span<const std::uint8_t> rgba) {
  std::string key(name);
  // A name already taken gets "#" and a serial that only grows, so a second "ndi_video_v0" becomes
  // "ndi_video_v0#1".
  if (registry_.find(key)) key += "#" + std::to_string(++serial_);
  const auto handle = registry_.load(key, width, height, rgba);
  if (!handle) return 0;
  // The key is remembered so that update reloads the same registry entry.
  keys_[handle->id] = key;
  return handle->id;
}

void RegistryTextureSink::update(std::uint64_t id, int width, int height, std::span<const std::uint8_t> rgba) {
  const auto it = keys_.find(id);
  // Ids this sink did not create are ignored.
  if (it != keys_.end()) registry_.load(it->second, width, height, rgba);
}

void RegistryTextureSink::release(std::uint64_t id) {
  keys_.erase(id);
  registry_.release_id(static_cast<std::uintptr_t>(id));
}

std::uint64_t VideoTextures::create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba) {
  const std::uint64_t id = sink_->create(name, width, height, rgba);
  // A failed creation (0) is never counted, so release on 0 goes straight to the sink.
  if (id != 0) refs_[id] = 1;
  return id;
}

void VideoTextures::update(std::uint64_t id, int width, int height, std::span<const std::uint8_t> rgba) {
  sink_->update(id, width, height, rgba);
}

void VideoTextures::acquire(std::uint64_t id) {
  if (auto it = refs_.find(id); it != refs_.end()) ++it->second;
}

void VideoTextures::release(std::uint64_t id) {
  const auto it = refs_.find(id);
  // An id with no count goes straight to the sink.
  if (it == refs_.end()) {
    sink_->release(id);
    return;
  }
  if (--it->second > 0) return;
  refs_.erase(it);
  sink_->release(id);
}

int VideoTextures::references(std::uint64_t id) const {
  const auto it = refs_.find(id);
  return it == refs_.end() ? 0 : it->second;
}

void RetiredTextures::retire(std::uint64_t id) {
  ids.push_back(id);
  // Each retirement resets the countdown, so the whole list waits two steps after its newest
  // member.
  countdown = 2;
}

std::vector<std::uint64_t> RetiredTextures::take_releasable() {
  if (countdown == 0) return {};
  // The first step after a retirement only counts down from 2 to 1; the second hands over and
  // empties the list.
  if (--countdown != 0) return {};
  return std::exchange(ids, {});
}

}  // namespace ovrex::window
