// The UYVY conversion of program pictures: the fixed results, and the vectorised and pooled
// forms giving exactly the scalar bytes.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <utility>
#include <random>
#include <vector>

#include "output/uyvy_convert.h"

namespace ovrex::output {
namespace {

using Pixel = std::array<std::uint16_t, 4>;
using Bytes = std::array<std::uint8_t, 4>;

// Each pixel pair goes through both the scalar and the dispatched vectorised row function, and the
// two results must agree, so every fixed-result case also tests the vectorised path. Two pixels
// give four bytes in the order U, Y0, V, Y1.
Bytes convert_pair(Pixel p0, Pixel p1) {
  std::vector<std::uint16_t> src(p0.begin(), p0.end());
  src.insert(src.end(), p1.begin(), p1.end());
  Bytes scalar{}, vector{};
  rgba16_row_to_uyvy_scalar(src.data(), scalar.data(), 2);
  rgba16_row_to_uyvy(src.data(), vector.data(), 2);
  EXPECT_EQ(scalar, vector);
  return scalar;
}

TEST(UyvyConversion, GivesTheFixedResultsOfKnownColours) {
  struct Case {
    const char* what;
    Pixel p0, p1;
    Bytes uyvy;
  };
  // Black maps to Y 16 and white to Y 235, each with neutral chroma 128. In "red then blue" each Y
  // comes from its own pixel (82, then 41), while U and V come from the pair together.
  const Case cases[] = {
      {"black", {0, 0, 0, 0}, {0, 0, 0, 0}, {128, 16, 128, 16}},
      {"white", {1023, 1023, 1023, 1023}, {1023, 1023, 1023, 1023}, {128, 235, 128, 235}},
      {"red pair", {1023, 0, 0, 1023}, {1023, 0, 0, 1023}, {90, 82, 239, 82}},
      {"red then blue", {1023, 0, 0, 1023}, {0, 0, 1023, 1023}, {164, 82, 174, 41}},
      {"levels 0..3 count as black", {3, 2, 1, 0}, {1, 3, 2, 0}, {128, 16, 128, 16}},
      {"levels 1020..1023 count as white", {1020, 1021, 1022, 0}, {1023, 1020, 1021, 0}, {128, 235, 128, 235}},
      {"alpha is not used", {0, 0, 0, 1023}, {0, 0, 0, 0}, {128, 16, 128, 16}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_pair(c.p0, c.p1), c.uyvy) << c.what;
}

TEST(UyvyConversion, LevelsAboveTenBitsCountAsTheTop) {
  // Samples above 1023 clamp to the top level, so 65535, 4000 and 1024 all give white.
  EXPECT_EQ(convert_pair({65535, 4000, 1024, 0}, {1023, 1023, 1023, 0}), (Bytes{128, 235, 128, 235}));
}

TEST(UyvyConversion, ALoneLastPixelIsPairedWithItself) {
  // With a width of 3, the output is 6 bytes. The first pair is black, and the lone third pixel
  // (red) is paired with itself but writes only its U and Y, 90 and 82, which keeps the output at
  // two bytes per pixel.
  const std::vector<std::uint16_t> src = {0, 0, 0, 0, 0, 0, 0, 0, 1023, 0, 0, 0};
  std::vector<std::uint8_t> scalar(6), vector(6);
  rgba16_row_to_uyvy_scalar(src.data(), scalar.data(), 3);
  rgba16_row_to_uyvy(src.data(), vector.data(), 3);
  EXPECT_EQ(scalar, (std::vector<std::uint8_t>{128, 16, 128, 16, 90, 82}));
  EXPECT_EQ(vector, scalar);
}

// Samples are uniform over 0..top, and a top of 65535 exercises the clamp on every channel.
std::vector<std::uint16_t> random_picture(std::size_t w, std::size_t h, std::uint32_t seed, std::uint16_t top) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, top);
  std::vector<std::uint16_t> samples(4 * w * h);
  for (auto& s : samples) s = static_cast<std::uint16_t>(level(rng));
  return samples;
}

TEST(UyvyConversion, VectorisedAndPooledFormsGiveTheScalarBytesOnRandomPictures) {
  struct Size {
    std::size_t w, h;
  };
  // Full HD, widths around the 8- and 16-pixel steps, and odd widths.
  const Size sizes[] = {{1920, 1080}, {16, 3}, {17, 2}, {24, 5}, {31, 7}, {33, 4}, {7, 9}, {1, 1}, {2, 1}};
  // Each size and top gets its own seed, so a failing picture can be reproduced exactly.
  std::uint32_t seed = 1;
  for (const auto& size : sizes) {
    for (std::uint16_t top : {std::uint16_t{1023}, std::uint16_t{65535}}) {
      const auto src = random_picture(size.w, size.h, seed++, top);
      // The vectorised and pooled outputs start from different fill bytes, 0xAA and 0x55, so a
      // byte either form leaves unwritten is likely to differ from the scalar byte.
      std::vector<std::uint8_t> scalar(2 * size.w * size.h), vector(scalar.size(), 0xAA), pooled(scalar.size(), 0x55);
      rgba16_to_uyvy_scalar(src.data(), scalar.data(), size.w, size.h);
      rgba16_to_uyvy(src.data(), vector.data(), size.w, size.h);
      rgba16_to_uyvy_parallel(src.data(), pooled.data(), size.w, size.h);
      EXPECT_EQ(vector, scalar) << size.w << "x" << size.h << " top " << top;
      EXPECT_EQ(pooled, scalar) << size.w << "x" << size.h << " top " << top;
    }
  }
}

// Each kernel is forced by name rather than left to the automatic choice. Kernels this processor
// cannot run are skipped with a printed note, so the test still passes on machines without them.
TEST(UyvyConversion, EveryVectorisedFormTheProcessorRunsGivesTheScalarBytes) {
  const std::pair<UyvyKernel, const char*> kernels[] = {{UyvyKernel::Sse2, "SSE2"},
                                                        {UyvyKernel::Avx2, "AVX2"},
                                                        {UyvyKernel::Avx512, "AVX-512"},
                                                        {UyvyKernel::Avx512Vbmi, "AVX-512 VBMI"}};
  std::uint32_t seed = 100;
  for (const auto& [kernel, name] : kernels) {
    if (!uyvy_kernel_available(kernel)) {
      std::printf("%s: not run by this processor\n", name);
      continue;
    }
    // Widths that end in every step size: 32, 16 and 8 pixels, pairs and a lone pixel.
    for (std::size_t w : {1u, 2u, 7u, 8u, 15u, 16u, 23u, 31u, 32u, 47u, 48u, 56u, 63u, 64u, 1920u}) {
      for (std::uint16_t top : {std::uint16_t{1023}, std::uint16_t{65535}}) {
        // Single-row pictures are used because the forced-kernel entry point converts one row at a
        // time.
        const auto src = random_picture(w, 1, seed++, top);
        std::vector<std::uint8_t> scalar(2 * w), vector(2 * w, 0xAA);
        rgba16_row_to_uyvy_scalar(src.data(), scalar.data(), w);
        rgba16_row_to_uyvy_with(kernel, src.data(), vector.data(), w);
        EXPECT_EQ(vector, scalar) << name << " width " << w << " top " << top;
      }
    }
  }
}

}  // namespace
}  // namespace ovrex::output
