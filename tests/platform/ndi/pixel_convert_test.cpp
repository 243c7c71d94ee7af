// Sizes of the pixel formats, the proxy size and the RGB to UYVY row conversion.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ndi_pixel_convert.h"
#include "ndi_runtime.h"

namespace ndi_runtime_test {
namespace {

using namespace ndi_loopback;

TEST(PixelFormats, FrameSizesCountEveryPlane) {
  struct Case {
    NDIlib_FourCC_video_type_e fourcc;
    int xres, yres, stride;
    size_t bytes;
  };
  // UYVA 4x2 at stride 10 is 10*2 bytes of YUV rows plus 4*2 alpha bytes, 28 in all; P216 adds a
  // chroma plane the size of the luma plane, and PA16 adds an alpha plane too. A stride of 39 is
  // below 10 BGRA-style pixels (40 bytes), and an unknown FourCC gives 0.
  const Case cases[] = {
      {NDIlib_FourCC_video_type_UYVY, 1920, 1080, 3840, 3840u * 1080},
      {NDIlib_FourCC_video_type_UYVY, 3, 2, 8, 16},                 // odd width: the last pair is whole
      {NDIlib_FourCC_video_type_UYVA, 4, 2, 10, 10 * 2 + 4 * 2},    // alpha rows are xres bytes
      {NDIlib_FourCC_video_type_P216, 4, 2, 8, 8 * 2 * 2},
      {NDIlib_FourCC_video_type_PA16, 4, 2, 8, 8 * 2 * 3},
      {NDIlib_FourCC_video_type_BGRA, 10, 3, 48, 48 * 3},
      {NDIlib_FourCC_video_type_RGBX, 10, 3, 39, 0},                // stride below a row
      {NDIlib_FourCC_video_type_RGBA, 0, 3, 0, 0},
      {static_cast<NDIlib_FourCC_video_type_e>(0x20202020), 4, 4, 16, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_size_bytes(c.fourcc, c.xres, c.yres, c.stride), c.bytes) << c.xres << "x" << c.yres;
  }
}

TEST(PixelFormats, ProxyIs640WideKeepingTheAspect) {
  struct Case {
    int xres, yres, width, height;
  };
  // 720x576 gives 576*640/720 = 512; 1080x1920 gives about 1137.8 and expects 1138; 320x240 is not
  // enlarged; 4000x3 gives 0.48 yet expects 2.
  const Case cases[] = {{1920, 1080, 640, 360}, {3840, 2160, 640, 360}, {1280, 720, 640, 360},
                        {720, 576, 640, 512},   {640, 480, 640, 480},   {320, 240, 320, 240},
                        {1080, 1920, 640, 1138}, {4000, 3, 640, 2}};
  for (const auto& c : cases) {
    auto size = proxy_size(c.xres, c.yres);
    EXPECT_EQ(size.width, c.width) << c.xres << "x" << c.yres;
    EXPECT_EQ(size.height, c.height) << c.xres << "x" << c.yres;
  }
}

TEST(PixelFormats, RgbRowsBecomeLimitedRangeUyvy) {
  struct Case {
    uint8_t p0[4], p1[4];
    uint8_t uyvy[4];
  };
  // Each case converts one pixel pair into one U Y0 V Y1 group: black gives Y 16, white gives Y
  // 235, and grey chroma is 128. In the last case, the pair's U and V draw on both the red and the
  // blue pixel.
  const Case cases[] = {
      {{0, 0, 0, 255}, {0, 0, 0, 255}, {128, 16, 128, 16}},
      {{255, 255, 255, 255}, {255, 255, 255, 255}, {128, 235, 128, 235}},
      {{255, 0, 0, 255}, {255, 0, 0, 255}, {90, 82, 239, 82}},
      {{255, 0, 0, 255}, {0, 0, 255, 255}, {164, 82, 174, 41}},
  };
  for (const auto& c : cases) {
    uint8_t rgba[8], out[4];
    std::copy(c.p0, c.p0 + 4, rgba);
    std::copy(c.p1, c.p1 + 4, rgba + 4);
    // false reads the row as RGBA; the bgra copy below swaps bytes 0 and 2 of each pixel, so the
    // true (BGRA) call must give the same group.
    rgb32_row_to_uyvy(rgba, out, 2, false);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.uyvy, c.uyvy + 4));
    uint8_t bgra[8] = {rgba[2], rgba[1], rgba[0], rgba[3], rgba[6], rgba[5], rgba[4], rgba[7]};
    rgb32_row_to_uyvy(bgra, out, 2, true);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.uyvy, c.uyvy + 4));
  }
}

// Every row width (vector steps of 32 and 8 pixels, and what is left) gives the integers of the
// BT.601 limited-range formula: C = Y - 16, D = U - 128, E = V - 128,
// R = (298C + 409E + 128) >> 8, G = (298C - 100D - 208E + 128) >> 8, B = (298C + 516D + 128) >> 8.
TEST(PixelFormats, UyvyRowsConvertExactlyAtEveryWidth) {
  // A fixed seed makes the random rows the same on every run.
  std::mt19937 gen(5);
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (int width : {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 45, 63, 64, 65, 71, 1920}) {
    for (bool bgr : {false, true}) {
      for (bool with_alpha : {false, true}) {
        // A row of `width` pixels takes (width+1)/2 four-byte groups, so width 7 uses 16 bytes,
        // with the last group's second luma unused.
        std::vector<uint8_t> uyvy(static_cast<size_t>((width + 1) / 2) * 4), alpha(static_cast<size_t>(width));
        for (auto& b : uyvy) b = static_cast<uint8_t>(gen());
        for (auto& b : alpha) b = static_cast<uint8_t>(gen());
        std::vector<uint8_t> out(static_cast<size_t>(width) * 4);
        uyvy_row_to_rgb32(uyvy.data(), with_alpha ? alpha.data() : nullptr, out.data(), width, bgr);
        int wrong = 0;
        for (int x = 0; x < width; ++x) {
          const uint8_t* pair = &uyvy[static_cast<size_t>(x / 2) * 4];
          // Even x takes the Y at byte 1 of its group and odd x the Y at byte 3; U (byte 0) and V
          // (byte 2) are shared by the pair.
          int c = pair[x % 2 ? 3 : 1] - 16, d = pair[0] - 128, e = pair[2] - 128;
          int r = clamp((298 * c + 409 * e + 128) >> 8);
          int g = clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
          int b = clamp((298 * c + 516 * d + 128) >> 8);
          // Without an alpha row, every pixel's alpha must be 255.
          int a = with_alpha ? alpha[static_cast<size_t>(x)] : 255;
          const uint8_t* px = &out[static_cast<size_t>(x) * 4];
          // Mismatches are counted rather than asserted per pixel, so a failure prints one line
          // per combination.
          wrong += px[bgr ? 2 : 0] != r || px[1] != g || px[bgr ? 0 : 2] != b || px[3] != a;
        }
        EXPECT_EQ(wrong, 0) << "width " << width << (bgr ? " BGR" : " RGB") << (with_alpha ? " alpha" : "");
      }
    }
  }
}

TEST(PixelFormats, ReceiversAskingFor4BytePixelsGetThemForEvery8BitFormat) {
  // An 8-bit UYVY source asked for RGBX_RGBA is delivered as RGBX, UYVA asked for BGRX_BGRA keeps
  // its alpha as BGRA, and "fastest" leaves UYVY unconverted.
  EXPECT_EQ(delivered_fourcc(NDIlib_FourCC_video_type_UYVY, NDIlib_recv_color_format_RGBX_RGBA),
            static_cast<uint32_t>(NDIlib_FourCC_video_type_RGBX));
  EXPECT_EQ(delivered_fourcc(NDIlib_FourCC_video_type_UYVA, NDIlib_recv_color_format_BGRX_BGRA),
            static_cast<uint32_t>(NDIlib_FourCC_video_type_BGRA));
  EXPECT_EQ(delivered_fourcc(NDIlib_FourCC_video_type_UYVY, NDIlib_recv_color_format_fastest),
            static_cast<uint32_t>(NDIlib_FourCC_video_type_UYVY));
  // 16-bit formats are handed on as they are.
  EXPECT_EQ(delivered_fourcc(NDIlib_FourCC_video_type_P216, NDIlib_recv_color_format_RGBX_RGBA),
            static_cast<uint32_t>(NDIlib_FourCC_video_type_P216));
}

}  // namespace
}  // namespace ndi_runtime_test
