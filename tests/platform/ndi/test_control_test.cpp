// The in-process test control: failures on demand, scripted capture results, counters.

#include <cstring>

#include "loopback_fixture.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;
namespace tc = ndi_loopback::test;

class TestControl : public LoopbackTest {
 protected:
  // Scripted results are keyed by source name, so this name must match scripted below. The
  // receiver asks for RGBX_RGBA.
  ReceiverPtr scripted_receiver() {
    NDIlib_source_t source{"STUDIO (Scripted)", "127.0.0.1:9"};
    return make_receiver(source, NDIlib_recv_color_format_RGBX_RGBA);
  }
  const std::string scripted = "STUDIO (Scripted)";
};

// The count of three includes the call that was made to fail.
TEST_F(TestControl, InitializeFailsOnDemandAndCountsItsCalls) {
  EXPECT_TRUE(NDIlib_initialize());
  tc::set_initialize_fails(true);
  EXPECT_FALSE(NDIlib_initialize());
  tc::set_initialize_fails(false);
  EXPECT_TRUE(NDIlib_initialize());
  EXPECT_EQ(tc::call_count(tc::Call::Initialize), 3u);
}

// For each kind, one create is made to fail and the next succeeds. Each result is wrapped in its
// smart pointer and destroyed at once, so nothing outlives its case.
TEST_F(TestControl, CreateCallsReturnNullOnDemand) {
  NDIlib_send_create_t send{"Never", nullptr, false, false};
  NDIlib_routing_create_t route{"Never", nullptr};
  NDIlib_recv_create_v3_t recv{};
  NDIlib_find_create_t find{true, nullptr, nullptr};
  struct Case {
    tc::Kind kind;
    std::function<bool()> creates;
  };
  const Case cases[] = {
      {tc::Kind::Finder, [&] { return FinderPtr(NDIlib_find_create_v2(&find)) != nullptr; }},
      {tc::Kind::Receiver, [&] { return ReceiverPtr(NDIlib_recv_create_v3(&recv)) != nullptr; }},
      {tc::Kind::Sender, [&] { return SenderPtr(NDIlib_send_create(&send)) != nullptr; }},
      {tc::Kind::Routing, [&] { return RoutingPtr(NDIlib_routing_create(&route)) != nullptr; }},
  };
  for (const auto& c : cases) {
    tc::set_create_fails(c.kind, true);
    EXPECT_FALSE(c.creates()) << static_cast<int>(c.kind);
    tc::set_create_fails(c.kind, false);
    EXPECT_TRUE(c.creates()) << static_cast<int>(c.kind);
  }
  // Both send creates are counted, the failed one too. Only the one routing source that was
  // actually created reached destroy.
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 2u);
  EXPECT_EQ(tc::call_count(tc::Call::RoutingDestroy), 1u);
}

// A failed change leaves A with no connection over a 100 ms wait. The next change, now allowed,
// connects it, and both change calls are counted.
TEST_F(TestControl, RoutingChangeFailsOnDemandAndChangesNothing) {
  auto a = make_sender("A");
  NDIlib_routing_create_t settings{"R", nullptr};
  RoutingPtr route(NDIlib_routing_create(&settings));
  auto receiver = make_receiver(*NDIlib_routing_get_source_name(route.get()));
  tc::set_routing_change_fails(true);
  EXPECT_FALSE(NDIlib_routing_change(route.get(), NDIlib_send_get_source_name(a.get())));
  EXPECT_EQ(NDIlib_send_get_no_connections(a.get(), 100), 0);
  tc::set_routing_change_fails(false);
  EXPECT_TRUE(NDIlib_routing_change(route.get(), NDIlib_send_get_source_name(a.get())));
  EXPECT_EQ(NDIlib_send_get_no_connections(a.get(), kHangMs), 1);
  EXPECT_EQ(tc::call_count(tc::Call::RoutingChange), 2u);
}

TEST_F(TestControl, ScriptedResultsComeInOrderAsScripted) {
  auto receiver = scripted_receiver();
  // A BGRA frame with padded rows, a frame without data, planar audio with a padded channel stride,
  // texts with and without data, a status change, an error, an empty capture.
  std::vector<uint8_t> pixels(3 * (8 * 4 + 16));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  tc::script_capture(scripted, tc::ScriptedFrame::video_frame(8, 3, NDIlib_FourCC_video_type_BGRA, 48, pixels));
  auto no_data = tc::ScriptedFrame::video_frame(8, 3, NDIlib_FourCC_video_type_UYVY, 16, {});
  // With video_data_null set, the frame keeps its format but arrives with null data.
  no_data.video_data_null = true;
  tc::script_capture(scripted, no_data);
  std::vector<float> audio = {1, 2, 3, -1, 0, 4, 5, 6, -1, 0};  // 2 channels of 3, stride 5 floats
  // The channel stride is given in bytes: 5 floats of 4 bytes are 20.
  tc::script_capture(scripted, tc::ScriptedFrame::audio_frame(48000, 2, 3, 20, audio));
  tc::script_capture(scripted, tc::ScriptedFrame::metadata_frame("<ndi_tally_echo on_program=\"true\"/>"));
  tc::script_capture(scripted, tc::ScriptedFrame::metadata_frame(std::nullopt));
  tc::script_capture(scripted, tc::ScriptedFrame::status_change());
  tc::script_capture(scripted, tc::ScriptedFrame::error());
  tc::script_capture(scripted, tc::ScriptedFrame::none());
  // The eight entries wait in order, and each capture below takes the next one.
  EXPECT_EQ(tc::scripted_left(scripted), 8u);

  NDIlib_video_frame_v2_t v{};
  NDIlib_audio_frame_v2_t a{};
  NDIlib_metadata_frame_t m{};
  NDIlib_recv_instance_t r = receiver.get();
  // A time-out of zero still returns the next scripted entry.
  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_video);
  EXPECT_EQ(v.fourcc, NDIlib_FourCC_video_type_BGRA);  // delivered as scripted, not converted
  EXPECT_EQ(v.line_stride_in_bytes, 48);
  ASSERT_NE(v.data, nullptr);
  EXPECT_EQ(std::memcmp(v.data, pixels.data(), pixels.size()), 0);
  // The captured frame counts as held until it is freed.
  EXPECT_EQ(tc::frames_held(), 1);
  NDIlib_recv_free_video_v2(r, &v);
  EXPECT_EQ(tc::frames_held(), 0);

  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_video);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.fourcc, NDIlib_FourCC_video_type_UYVY);
  NDIlib_recv_free_video_v2(r, &v);

  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_audio);
  EXPECT_EQ(a.no_channels, 2);
  EXPECT_EQ(a.no_samples, 3);
  EXPECT_EQ(a.channel_stride_in_bytes, 20);
  // All ten floats arrive, the padding ones included.
  EXPECT_EQ(std::vector<float>(a.data, a.data + 10), audio);
  NDIlib_recv_free_audio_v2(r, &a);

  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_metadata);
  EXPECT_STREQ(m.data, "<ndi_tally_echo on_program=\"true\"/>");
  // The length counts the terminating null.
  EXPECT_EQ(m.length, static_cast<int>(std::strlen(m.data) + 1));
  NDIlib_recv_free_metadata(r, &m);
  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_metadata);
  // A metadata entry scripted without text arrives with null data.
  EXPECT_EQ(m.data, nullptr);
  NDIlib_recv_free_metadata(r, &m);

  // Status change, error and none come without frames, so nothing is freed here and no frames are
  // held afterwards.
  EXPECT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_status_change);
  EXPECT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_error);
  EXPECT_EQ(NDIlib_recv_capture_v2(r, &v, &a, &m, 0), NDIlib_frame_type_none);
  EXPECT_EQ(tc::scripted_left(scripted), 0u);
  EXPECT_EQ(tc::frames_held(), 0);
  // Eight captures are counted, one per scripted entry.
  EXPECT_EQ(tc::call_count(tc::Call::RecvCapture), 8u);
}

// Zero-sized video and audio entries still arrive as frames of their kind and can be freed like
// any other.
TEST_F(TestControl, ScriptedEmptyBlocksArriveAsEmptyFrames) {
  auto receiver = scripted_receiver();
  tc::script_capture(scripted, tc::ScriptedFrame::video_frame(0, 0, NDIlib_FourCC_video_type_BGRA, 0, {}));
  tc::script_capture(scripted, tc::ScriptedFrame::audio_frame(48000, 2, 0, 0, {}));
  NDIlib_video_frame_v2_t v{};
  NDIlib_audio_frame_v2_t a{};
  NDIlib_recv_instance_t r = receiver.get();
  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, nullptr, 0), NDIlib_frame_type_video);
  EXPECT_EQ(v.xres, 0);
  NDIlib_recv_free_video_v2(r, &v);
  ASSERT_EQ(NDIlib_recv_capture_v2(r, &v, &a, nullptr, 0), NDIlib_frame_type_audio);
  EXPECT_EQ(a.no_samples, 0);
  NDIlib_recv_free_audio_v2(r, &a);
  EXPECT_EQ(tc::frames_held(), 0);
}

// The receiver asks only for metadata, so the audio entry scripted ahead of it is skipped and the
// metadata entry is returned.
TEST_F(TestControl, ScriptedEntriesOfUnwantedKindsAreSkipped) {
  auto receiver = scripted_receiver();
  tc::script_capture(scripted, tc::ScriptedFrame::audio_frame(48000, 1, 1, 4, {0.5f}));
  tc::script_capture(scripted, tc::ScriptedFrame::metadata_frame("<x/>"));
  NDIlib_metadata_frame_t m{};
  ASSERT_EQ(NDIlib_recv_capture_v2(receiver.get(), nullptr, nullptr, &m, 0), NDIlib_frame_type_metadata);
  EXPECT_STREQ(m.data, "<x/>");
  NDIlib_recv_free_metadata(receiver.get(), &m);
}

// A frame captured and never freed is released when its receiver is destroyed, and the receiver's
// live count drops to zero.
TEST_F(TestControl, FramesStillHeldAreReleasedWithTheReceiver) {
  auto receiver = scripted_receiver();
  tc::script_capture(scripted, tc::ScriptedFrame::video_frame(2, 2, NDIlib_FourCC_video_type_RGBA, 8,
                                                              std::vector<uint8_t>(16, 1)));
  NDIlib_video_frame_v2_t v{};
  ASSERT_EQ(NDIlib_recv_capture_v2(receiver.get(), &v, nullptr, nullptr, 0), NDIlib_frame_type_video);
  EXPECT_EQ(tc::frames_held(), 1);
  EXPECT_EQ(tc::live_instances(tc::Kind::Receiver), 1);
  receiver.reset();
  EXPECT_EQ(tc::frames_held(), 0);
  EXPECT_EQ(tc::live_instances(tc::Kind::Receiver), 0);
}

TEST_F(TestControl, ScriptedPerformanceAndPtzReplaceTheReceiversOwn) {
  auto receiver = scripted_receiver();
  // Totals, then drops, each as video, audio and metadata counts, as the checks below read them:
  // total video 10, total metadata 30, dropped audio 2.
  tc::set_performance(scripted, tc::Performance{{10, 20, 30}, {1, 2, 3}});
  NDIlib_recv_performance_t total{}, dropped{};
  NDIlib_recv_get_performance(receiver.get(), &total, &dropped);
  EXPECT_EQ(total.video_frames, 10);
  EXPECT_EQ(total.metadata_frames, 30);
  EXPECT_EQ(dropped.audio_frames, 2);
  EXPECT_EQ(tc::call_count(tc::Call::RecvGetPerformance), 1u);

  // PTZ is unsupported until it is scripted. While supported, each command is recorded as an XML
  // line with its arguments, and take_ptz_commands hands them over and empties the list. Once
  // unsupported again, a command fails and records nothing.
  EXPECT_FALSE(NDIlib_recv_ptz_is_supported(receiver.get()));
  tc::set_ptz_supported(scripted, true);
  EXPECT_TRUE(NDIlib_recv_ptz_is_supported(receiver.get()));
  EXPECT_TRUE(NDIlib_recv_ptz_recall_preset(receiver.get(), 3, 0.5f));
  EXPECT_TRUE(NDIlib_recv_ptz_exposure_manual_v2(receiver.get(), 1.0f, 2.0f, 3.0f));
  EXPECT_EQ(tc::take_ptz_commands(scripted),
            (std::vector<std::string>{R"(<ptz_recall_preset index="3" speed="0.5"/>)",
                                      R"(<ptz_exposure_manual_v2 iris="1" gain="2" shutter="3"/>)"}));
  tc::set_ptz_supported(scripted, false);
  EXPECT_FALSE(NDIlib_recv_ptz_zoom(receiver.get(), 1.0f));
  EXPECT_TRUE(tc::take_ptz_commands(scripted).empty());
}

}  // namespace
}  // namespace ndi_runtime_test
