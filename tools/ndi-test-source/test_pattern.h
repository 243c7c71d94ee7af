// The pictures and sound of the test source: colour bars, a moving box, a frame counter, a tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ndi_runtime.h"

namespace ndi_test_source {

// Draws frames into a buffer of the chosen pixel format.
class TestPattern {
 public:
  TestPattern(int width, int height, NDIlib_FourCC_video_type_e fourcc);

  // The picture of frame `number`: the bars, the box at its place for that frame, the number.
  // Valid until the next call.
  const uint8_t* render(uint64_t number);
  int line_stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void fill_rect(int x, int y, int w, int h, const uint8_t rgba[4]);
  void draw_text(int x, int y, int scale, const std::string& text);

  int width_;
  int height_;
  NDIlib_FourCC_video_type_e fourcc_;
  int stride_;
  std::vector<uint8_t> background_;  // RGBA
  std::vector<uint8_t> canvas_;      // RGBA, the frame being drawn
  std::vector<uint8_t> out_;         // the frame in its pixel format
};

// A sine tone on chosen channels, planar blocks turned into interleaved samples.
class Tone {
 public:
  Tone(int sample_rate, int channels, std::vector<int> tone_channels, double frequency, float amplitude);
  // The next `samples` samples per channel, interleaved.
  const std::vector<float>& next(int samples);

 private:
  int sample_rate_;
  int channels_;
  std::vector<bool> on_;
  double frequency_;
  float amplitude_;
  uint64_t position_ = 0;
  std::vector<float> block_;
};

}  // namespace ndi_test_source
