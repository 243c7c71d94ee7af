// Listing the sources a finder sees, and receiving frames of one of them.

#include <stb_image_write.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modes.h"
#include "ndi_pixel_convert.h"

namespace ndi_test_source {

namespace {

using SteadyClock = std::chrono::steady_clock;

NDIlib_find_instance_t make_finder(const std::string& groups) {
  // The first field asks the finder to show sources on this machine too; empty groups become null
  // for the default groups.
  NDIlib_find_create_t settings{true, groups.empty() ? nullptr : groups.c_str(), nullptr};
  return NDIlib_find_create_v2(&settings);
}

// A name matches the full NDI name, or the part in parentheses after the host.
bool name_matches(const std::string& full, const std::string& wanted) {
  if (full == wanted) return true;
  auto open = full.find(" (");
  // For "HOST (cam)" and "cam": open is 4, the size 10 exceeds 7, the last character is ')', and
  // the 3 characters from index 6 equal "cam".
  return open != std::string::npos && full.size() > open + 3 && full.back() == ')' &&
         full.compare(open + 2, full.size() - open - 3, wanted) == 0;
}

bool write_png(const std::string& file, const NDIlib_video_frame_v2_t& frame) {
  // The frame is converted to tightly packed RGBA, width * 4 bytes per row, whatever its stride; a
  // format convert_frame cannot handle gives false and no file.
  std::vector<uint8_t> rgba(static_cast<size_t>(frame.xres) * frame.yres * 4);
  if (!ndi_loopback::convert_frame(frame.fourcc, frame.data, frame.line_stride_in_bytes, frame.xres, frame.yres,
                                   NDIlib_FourCC_video_type_RGBA, rgba.data(), frame.xres * 4)) {
    return false;
  }
  return stbi_write_png(file.c_str(), frame.xres, frame.yres, 4, rgba.data(), frame.xres * 4) != 0;
}

// The frame's rows without their padding: 2 bytes per pixel for UYVY, 4 for the RGB orders.
bool write_raw(const std::string& file, const NDIlib_video_frame_v2_t& frame) {
  int pixel_bytes = 0;
  // Formats outside these five, UYVA included, return false before the file is opened, so no file
  // is created.
  switch (frame.fourcc) {
    case NDIlib_FourCC_video_type_UYVY: pixel_bytes = 2; break;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX: pixel_bytes = 4; break;
    default: return false;
  }
  const size_t row = static_cast<size_t>(frame.xres) * pixel_bytes;
  // A stride of 0 is taken as rows packed back to back.
  const size_t stride = frame.line_stride_in_bytes > 0 ? static_cast<size_t>(frame.line_stride_in_bytes) : row;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  bool ok = true;
  for (int y = 0; y < frame.yres && ok; ++y) ok = std::fwrite(frame.data + y * stride, 1, row, out) == row;
  // fclose's result counts too, since buffered bytes are only flushed there.
  return std::fclose(out) == 0 && ok;
}

}  // namespace

// Each known code is rendered by fourcc_text and compared, so matching is exact and
// case-sensitive.
uint32_t fourcc_from_text(const std::string& text) {
  for (uint32_t code : {NDIlib_FourCC_video_type_UYVY, NDIlib_FourCC_video_type_UYVA, NDIlib_FourCC_video_type_BGRA,
                        NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_RGBX}) {
    if (fourcc_text(code) == text) return code;
  }
  return 0;
}

std::string fourcc_text(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte becomes the first letter; bytes outside printable ASCII show as '?'.
    char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    text += (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

int run_list(const std::string& groups, int wait_ms) {
  if (!start_ndi()) return 1;
  NDIlib_find_instance_t finder = make_finder(groups);
  if (!finder) {
    std::fprintf(stderr, "ndi-test-source: cannot create a finder\n");
    return 1;
  }
  // A single wait of up to wait_ms, then one snapshot of the current sources; with 0, only sources
  // already known are printed.
  NDIlib_find_wait_for_sources(finder, static_cast<uint32_t>(wait_ms));
  uint32_t count = 0;
  const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
  for (uint32_t i = 0; i < count; ++i) {
    std::printf("%s\t%s\n", sources[i].name ? sources[i].name : "", sources[i].url ? sources[i].url : "");
  }
  std::fflush(stdout);
  NDIlib_find_destroy(finder);
  return 0;
}

int run_receive(const ReceiveOptions& options) {
  if (!start_ndi()) return 1;
  // One deadline covers both finding the source and receiving the frames.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(options.timeout_ms);
  NDIlib_find_instance_t finder = make_finder(options.groups);
  if (!finder) {
    std::fprintf(stderr, "ndi-test-source: cannot create a finder\n");
    return 1;
  }
  // Name and URL are copied because the finder owns the source array and is destroyed before the
  // receiver is created.
  std::optional<std::pair<std::string, std::string>> found;
  while (!found) {
    uint32_t count = 0;
    const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
    for (uint32_t i = 0; i < count && !found; ++i) {
      if (sources[i].name && name_matches(sources[i].name, options.name)) {
        found.emplace(sources[i].name, sources[i].url ? sources[i].url : "");
      }
    }
    if (found || SteadyClock::now() >= deadline) break;
    // Waits up to 100 ms for a change, then scans again, so the search can run up to that long
    // past the deadline.
    NDIlib_find_wait_for_sources(finder, 100);
  }
  NDIlib_find_destroy(finder);
  if (!found) {
    std::fprintf(stderr, "ndi-test-source: source not found: %s\n", options.name.c_str());
    return 2;
  }

  NDIlib_recv_create_v3_t settings{};
  settings.source_to_connect_to = {found->first.c_str(), found->second.c_str()};
  settings.color_format = options.color_format;
  settings.bandwidth = options.low_bandwidth ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
  settings.recv_name = "ndi-test-source";
  NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
  if (!receiver) {
    std::fprintf(stderr, "ndi-test-source: cannot create a receiver\n");
    return 1;
  }

  int received = 0;
  SteadyClock::time_point first{}, last{};
  // What the sender says of the frames: the rate they carry (when every frame carries the same)
  // and its clock's time, in 100 ns units, when it sent the first and the last of them.
  int rate_n = 0, rate_d = 0;
  bool mixed_rates = false;
  int64_t first_sent = 0, last_sent = 0;
  NDIlib_video_frame_v2_t frame{};
  // At most one captured frame is held: the previous one is freed when a newer one arrives, and
  // the last is kept for the report and the files, then freed at the end.
  bool holding = false;
  while (received < options.frames) {
    auto now = SteadyClock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    NDIlib_video_frame_v2_t next{};
    // Capture waits at most 100 ms so the deadline is rechecked; the audio and metadata pointers
    // are null, and any result other than a video frame is skipped.
    if (NDIlib_recv_capture_v2(receiver, &next, nullptr, nullptr, static_cast<uint32_t>(std::min<long long>(left, 100))) !=
        NDIlib_frame_type_video) {
      continue;
    }
    if (holding) NDIlib_recv_free_video_v2(receiver, &frame);
    frame = next;
    holding = true;
    last = SteadyClock::now();
    last_sent = frame.timestamp;
    if (received == 0) {
      first = last;
      first_sent = last_sent;
      rate_n = frame.frame_rate_N;
      rate_d = frame.frame_rate_D;
    }
    // The first frame sets the reference rate, so it always compares equal; any later frame with
    // another rate marks the run mixed.
    mixed_rates = mixed_rates || frame.frame_rate_N != rate_n || frame.frame_rate_D != rate_d;
    ++received;
  }
  int status = 0;
  if (received == 0) {
    std::fprintf(stderr, "ndi-test-source: no frame from %s in time\n", found->first.c_str());
    status = 3;
  } else {
    NDIlib_recv_performance_t total{}, dropped{};
    NDIlib_recv_get_performance(receiver, &total, &dropped);
    double seconds = std::chrono::duration<double>(last - first).count();
    // The rate comes from arrival times between the first and last frame: 31 frames 1.0 s apart
    // give 30 fps, and a single frame gives 0.
    double fps = received > 1 && seconds > 0 ? (received - 1) / seconds : 0.0;
    const std::string rate = mixed_rates ? "mixed" : std::to_string(rate_n) + "/" + std::to_string(rate_d);
    // Sender timestamps are in 100 ns units, so dividing by 1e7 gives seconds.
    const double sent_apart = static_cast<double>(last_sent - first_sent) / 1e7;
    std::printf("%dx%d %s %.2f fps %lld dropped %s rate %.4f s apart (%d frames from %s)\n", frame.xres, frame.yres,
                fourcc_text(frame.fourcc).c_str(), fps, static_cast<long long>(dropped.video_frames), rate.c_str(),
                sent_apart, received, found->first.c_str());
    std::fflush(stdout);
    // Status 3 covers both no frame and too few frames; 2 means the source was not found, and 1 a
    // setup or file failure.
    if (received < options.frames) {
      std::fprintf(stderr, "ndi-test-source: only %d of %d frames in time\n", received, options.frames);
      status = 3;
    }
    if (!options.png.empty() && !write_png(options.png, frame)) {
      std::fprintf(stderr, "ndi-test-source: cannot write %s\n", options.png.c_str());
      // A write failure sets 1 only when no earlier status, such as 3, is already set.
      status = status ? status : 1;
    }
    if (!options.raw.empty() && !write_raw(options.raw, frame)) {
      std::fprintf(stderr, "ndi-test-source: cannot write %s\n", options.raw.c_str());
      status = status ? status : 1;
    }
  }
  if (holding) NDIlib_recv_free_video_v2(receiver, &frame);
  NDIlib_recv_destroy(receiver);
  return status;
}

}  // namespace ndi_test_source
