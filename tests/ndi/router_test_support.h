#pragma once
// Helpers of the router tests on the loopback NDI runtime: senders of plain frames, finder
// look-ups, receivers, and standard output collected.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ndi/ndi_source.h"
#include "ndi_runtime.h"

namespace ovrex::ndi::test {

// "HOST (name)" as the runtime publishes `name` on this machine.
std::string published_name(const std::string& name);

// Publishes `name` and sends UYVY frames of the given size about every 10 ms from its own thread
// until it goes.
class FrameSender {
 public:
  FrameSender(const std::string& name, int width, int height);
  ~FrameSender();
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  bool ok() const { return sender_ != nullptr; }
  NdiSource source() const;

 private:
  NDIlib_send_instance_t sender_ = nullptr;
  std::atomic<bool> stop_{false};  // set by the owner, read by the sending thread
  std::thread thread_;             // owned here, joined by the destructor
};

// The source of that full NDI name as a finder sees it, waiting up to `timeout`.
std::optional<NdiSource> find_source(const std::string& full_name, std::chrono::milliseconds timeout);
// Whether a finder lists a source of that full NDI name now (after giving it `settle` to look).
bool is_listed(const std::string& full_name, std::chrono::milliseconds settle = std::chrono::milliseconds(200));

// A receiver connected to one source, destroyed with this object.
class TestReceiver {
 public:
  explicit TestReceiver(const NDIlib_source_t& source);
  ~TestReceiver();
  TestReceiver(const TestReceiver&) = delete;
  TestReceiver& operator=(const TestReceiver&) = delete;

  bool ok() const { return recv_ != nullptr; }
  // Width of the next video frame that arrives within `timeout`, or none.
  std::optional<int> next_width(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for a video frame of that width.
  bool wait_for_width(int width, std::chrono::milliseconds timeout);
  // Takes frames until none arrives for `quiet`; false when frames go on arriving for `timeout`.
  bool drain(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

 private:
  NDIlib_recv_instance_t recv_ = nullptr;
};

// Collects what the process writes on standard output while it exists (one at a time).
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  // Ends the capture and returns what was written.
  std::string take();

 private:
  bool taken_ = false;
};

}  // namespace ovrex::ndi::test
