#pragma once
// Decoding picture files (PNG, JPEG and the other formats of the image decoder) into 8-bit RGBA,
// safely: files that can come from outside (logos, slates) are opened without blocking, must be
// regular files of bounded size, and pictures too large to hold are refused from their header
// before any pixel memory is taken.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/image_resize.h"
#include "common/result.h"

namespace ovrex::output {

inline constexpr std::size_t kImageFileMaxBytes = 32u * 1024u * 1024u;
inline constexpr std::uint32_t kImageMaxSide = 8192;

// The picture encoded in `bytes`; refused when its header gives a side above kImageMaxSide.
Result<Rgba8Image> decode_image(std::string_view bytes);

// The picture in a file: read as a whole (non-blocking open, regular files of at most
// kImageFileMaxBytes) and decoded from memory.
Result<Rgba8Image> load_image_file(const std::filesystem::path& path);

}  // namespace ovrex::output
