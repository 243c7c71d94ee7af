/*
 * Draws the test picture and makes the test tone. The constructor paints an RGBA background once,
 * colour bars over the top two thirds and black below. Each render copies that background into a
 * canvas, draws a bouncing white box and the frame number, then converts the canvas into the
 * chosen pixel format in one reused output buffer, so the returned pointer holds only until the
 * next render. Tone fills interleaved float blocks of a sine on the chosen channels, counting
 * samples across calls so that consecutive blocks join without a jump.
 */
#include "test_pattern.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ndi_pixel_convert.h"

namespace ndi_test_source {

namespace {

// 75% bars, left to right.
constexpr uint8_t kBars[7][4] = {{191, 191, 191, 255}, {191, 191, 0, 255}, {0, 191, 191, 255}, {0, 191, 0, 255},
                                 {191, 0, 191, 255},   {191, 0, 0, 255},   {0, 0, 191, 255}};
// Black and white use the 16 and 235 video levels rather than 0 and 255.
constexpr uint8_t kBlack[4] = {16, 16, 16, 255};
constexpr uint8_t kWhite[4] = {235, 235, 235, 255};

}  // namespace

TestPattern::TestPattern(int width, int height, NDIlib_FourCC_video_type_e fourcc)
    : width_(width), height_(height), fourcc_(fourcc) {
  stride_ = ndi_loopback::tight_line_stride(fourcc, width);
  background_.assign(static_cast<size_t>(width) * height * 4, 0);
  canvas_ = background_;
  // frame_size_bytes must cover the alpha plane that render writes after the UYVY rows for UYVA.
  out_.assign(ndi_loopback::frame_size_bytes(fourcc, width, height, stride_), 0);
  // Bars over the top two thirds, black below.
  int bars_height = height * 2 / 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // x * 7 / width picks the bar: at width 1920, x = 1919 gives 6, and the min keeps the index
      // in range.
      const uint8_t* colour = y < bars_height ? kBars[std::min(6, x * 7 / width)] : kBlack;
      std::memcpy(&background_[(static_cast<size_t>(y) * width + x) * 4], colour, 4);
    }
  }
}

void TestPattern::fill_rect(int x, int y, int w, int h, const uint8_t rgba[4]) {
  // Clipped to the picture, so boxes partly off the edge or of negative size draw only what lies
  // inside.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) std::memcpy(&canvas_[(static_cast<size_t>(yy) * width_ + xx) * 4], rgba, 4);
  }
}

void TestPattern::draw_text(int x, int y, int scale, const std::string& text) {
  // Room for each character's quads plus slack; stb_easy_font_print writes no more than the buffer
  // holds and returns the quad count.
  std::vector<char> vertices(text.size() * 300 + 1024);
  // Copied because stb_easy_font_print takes a non-const char pointer.
  std::string copy = text;
  int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(), static_cast<int>(vertices.size()));
  for (int q = 0; q < quads; ++q) {
    // Four vertices of 16 bytes each: x, y, z floats and a colour.
    float corner[4][2];
    for (int v = 0; v < 4; ++v) std::memcpy(corner[v], &vertices[(q * 4 + v) * 16], sizeof corner[v]);
    float min_x = std::min({corner[0][0], corner[1][0], corner[2][0], corner[3][0]});
    float max_x = std::max({corner[0][0], corner[1][0], corner[2][0], corner[3][0]});
    float min_y = std::min({corner[0][1], corner[1][1], corner[2][1], corner[3][1]});
    float max_y = std::max({corner[0][1], corner[1][1], corner[2][1], corner[3][1]});
    // Each quad is scaled about the text's origin, then offset to x and y.
    fill_rect(x + static_cast<int>(min_x * scale), y + static_cast<int>(min_y * scale),
              static_cast<int>((max_x - min_x) * scale), static_cast<int>((max_y - min_y) * scale), kWhite);
  }
}

const uint8_t* TestPattern::render(uint64_t number) {
  canvas_ = background_;
  // The box crosses the lower third once every 2 seconds at 60 frames per second.
  int box = std::max(4, height_ / 8);
  // At 1080 lines the box is 135 pixels and sits at row 832, centred in the lower third.
  int lane = height_ * 2 / 3 + (height_ / 3 - box) / 2;
  int travel = std::max(1, width_ - box);
  // The box moves 16 pixels a frame and bounces: position runs over twice the travel and the
  // second half is mirrored, so at 1920 wide it reaches the right edge after about 112 frames.
  int position = static_cast<int>((number * 16) % static_cast<uint64_t>(2 * travel));
  int x = position < travel ? position : 2 * travel - position;
  fill_rect(x, lane, box, box, kWhite);
  // The frame counter, top left, on a black plate.
  std::string text = std::to_string(number);
  // The text scales with height, 12 at 1080 lines; the black plate is 12 scaled units tall.
  int scale = std::max(1, height_ / 90);
  int text_width = stb_easy_font_width(text.data()) * scale;
  fill_rect(0, 0, text_width + 4 * scale, 12 * scale, kBlack);
  draw_text(2 * scale, 2 * scale, scale, text);

  using namespace ndi_loopback;
  bool bgr = fourcc_ == NDIlib_FourCC_video_type_BGRA || fourcc_ == NDIlib_FourCC_video_type_BGRX;
  if (fourcc_ == NDIlib_FourCC_video_type_UYVY || fourcc_ == NDIlib_FourCC_video_type_UYVA) {
    for (int y = 0; y < height_; ++y) {
      rgb32_row_to_uyvy(&canvas_[static_cast<size_t>(y) * width_ * 4], &out_[static_cast<size_t>(y) * stride_], width_,
                        false);
    }
    if (fourcc_ == NDIlib_FourCC_video_type_UYVA) {
      // UYVA carries a width * height alpha plane after the UYVY rows, all set to 255.
      std::memset(&out_[static_cast<size_t>(stride_) * height_], 255, static_cast<size_t>(width_) * height_);
    }
  } else {
    // RGBX gets the same bytes as RGBA and BGRX the same as BGRA, with alpha 255 taken from the
    // canvas.
    convert_frame(NDIlib_FourCC_video_type_RGBA, canvas_.data(), width_ * 4, width_, height_,
                  bgr ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_RGBA, out_.data(), stride_);
  }
  return out_.data();
}

Tone::Tone(int sample_rate, int channels, std::vector<int> tone_channels, double frequency, float amplitude)
    : sample_rate_(sample_rate), channels_(channels), on_(static_cast<size_t>(channels), false),
      frequency_(frequency), amplitude_(amplitude) {
  for (int c : tone_channels) {
    // Channel numbers count from 1; numbers outside 1..channels are ignored.
    if (c >= 1 && c <= channels) on_[static_cast<size_t>(c - 1)] = true;
  }
}

const std::vector<float>& Tone::next(int samples) {
  block_.assign(static_cast<size_t>(samples) * channels_, 0.0f);
  // step is the phase per sample: 2π · 1000 / 48000, about 0.1309 rad at the defaults.
  const double step = 2.0 * M_PI * frequency_ / sample_rate_;
  for (int s = 0; s < samples; ++s) {
    float value = amplitude_ * static_cast<float>(std::sin(step * static_cast<double>(position_ + s)));
    for (int c = 0; c < channels_; ++c) {
      if (on_[static_cast<size_t>(c)]) block_[static_cast<size_t>(s) * channels_ + c] = value;
    }
  }
  position_ += static_cast<uint64_t>(samples);
  return block_;
}

}  // namespace ndi_test_source
