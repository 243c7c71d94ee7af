// Shared chunks of the NDI runtime tests: a rendezvous directory of the test's own, owning
// handles, and waits that poll with short steps.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ndi_runtime_test {

// The deleters let unique_ptr release each runtime handle through its own destroy call.
struct FinderDeleter {
  void operator()(NDIlib_find_instance_type* p) const { NDIlib_find_destroy(p); }
};
struct ReceiverDeleter {
  void operator()(NDIlib_recv_instance_type* p) const { NDIlib_recv_destroy(p); }
};
struct SenderDeleter {
  void operator()(NDIlib_send_instance_type* p) const { NDIlib_send_destroy(p); }
};
struct RoutingDeleter {
  void operator()(NDIlib_routing_instance_type* p) const { NDIlib_routing_destroy(p); }
};
using FinderPtr = std::unique_ptr<NDIlib_find_instance_type, FinderDeleter>;
using ReceiverPtr = std::unique_ptr<NDIlib_recv_instance_type, ReceiverDeleter>;
using SenderPtr = std::unique_ptr<NDIlib_send_instance_type, SenderDeleter>;
using RoutingPtr = std::unique_ptr<NDIlib_routing_instance_type, RoutingDeleter>;

// Holds its own copies of name and url, so a list stays valid and comparable after the finder's
// array changes; the defaulted == compares both fields.
struct SourceInfo {
  std::string name;
  std::string url;
  bool operator==(const SourceInfo&) const = default;
};

// Polls `condition` every 2 ms until it holds or `timeout` passes.
using ovrex::test::eventually;
using ovrex::test::kHangTimeout;
// The hang time-out as the runtime's millisecond arguments take it.
constexpr uint32_t kHangMs = static_cast<uint32_t>(std::chrono::milliseconds(kHangTimeout).count());

class LoopbackTest : public ::testing::Test {
 protected:
  // The variable is set before reset, so every sender and finder this test makes uses the test's
  // own directory.
  void SetUp() override {
    ::setenv("NDI_LOOPBACK_DIR", rendezvous().c_str(), 1);
    ndi_loopback::test::reset();
  }
  // A second reset leaves no runtime state for the next test.
  void TearDown() override { ndi_loopback::test::reset(); }

  // Only a path: this call creates nothing, and the directory appears once something creates it.
  std::filesystem::path rendezvous() const { return tmp / "rendezvous"; }

  // name.c_str() is only borrowed for the create call; null groups are passed through, and a
  // failed create gives an empty pointer.
  static SenderPtr make_sender(const std::string& name, const char* groups = nullptr) {
    NDIlib_send_create_t settings{name.c_str(), groups, false, false};
    return SenderPtr(NDIlib_send_create(&settings));
  }

  // The settings are, in order: whether to show local sources, the groups, and null for the
  // extra-address field.
  static FinderPtr make_finder(const char* groups = nullptr, bool show_local = true) {
    NDIlib_find_create_t settings{show_local, groups, nullptr};
    return FinderPtr(NDIlib_find_create_v2(&settings));
  }

  static ReceiverPtr make_receiver(const NDIlib_source_t& source,
                                   NDIlib_recv_color_format_e format = NDIlib_recv_color_format_fastest,
                                   NDIlib_recv_bandwidth_e bandwidth = NDIlib_recv_bandwidth_highest) {
    NDIlib_recv_create_v3_t settings{source, format, bandwidth, false, "test receiver"};
    // Null on failure, wrapped as an empty pointer.
    return ReceiverPtr(NDIlib_recv_create_v3(&settings));
  }

  static std::vector<SourceInfo> sources(NDIlib_find_instance_t finder) {
    uint32_t count = 0;
    const NDIlib_source_t* list = NDIlib_find_get_current_sources(finder, &count);
    std::vector<SourceInfo> result;
    // Each entry is copied into owning strings at once, so later calls on the finder cannot affect
    // the returned list.
    for (uint32_t i = 0; i < count; ++i) result.push_back({list[i].name, list[i].url});
    return result;
  }

  static bool lists(NDIlib_find_instance_t finder, const std::string& name) {
    for (const auto& s : sources(finder)) {
      if (s.name == name) return true;
    }
    return false;
  }

  // Waits until the sender has `count` receivers connected.
  static bool connected(NDIlib_send_instance_t sender, int count = 1) {
    // Polls with a zero-millisecond wait each time and succeeds at `count` or more connections.
    return eventually([&] { return NDIlib_send_get_no_connections(sender, 0) >= count; });
  }

  // Captures until a frame of `wanted` arrives (others are released) or `timeout` passes.
  static NDIlib_frame_type_e capture(NDIlib_recv_instance_t receiver, NDIlib_frame_type_e wanted,
                                     NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                                     NDIlib_metadata_frame_t* metadata,
                                     std::chrono::milliseconds timeout = kHangTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      NDIlib_video_frame_v2_t v{};
      NDIlib_audio_frame_v2_t a{};
      NDIlib_metadata_frame_t m{};
      // A 20 ms step keeps the deadline check frequent.
      NDIlib_frame_type_e type = NDIlib_recv_capture_v2(receiver, &v, &a, &m, 20);
      if (type == wanted) {
        // The wanted frame is handed out unfreed, and the caller must free it.
        if (video) *video = v;
        if (audio) *audio = a;
        if (metadata) *metadata = m;
        return type;
      }
      // Unwanted frames are freed at once so the receiver does not keep holding them.
      if (type == NDIlib_frame_type_video) NDIlib_recv_free_video_v2(receiver, &v);
      if (type == NDIlib_frame_type_audio) NDIlib_recv_free_audio_v2(receiver, &a);
      if (type == NDIlib_frame_type_metadata) NDIlib_recv_free_metadata(receiver, &m);
    }
    return NDIlib_frame_type_none;
  }

  // The next metadata text that satisfies `accept`, or nullopt.
  static std::optional<std::string> metadata_text(NDIlib_recv_instance_t receiver,
                                                  const std::function<bool(const std::string&)>& accept) {
    auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      NDIlib_metadata_frame_t m{};
      // Each attempt gets 100 ms, and rejected texts just lead to another attempt until the hang
      // time-out.
      if (capture(receiver, NDIlib_frame_type_metadata, nullptr, nullptr, &m, std::chrono::milliseconds(100)) !=
          NDIlib_frame_type_metadata) {
        continue;
      }
      // A null data pointer becomes an empty string, and the text is copied before the frame is
      // freed.
      std::string text = m.data ? m.data : "";
      NDIlib_recv_free_metadata(receiver, &m);
      if (accept(text)) return text;
    }
    return std::nullopt;
  }

  // A fresh temporary directory for each test, holding the rendezvous path.
  ovrex::test::TempDir tmp;
};

}  // namespace ndi_runtime_test
