// The three things the test source program does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ndi_runtime.h"

namespace ndi_test_source {

struct PublishOptions {
  std::vector<std::string> names;
  int width = 1920;
  int height = 1080;
  int frame_rate_n = 30;
  int frame_rate_d = 1;
  NDIlib_FourCC_video_type_e fourcc = NDIlib_FourCC_video_type_UYVY;
  int sample_rate = 48000;
  int channels = 2;
  std::vector<int> tone_channels = {1, 2};
  std::string groups;
  std::string tally = "none";  // what the source announces as its own tally: none, preview, program
  bool ptz = true;
  double duration_s = 0;  // 0: until interrupted
  bool still = false;     // send the first picture over and over instead of drawing every frame
};

struct ReceiveOptions {
  std::string name;
  int frames = 1;
  std::string png;
  std::string raw;  // the last frame's bytes as received, rows without padding
  int timeout_ms = 10000;
  bool low_bandwidth = false;
  NDIlib_recv_color_format_e color_format = NDIlib_recv_color_format_fastest;
  std::string groups;
};

// Chooses the NDI runtime as the program does (the installed NDI runtime library, else the
// built-in loopback runtime), writes which one is in use to standard error and starts it. False,
// with "Failed to initialize NDI" written, when no runtime can be used.
bool start_ndi();

// Each returns the process's exit status.
int run_publish(const PublishOptions& options);
int run_list(const std::string& groups, int wait_ms);
int run_receive(const ReceiveOptions& options);

// "UYVY" -> the code, or 0 when unknown; and back.
uint32_t fourcc_from_text(const std::string& text);
std::string fourcc_text(uint32_t fourcc);

}  // namespace ndi_test_source
