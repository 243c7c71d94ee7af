/*
 * Test helpers for drawing tests: write_png saves an RGBA8 image through stb_image_write and fails
 * the test if the write fails, and test_font loads the first usable default font.
 */
#include "render_test_util.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace ovrex::output::testing {

void write_png(const std::filesystem::path& path, const Rgba8Image& image) {
  // The row stride is width * 4 bytes, four 8-bit channels per pixel with rows packed without
  // padding.
  ASSERT_NE(stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                           image.pixels.data(), static_cast<int>(image.width * 4)),
            0);
}

std::shared_ptr<Font> test_font() {
  auto font = load_first_font(default_font_paths());
  if (!font) {
    // ADD_FAILURE marks the test failed but lets it go on, so callers get nullptr and must check
    // it before drawing text.
    ADD_FAILURE() << font.error();
    return nullptr;
  }
  return font.value();
}

}  // namespace ovrex::output::testing
