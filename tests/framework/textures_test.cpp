// Named textures: created once, replaced in place, released; 10-bit pictures narrowed on upload.

#include <gtest/gtest.h>

#include "framework/textures.h"

namespace ovrex::framework {
namespace {

// The second load of "logo" must reuse the backend texture: it counts as an update, not a second
// creation, and the id stays the same even when the size changes from 2x2 to 4x3.
TEST(TextureRegistry, LoadingAgainUnderTheSameNameReplacesThePixelsInPlace) {
  auto backend = std::make_unique<NullTextureBackend>();
  // The reference is taken before the backend moves into the registry, so the test can still read
  // the backend's counters once the registry owns it.
  NullTextureBackend& counts = *backend;
  TextureRegistry registry(std::move(backend));
  // 2 x 2 pixels at 4 bytes each makes 16 bytes, exactly what a 2x2 RGBA load needs.
  std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const auto first = registry.load("logo", 2, 2, pixels);
  ASSERT_TRUE(first);
  const auto second = registry.load("logo", 2, 2, pixels);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->id, second->id);
  EXPECT_EQ(counts.created, 1);
  EXPECT_EQ(counts.updated, 1);
  std::vector<std::uint8_t> bigger(4 * 3 * 4, 1);
  const auto resized = registry.load("logo", 4, 3, bigger);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->id, first->id);
  EXPECT_EQ(resized->width, 4);
  EXPECT_EQ(registry.find("logo")->height, 3);

  registry.release("logo");
  EXPECT_FALSE(registry.find("logo"));
  EXPECT_EQ(counts.destroyed, 1);
}

TEST(TextureRegistry, ABufferTooSmallOrAnEmptySizeLoadsNothing) {
  TextureRegistry registry(std::make_unique<NullTextureBackend>());
  // 15 bytes is one short of the 16 a 2x2 RGBA texture needs, so "a" is refused; "b" fails on its
  // zero width even though the buffer is the same.
  std::vector<std::uint8_t> pixels(15, 0);
  EXPECT_FALSE(registry.load("a", 2, 2, pixels));
  EXPECT_FALSE(registry.load("b", 0, 2, pixels));
  EXPECT_EQ(registry.size(), 0u);
}

TEST(TextureRegistry, TenBitSamplesAreNarrowedToEightBits) {
  EXPECT_EQ(narrow_10_to_8(0), 0);
  EXPECT_EQ(narrow_10_to_8(1023), 255);
  // The test pins both ends of the 10-bit range and its midpoint, and the last case shows that a
  // value above 1023 clamps to 255 instead of wrapping.
  EXPECT_EQ(narrow_10_to_8(512), 128);
  EXPECT_EQ(narrow_10_to_8(4000), 255) << "out-of-range samples clamp";
  TextureRegistry registry(std::make_unique<NullTextureBackend>());
  // One 1x1 pixel given as four 10-bit samples, one for each channel.
  std::vector<std::uint16_t> samples = {1023, 0, 512, 1023};
  const auto handle = registry.load_rgba10("widget", 1, 1, samples);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->width, 1);
}

TEST(TextureRegistry, ATextureKnownOnlyByItsIdIsReleased) {
  auto backend = std::make_unique<NullTextureBackend>();
  NullTextureBackend& counts = *backend;
  TextureRegistry registry(std::move(backend));
  std::vector<std::uint8_t> pixels(4, 0);
  (void)registry.load("a", 1, 1, pixels);
  (void)registry.load("b", 1, 1, pixels);
  // The id comes from the name lookup, but release_id must find the entry by id alone and remove
  // only that one, leaving "b" registered.
  registry.release_id(registry.find("a")->id);
  EXPECT_EQ(counts.destroyed, 1);
  EXPECT_FALSE(registry.find("a"));
  EXPECT_TRUE(registry.find("b"));
}

}  // namespace
}  // namespace ovrex::framework
