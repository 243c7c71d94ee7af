#pragma once
// Named RGBA8 textures for the windows: created on first load, replaced in place when loaded
// again under the same name (the handle the frame drew with stays valid), released on request.
// Pictures of 16-bit samples holding 10-bit values are narrowed to 8 bits on upload. Textures use
// linear filtering, clamped edges and no mipmaps.
//
// Threading: main thread only (the graphics context is current there).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::framework {

struct TextureHandle {
  std::uintptr_t id = 0;  // what the toolkit draws with (ImTextureID)
  int width = 0;
  int height = 0;
  void* imgui_id() const { return reinterpret_cast<void*>(id); }
};

// Where the pixels go: the graphics context of a window, or nowhere (tests without a window).
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  virtual std::uintptr_t create(int width, int height, const std::uint8_t* rgba) = 0;
  // Same texture, new pixels (the size may change).
  virtual void update(std::uintptr_t id, int width, int height, bool same_size, const std::uint8_t* rgba) = 0;
  virtual void destroy(std::uintptr_t id) = 0;
};

// Keeps nothing but counts; ids are 1, 2, 3, ...
class NullTextureBackend : public TextureBackend {
 public:
  std::uintptr_t create(int, int, const std::uint8_t*) override { ++created; return ++next_id_; }
  void update(std::uintptr_t, int, int, bool, const std::uint8_t*) override { ++updated; }
  void destroy(std::uintptr_t) override { ++destroyed; }
  int created = 0, updated = 0, destroyed = 0;

 private:
  std::uintptr_t next_id_ = 0;
};

class TextureRegistry {
 public:
  explicit TextureRegistry(std::unique_ptr<TextureBackend> backend);
  ~TextureRegistry();  // releases every texture
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  // `rgba` holds width * height * 4 bytes, rows tightly packed. A size of zero or a buffer too
  // small loads nothing and yields none.
  std::optional<TextureHandle> load(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba);
  // Four 16-bit samples per pixel holding 10-bit values (0..1023), rows tightly packed.
  std::optional<TextureHandle> load_rgba10(std::string_view name, int width, int height,
                                           std::span<const std::uint16_t> samples);
  std::optional<TextureHandle> find(std::string_view name) const;
  void release(std::string_view name);
  // Releases a texture by its id (textures retired by the engine are known by id only).
  void release_id(std::uintptr_t id);
  std::size_t size() const { return textures_.size(); }

 private:
  std::unique_ptr<TextureBackend> backend_;
  std::map<std::string, TextureHandle, std::less<>> textures_;
  std::vector<std::uint8_t> narrowed_;  // reused buffer of load_rgba10
};

// A 10-bit sample as an 8-bit one, rounded to nearest (values above 1023 clamp).
inline std::uint8_t narrow_10_to_8(std::uint16_t v) {
  const unsigned clamped = v > 1023 ? 1023u : v;
  return static_cast<std::uint8_t>((clamped * 255u + 511u) / 1023u);
}

}  // namespace ovrex::framework
