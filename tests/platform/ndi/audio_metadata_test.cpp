// Audio and metadata through the loopback transport: planar audio with its channel stride,
// interleaved audio, metadata both ways, tally, PTZ commands.

#include <cstring>

#include "loopback_fixture.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;

// Before each test the fixture connects one sender named "Talk" to one receiver. SetUp asserts
// that both were created and that the sender sees the connection, so every test starts on a live
// link.
class AudioAndMetadata : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    sender = make_sender("Talk");
    ASSERT_TRUE(sender);
    // The receiver addresses the sender by the source the sender itself reports, so no discovery
    // step is involved.
    receiver = make_receiver(*NDIlib_send_get_source_name(sender.get()));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(connected(sender.get()));
  }

  // With connection=true the text becomes connection metadata, which
  // ConnectionMetadataGreetsEveryNewReceiver shows reaching receivers that connect later.
  // Otherwise it is sent once as an ordinary metadata frame. const_cast is needed only because the
  // frame's data field is not const.
  void send_text(const std::string& text, bool connection = false) {
    NDIlib_metadata_frame_t frame{0, 0, const_cast<char*>(text.c_str())};
    if (connection) {
      NDIlib_send_add_connection_metadata(sender.get(), &frame);
    } else {
      NDIlib_send_send_metadata(sender.get(), &frame);
    }
  }

  // The next text a receiver sent to the sender, or nullopt after the time-out.
  std::optional<std::string> received_by_sender(uint32_t timeout_ms = kHangMs) {
    NDIlib_metadata_frame_t frame{};
    // Any result other than a metadata frame gives nullopt, including none after the time-out.
    if (NDIlib_send_capture(sender.get(), &frame, timeout_ms) != NDIlib_frame_type_metadata) return std::nullopt;
    std::string text(frame.data);
    // The length counts the terminating NUL: "<a/>" has length 5.
    EXPECT_EQ(frame.length, static_cast<int>(text.size() + 1));
    // The frame is freed through the sender that captured it.
    NDIlib_send_free_metadata(sender.get(), &frame);
    return text;
  }

  SenderPtr sender;
  ReceiverPtr receiver;
};

// Three channels of 100 samples each sit in rows of 128 floats. The stride is given in bytes, 128
// * 4 = 512.
TEST_F(AudioAndMetadata, PlanarAudioWithPaddedChannelStrideArrivesIntact) {
  const int channels = 3, samples = 100, stride_floats = 128;
  std::vector<float> planar(static_cast<size_t>(channels) * stride_floats, -7.0f);  // -7 marks the padding
  for (int c = 0; c < channels; ++c) {
    // Each value is c * 1000 + s * 0.5, so every sample is distinct: channel 2, sample 3 holds
    // 2001.5.
    for (int s = 0; s < samples; ++s) planar[static_cast<size_t>(c) * stride_floats + s] = c * 1000.0f + s * 0.5f;
  }
  // The fields are sample rate, channels, samples per channel, timecode 777, planar data and
  // stride in bytes. The metadata pointer is null and its size 0.
  NDIlib_audio_frame_v2_t frame{48000, channels, samples, 777, planar.data(), stride_floats * 4, nullptr, 0};
  NDIlib_send_send_audio_v2(sender.get(), &frame);

  NDIlib_audio_frame_v2_t got{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_audio, nullptr, &got, nullptr), NDIlib_frame_type_audio);
  EXPECT_EQ(got.sample_rate, 48000);
  EXPECT_EQ(got.no_channels, channels);
  EXPECT_EQ(got.no_samples, samples);
  EXPECT_EQ(got.timecode, 777);
  ASSERT_EQ(got.channel_stride_in_bytes, stride_floats * 4);
  for (int c = 0; c < channels; ++c) {
    // Channel c starts c strides past the data. With a 512-byte stride, channel 2 starts at byte
    // 1024.
    const float* channel = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(got.data) +
                                                          static_cast<size_t>(c) * got.channel_stride_in_bytes);
    for (int s = 0; s < samples; ++s) ASSERT_EQ(channel[s], c * 1000.0f + s * 0.5f) << c << "/" << s;
    // The padding is not the caller's memory: it arrives as zeros.
    for (int s = samples; s < stride_floats; ++s) ASSERT_EQ(channel[s], 0.0f);
  }
  NDIlib_recv_free_audio_v2(receiver.get(), &got);
}

// Three stereo samples, interleaved left and right, should arrive as two planar channels.
TEST_F(AudioAndMetadata, InterleavedAudioArrivesAsPlanarChannels) {
  std::vector<float> interleaved = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};  // L0 R0 L1 R1 L2 R2
  NDIlib_audio_frame_interleaved_32f_t frame{44100, 2, 3, NDIlib_send_timecode_synthesize, interleaved.data()};
  NDIlib_util_send_send_audio_interleaved_32f(sender.get(), &frame);
  NDIlib_audio_frame_v2_t got{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_audio, nullptr, &got, nullptr), NDIlib_frame_type_audio);
  EXPECT_EQ(got.sample_rate, 44100);
  // The stride is 3 samples * 4 bytes = 12, so the channels are packed with no padding between
  // them.
  ASSERT_EQ(got.channel_stride_in_bytes, 3 * 4);
  // Because there is no padding, six floats read straight from data give all of the left channel
  // and then all of the right.
  EXPECT_EQ(std::vector<float>(got.data, got.data + 6), (std::vector<float>{0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f}));
  NDIlib_recv_free_audio_v2(receiver.get(), &got);
}

// Each frame is invalid: zero samples, null data, or an 8-byte stride below the 40 bytes that 10
// float samples need.
TEST_F(AudioAndMetadata, AudioWithoutSamplesIsNotSent) {
  float one = 1.0f;
  NDIlib_audio_frame_v2_t empty{48000, 2, 0, 0, &one, 0, nullptr, 0};
  NDIlib_audio_frame_v2_t no_data{48000, 2, 10, 0, nullptr, 0, nullptr, 0};
  NDIlib_audio_frame_v2_t bad_stride{48000, 2, 10, 0, &one, 8, nullptr, 0};
  for (const auto& frame : {empty, no_data, bad_stride}) NDIlib_send_send_audio_v2(sender.get(), &frame);
  // Capture finds nothing within 100 ms, showing that none of the three frames was sent.
  EXPECT_EQ(capture(receiver.get(), NDIlib_frame_type_audio, nullptr, nullptr, nullptr, 100ms), NDIlib_frame_type_none);
}

// Metadata goes from sender to receiver first, then from receiver back to sender.
TEST_F(AudioAndMetadata, MetadataTravelsBothWays) {
  send_text("<hello from=\"sender\"/>");
  auto text = metadata_text(receiver.get(), [](const std::string& t) { return t.find("hello") != std::string::npos; });
  EXPECT_EQ(text, "<hello from=\"sender\"/>");

  NDIlib_metadata_frame_t back{0, 0, const_cast<char*>("<hello from=\"receiver\"/>")};
  ASSERT_TRUE(NDIlib_recv_send_metadata(receiver.get(), &back));
  EXPECT_EQ(received_by_sender(), "<hello from=\"receiver\"/>");
  // With a zero time-out nothing is pending, since the receiver's one text was already taken.
  EXPECT_EQ(received_by_sender(0), std::nullopt);
}

// Connection metadata set before the receiver exists still reaches it, and it also reaches a
// receiver created later.
TEST_F(AudioAndMetadata, ConnectionMetadataGreetsEveryNewReceiver) {
  send_text("<greeting/>", true);
  ASSERT_TRUE(metadata_text(receiver.get(), [](const std::string& t) { return t == "<greeting/>"; }));
  auto late = make_receiver(*NDIlib_send_get_source_name(sender.get()));
  EXPECT_TRUE(metadata_text(late.get(), [](const std::string& t) { return t == "<greeting/>"; }));
}

// The sender combines the tally of all receivers: program from one and preview from the other give
// both flags.
TEST_F(AudioAndMetadata, TallyOfAllReceiversIsCombinedAtTheSender) {
  auto second = make_receiver(*NDIlib_send_get_source_name(sender.get()));
  ASSERT_TRUE(connected(sender.get(), 2));
  NDIlib_tally_t tally{};
  // get_tally returns false when nothing has changed. Before any receiver sets a tally, both flags
  // read false.
  EXPECT_FALSE(NDIlib_send_get_tally(sender.get(), &tally, 0));
  EXPECT_FALSE(tally.on_program || tally.on_preview);

  NDIlib_tally_t program{true, false}, preview{false, true};
  ASSERT_TRUE(NDIlib_recv_set_tally(receiver.get(), &program));
  ASSERT_TRUE(NDIlib_recv_set_tally(second.get(), &preview));
  // The receivers' tallies reach the sender asynchronously, so the combined state is polled with
  // 10 ms waits.
  ASSERT_TRUE(eventually([&] {
    NDIlib_send_get_tally(sender.get(), &tally, 10);
    return tally.on_program && tally.on_preview;
  }));
  // A call right after a change has been reported finds nothing new and returns false.
  EXPECT_FALSE(NDIlib_send_get_tally(sender.get(), &tally, 0)) << "no change since the last call";

  receiver.reset();  // a receiver that goes takes its tally along
  // Removing the program receiver changes the combined tally, so get_tally returns true within the
  // time-out and only preview remains.
  ASSERT_TRUE(NDIlib_send_get_tally(sender.get(), &tally, kHangMs));
  EXPECT_FALSE(tally.on_program);
  EXPECT_TRUE(tally.on_preview);
  // Tally texts go to the tally, not to the sender's metadata.
  EXPECT_EQ(received_by_sender(0), std::nullopt);
}

// PTZ stays unsupported until the source offers it in a capabilities element sent as connection
// metadata.
TEST_F(AudioAndMetadata, PtzCommandsReachTheSourceAsOneElementEach) {
  EXPECT_FALSE(NDIlib_recv_ptz_is_supported(receiver.get()));
  send_text("<ndi_capabilities ptz=\"true\"/>", true);
  // The offer arrives as a status change.
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_status_change, nullptr, nullptr, nullptr),
            NDIlib_frame_type_status_change);
  // The supported flag is polled rather than read once, since it is checked separately from the
  // status-change frame.
  ASSERT_TRUE(eventually([&] { return NDIlib_recv_ptz_is_supported(receiver.get()); }));

  NDIlib_recv_instance_t r = receiver.get();
  // Each command is paired with the exact element the sender must capture. Floats are written in
  // shortest form, so -1.0f appears as "-1" and 1.0f as "1".
  const std::pair<std::function<bool()>, std::string> commands[] = {
      {[&] { return NDIlib_recv_ptz_pan_tilt(r, 0.5f, -0.25f); }, R"(<ptz_pan_tilt pan="0.5" tilt="-0.25"/>)"},
      {[&] { return NDIlib_recv_ptz_pan_tilt_speed(r, 0.1f, -1.0f); },
       R"(<ptz_pan_tilt_speed pan_speed="0.1" tilt_speed="-1"/>)"},
      {[&] { return NDIlib_recv_ptz_zoom(r, 0.75f); }, R"(<ptz_zoom zoom="0.75"/>)"},
      {[&] { return NDIlib_recv_ptz_zoom_speed(r, -0.5f); }, R"(<ptz_zoom_speed zoom_speed="-0.5"/>)"},
      {[&] { return NDIlib_recv_ptz_auto_focus(r); }, R"(<ptz_auto_focus/>)"},
      {[&] { return NDIlib_recv_ptz_focus(r, 0.3f); }, R"(<ptz_focus focus="0.3"/>)"},
      {[&] { return NDIlib_recv_ptz_focus_speed(r, 1.0f); }, R"(<ptz_focus_speed focus_speed="1"/>)"},
      {[&] { return NDIlib_recv_ptz_recall_preset(r, 3, 0.5f); }, R"(<ptz_recall_preset index="3" speed="0.5"/>)"},
      {[&] { return NDIlib_recv_ptz_store_preset(r, 7); }, R"(<ptz_store_preset index="7"/>)"},
      {[&] { return NDIlib_recv_ptz_white_balance_auto(r); }, R"(<ptz_white_balance_auto/>)"},
      {[&] { return NDIlib_recv_ptz_white_balance_indoor(r); }, R"(<ptz_white_balance_indoor/>)"},
      {[&] { return NDIlib_recv_ptz_white_balance_outdoor(r); }, R"(<ptz_white_balance_outdoor/>)"},
      {[&] { return NDIlib_recv_ptz_white_balance_oneshot(r); }, R"(<ptz_white_balance_oneshot/>)"},
      {[&] { return NDIlib_recv_ptz_white_balance_manual(r, 0.2f, 0.8f); },
       R"(<ptz_white_balance_manual red="0.2" blue="0.8"/>)"},
      {[&] { return NDIlib_recv_ptz_exposure_auto(r); }, R"(<ptz_exposure_auto/>)"},
      {[&] { return NDIlib_recv_ptz_exposure_manual(r, 0.6f); }, R"(<ptz_exposure_manual level="0.6"/>)"},
      {[&] { return NDIlib_recv_ptz_exposure_manual_v2(r, 0.1f, 0.2f, 0.3f); },
       R"(<ptz_exposure_manual_v2 iris="0.1" gain="0.2" shutter="0.3"/>)"},
  };
  // Commands are checked one at a time, so a command that sends two elements, or none, shows up as
  // a mismatch.
  for (const auto& [send, expected] : commands) {
    EXPECT_TRUE(send()) << expected;
    EXPECT_EQ(received_by_sender(), expected);
  }
}

// An explicit ptz="false" offer is read, after which commands return false and nothing reaches the
// sender within 50 ms.
TEST_F(AudioAndMetadata, PtzCommandsAreRefusedWhileTheSourceDoesNotOfferPtz) {
  send_text("<ndi_capabilities ptz=\"false\"/>", true);
  ASSERT_TRUE(metadata_text(receiver.get(), [](const std::string& t) { return t.find("capabilities") != std::string::npos; }));
  EXPECT_FALSE(NDIlib_recv_ptz_is_supported(receiver.get()));
  EXPECT_FALSE(NDIlib_recv_ptz_zoom(receiver.get(), 0.5f));
  EXPECT_FALSE(NDIlib_recv_ptz_recall_preset(receiver.get(), 1, 1.0f));
  EXPECT_EQ(received_by_sender(50), std::nullopt);
}

}  // namespace
}  // namespace ndi_runtime_test
