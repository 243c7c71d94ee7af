#pragma once
// The textures of the viewers' pictures, shared by reference count: a viewer, the texture cache
// and the window's list of retired textures each hold a reference on the ids they keep, and a
// texture goes when its last reference is released. The pixels go through a TextureSink: the
// shell's texture registry in the window, a counting fake in tests.
//
// Threading: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::framework {
class TextureRegistry;
}

namespace ovrex::window {

class TextureSink {
 public:
  virtual ~TextureSink() = default;
  // A new texture (0: it could not be made).
  virtual std::uint64_t create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba) = 0;
  // New pixels of the same size.
  virtual void update(std::uint64_t id, int width, int height, std::span<const std::uint8_t> rgba) = 0;
  virtual void release(std::uint64_t id) = 0;
};

// The shell's registry as a sink. Several live textures may carry the same name (a new picture
// size makes a new texture while the old one is still shown elsewhere): the registry knows each
// under its own key, the name followed by "#" and a serial number when the name is taken.
class RegistryTextureSink final : public TextureSink {
 public:
  explicit RegistryTextureSink(framework::TextureRegistry& registry) : registry_(registry) {}
  std::uint64_t create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba) override;
  void update(std::uint64_t id, int width, int height, std::span<const std::uint8_t> rgba) override;
  void release(std::uint64_t id) override;

 private:
  framework::TextureRegistry& registry_;
  std::map<std::uint64_t, std::string> keys_;  // id -> registry key
  std::uint64_t serial_ = 0;
};

class VideoTextures {
 public:
  explicit VideoTextures(std::unique_ptr<TextureSink> sink) : sink_(std::move(sink)) {}

  // A new texture with one reference; 0 when the sink made none.
  std::uint64_t create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba);
  void update(std::uint64_t id, int width, int height, std::span<const std::uint8_t> rgba);
  // One more reference on a texture of this pool.
  void acquire(std::uint64_t id);
  // One reference less; the texture goes with its last one. An id this pool did not make (a
  // retired widget texture) is released at once.
  void release(std::uint64_t id);
  std::size_t live() const { return refs_.size(); }
  int references(std::uint64_t id) const;
  TextureSink& sink() { return *sink_; }

 private:
  std::unique_ptr<TextureSink> sink_;
  std::map<std::uint64_t, int> refs_;
};

// Textures the window stopped using. A texture may still be drawn in the frame under way, so the
// list is handed out on the second release step after the newest one joined it.
struct RetiredTextures {
  std::vector<std::uint64_t> ids;
  std::uint8_t countdown = 0;  // release steps left; 0: nothing waits

  void retire(std::uint64_t id);
  // Counts down; the retired textures when they may be freed now (the list empties).
  std::vector<std::uint64_t> take_releasable();
};

}  // namespace ovrex::window
