/*
 * Implements the router tests' helpers on the loopback NDI runtime. Senders, finders and receivers
 * each call NDIlib_initialize before creating their instance, so they work no matter which is used
 * first. FrameSender owns a thread that sends until the destructor sets the stop flag. Finder
 * look-ups create a finder, poll it and destroy it within one call. CapturedStdout wraps gtest's
 * capture so the capture is ended exactly once, whether by `take` or by the destructor.
 */
#include "router_test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "ndi_test_control.h"

namespace ovrex::ndi::test {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// For example, with a host label of "HOST", "Cam" becomes "HOST (Cam)".
std::string published_name(const std::string& name) { return ndi_loopback::test::host_label() + " (" + name + ")"; }

// If the sender cannot be created, no thread is started, and ok() reports false.
FrameSender::FrameSender(const std::string& name, int width, int height) {
  NDIlib_initialize();
  NDIlib_send_create_t settings{name.c_str(), nullptr, false, false};
  sender_ = NDIlib_send_create(&settings);
  if (!sender_) return;
  thread_ = std::thread([this, width, height] {
    // Two bytes per pixel: 64x36 gives 4608 bytes. The cast to size_t comes before multiplying.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 2, 0x80);
    NDIlib_video_frame_v2_t frame{};
    frame.xres = width;
    frame.yres = height;
    frame.fourcc = NDIlib_FourCC_video_type_UYVY;
    // The frame rate is declared as 100/1, while the loop below paces sends with a 10 ms sleep.
    frame.frame_rate_N = 100;
    frame.frame_rate_D = 1;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.data = pixels.data();
    // The same frame and buffer are sent each time, and the loop stops within about one sleep
    // after `stop_` is set.
    while (!stop_) {
      NDIlib_send_send_video_v2(sender_, &frame);
      std::this_thread::sleep_for(10ms);
    }
  });
}

// The thread is stopped and joined before the sender is destroyed, because the thread uses
// `sender_` until it returns.
FrameSender::~FrameSender() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (sender_) NDIlib_send_destroy(sender_);
}

NdiSource FrameSender::source() const {
  const NDIlib_source_t* published = NDIlib_send_get_source_name(sender_);
  return NdiSource{published->name, published->url};
}

namespace {

// Matches the exact full name and skips entries without a name. A missing URL becomes an empty
// string.
std::optional<NdiSource> look_up(NDIlib_find_instance_t finder, const std::string& full_name) {
  uint32_t count = 0;
  const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
  for (uint32_t i = 0; i < count; ++i) {
    if (sources[i].name && full_name == sources[i].name) {
      return NdiSource{sources[i].name, sources[i].url ? sources[i].url : ""};
    }
  }
  return std::nullopt;
}

}  // namespace

// The first look-up happens before any wait, so a source that is already known returns at once.
// After that it waits in 50 ms steps until the deadline, and the finder is destroyed on both the
// found and not-found paths.
std::optional<NdiSource> find_source(const std::string& full_name, std::chrono::milliseconds timeout) {
  NDIlib_initialize();
  NDIlib_find_create_t settings{true, nullptr, nullptr};
  NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
  if (!finder) return std::nullopt;
  const auto deadline = SteadyClock::now() + timeout;
  std::optional<NdiSource> found = look_up(finder, full_name);
  while (!found && SteadyClock::now() < deadline) {
    NDIlib_find_wait_for_sources(finder, 50);
    found = look_up(finder, full_name);
  }
  NDIlib_find_destroy(finder);
  return found;
}

// One wait of `settle` (200 ms by default), then a single look: a true result means "listed now",
// not "will be listed".
bool is_listed(const std::string& full_name, std::chrono::milliseconds settle) {
  NDIlib_initialize();
  NDIlib_find_create_t settings{true, nullptr, nullptr};
  NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
  if (!finder) return false;
  NDIlib_find_wait_for_sources(finder, static_cast<uint32_t>(settle.count()));
  bool listed = look_up(finder, full_name).has_value();
  NDIlib_find_destroy(finder);
  return listed;
}

TestReceiver::TestReceiver(const NDIlib_source_t& source) {
  NDIlib_initialize();
  NDIlib_recv_create_v3_t settings{};
  settings.source_to_connect_to = source;
  settings.color_format = NDIlib_recv_color_format_fastest;
  settings.bandwidth = NDIlib_recv_bandwidth_highest;
  settings.recv_name = "router test";
  recv_ = NDIlib_recv_create_v3(&settings);
}

TestReceiver::~TestReceiver() {
  if (recv_) NDIlib_recv_destroy(recv_);
}

// Each call to capture gets only the time left. A return that is not a video frame loops again, so
// only a video frame or an expired deadline ends the call.
std::optional<int> TestReceiver::next_width(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return std::nullopt;
    NDIlib_video_frame_v2_t frame{};
    if (NDIlib_recv_capture_v2(recv_, &frame, nullptr, nullptr, static_cast<uint32_t>(left)) ==
        NDIlib_frame_type_video) {
      int width = frame.xres;
      NDIlib_recv_free_video_v2(recv_, &frame);
      return width;
    }
  }
}

// Frames of other widths are consumed and dropped while waiting.
bool TestReceiver::wait_for_width(int width, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (next_width(left) == width) return true;
  }
  return false;
}

// Returns true at the first `quiet`-long gap with no video frame, and false if frames keep
// arriving until `timeout`.
bool TestReceiver::drain(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    if (!next_width(quiet)) return true;
  }
  return false;
}

CapturedStdout::CapturedStdout() { ::testing::internal::CaptureStdout(); }

CapturedStdout::~CapturedStdout() { take(); }

// Later calls return an empty string, so the destructor's call cannot end the capture a second
// time.
std::string CapturedStdout::take() {
  if (taken_) return {};
  taken_ = true;
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace ovrex::ndi::test
