/*
 * Keeps a name-to-texture map and forwards creation, pixel updates and destruction to the backend
 * it owns. A name maps to one backend id for as long as it stays loaded. Reloading a name updates
 * that same id, so handles handed out earlier still draw. load_rgba10 narrows its samples into a
 * reused buffer and then goes through load.
 */
#include "framework/textures.h"

namespace ovrex::framework {

TextureRegistry::TextureRegistry(std::unique_ptr<TextureBackend> backend) : backend_(std::move(backend)) {}

TextureRegistry::~TextureRegistry() {
  // Every texture still registered is destroyed through the backend, whose lifetime is tied to
  // this registry.
  for (auto& [name, handle] : textures_) backend_->destroy(handle.id);
}

std::optional<TextureHandle> TextureRegistry::load(std::string_view name, int width, int height,
                                                   std::span<const std::uint8_t> rgba) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // The product is formed in size_t, so 40000 x 40000 needs 6.4e9 bytes instead of overflowing
  // int.
  const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (rgba.size() < needed) return std::nullopt;
  auto it = textures_.find(name);
  if (it == textures_.end()) {
    TextureHandle handle{backend_->create(width, height, rgba.data()), width, height};
    // Id 0 is treated as a failed creation, and nothing is registered for the name.
    if (handle.id == 0) return std::nullopt;
    textures_.emplace(std::string(name), handle);
    return handle;
  }
  TextureHandle& handle = it->second;
  // The id is kept and only its pixels and size change. same_size is true only when both
  // dimensions match the stored ones.
  backend_->update(handle.id, width, height, handle.width == width && handle.height == height, rgba.data());
  handle.width = width;
  handle.height = height;
  return handle;
}

std::optional<TextureHandle> TextureRegistry::load_rgba10(std::string_view name, int width, int height,
                                                          std::span<const std::uint16_t> samples) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (samples.size() < needed) return std::nullopt;
  narrowed_.resize(needed);
  // Each sample is rounded, so 1023 gives 255 and 512 gives (512*255+511)/1023 = 128.
  for (std::size_t i = 0; i < needed; ++i) narrowed_[i] = narrow_10_to_8(samples[i]);
  return load(name, width, height, narrowed_);
}

std::optional<TextureHandle> TextureRegistry::find(std::string_view name) const {
  auto it = textures_.find(name);
  if (it == textures_.end()) return std::nullopt;
  return it->second;
}

void TextureRegistry::release(std::string_view name) {
  auto it = textures_.find(name);
  // An unknown name is ignored.
  if (it == textures_.end()) return;
  backend_->destroy(it->second.id);
  textures_.erase(it);
}

void TextureRegistry::release_id(std::uintptr_t id) {
  // Linear search over the map; an id that no entry holds is ignored.
  for (auto it = textures_.begin(); it != textures_.end(); ++it) {
    if (it->second.id == id) {
      backend_->destroy(id);
      textures_.erase(it);
      return;
    }
  }
}

}  // namespace ovrex::framework
