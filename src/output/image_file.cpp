/*
 * Decodes picture bytes into 8-bit RGBA with stb_image, reading only the header first so that a
 * picture with a side above kImageMaxSide is refused before any pixel memory is taken.
 * load_image_file reads a size-bounded file, hands its bytes to decode_image and puts the path in
 * front of any error.
 */
#include "output/image_file.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "common/fs.h"

namespace ovrex::output {

Result<Rgba8Image> decode_image(std::string_view bytes) {
  // stb_image takes the length as an int, so input longer than INT_MAX is refused along with empty
  // input.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return make_error("Failed to decode image: no picture data");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    return make_error("Failed to decode image: unknown or damaged format");
  }
  // For example, a 8193x100 header is refused here without decoding a pixel.
  if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kImageMaxSide ||
      static_cast<std::uint32_t>(height) > kImageMaxSide) {
    return make_error("Failed to decode image: " + std::to_string(width) + "x" + std::to_string(height) +
                      " is larger than " + std::to_string(kImageMaxSide) + "x" + std::to_string(kImageMaxSide));
  }
  int got_width = 0, got_height = 0;
  // Asking for 4 channels makes stb_image return RGBA whatever the file holds, while `channels`
  // gets the file's own count; stbi_image_free releases the buffer on every return path.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, length, &got_width, &got_height, &channels, 4), stbi_image_free);
  if (!pixels) return make_error("Failed to decode image: damaged picture data");
  // The copy below trusts width and height from the header, so a decode that reports other sizes
  // is refused.
  if (got_width != width || got_height != height) return make_error("Failed to decode image: inconsistent size");
  Rgba8Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // The size is computed in size_t: at most 8192*8192*4 = 268435456 bytes.
  image.pixels.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4);
  return image;
}

Result<Rgba8Image> load_image_file(const std::filesystem::path& path) {
  auto bytes = read_file(path, kImageFileMaxBytes);
  if (!bytes) return make_error(bytes.error());
  if (!bytes->has_value()) return make_error("Failed to read " + path.string() + ": no such file");
  auto image = decode_image(**bytes);
  if (!image) return make_error(path.string() + ": " + image.error());
  return image;
}

}  // namespace ovrex::output
