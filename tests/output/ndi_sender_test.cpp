// The NDI program sender against the loopback runtime in this process.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "output/ndi_sender.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::output {
namespace {

namespace tc = ndi_loopback::test;
using namespace std::chrono_literals;

class NdiSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
    tc::reset();
  }
  void TearDown() override { tc::reset(); }

  // A picture of `w` x `h` pixels, every pixel the same.
  static std::vector<std::uint16_t> flat(std::size_t w, std::size_t h, std::uint16_t r, std::uint16_t g,
                                         std::uint16_t b) {
    std::vector<std::uint16_t> samples;
    // Four samples per pixel, with alpha fixed at 1023.
    for (std::size_t i = 0; i < w * h; ++i) samples.insert(samples.end(), {r, g, b, 1023});
    return samples;
  }
  static OutputVideoFrame frame_of(const std::vector<std::uint16_t>& samples, std::size_t w, std::size_t h) {
    // The stride counts samples: 4 * w for unpadded rows.
    return OutputVideoFrame{samples, w, h, 4 * w, 0};
  }

  static std::vector<std::uint8_t> bytes(const AlignedBytes& buffer) { return {buffer.begin(), buffer.end()}; }

  test::TempDir tmp;
};

TEST_F(NdiSenderTest, IsMadeWithTheSanitizedSettingsAndPublishesNothingYet) {
  // Both fields pass through sanitization: spaces are trimmed and rate 0 is raised to 1.
  // Constructing the sender publishes no NDI source.
  NdiSender sender(MediaOutputSettings{"  Program ", 0});
  EXPECT_EQ(sender._name(), "Program");
  EXPECT_EQ(sender.fps, 1u);
  EXPECT_FALSE(sender.started);
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 0u);
}

TEST_F(NdiSenderTest, StartPublishesOnceAndStopWithdrawsTheSource) {
  NdiSender sender(MediaOutputSettings{"Program", 30});
  ASSERT_TRUE(sender.start().ok());
  // A second start on a started sender creates nothing, so SendCreate stays at 1.
  ASSERT_TRUE(sender.start().ok());
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 1u);
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 1);
  ASSERT_TRUE(sender.sender_name.has_value());
  EXPECT_EQ(*sender.sender_name, "Program");
  // The published source name is the host label followed by the output name in parentheses.
  EXPECT_STREQ(NDIlib_send_get_source_name(sender.sender)->name, (tc::host_label() + " (Program)").c_str());
  sender.stop();
  EXPECT_FALSE(sender.started);
  EXPECT_FALSE(sender.sender_name.has_value());
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
}

TEST_F(NdiSenderTest, StopOnASenderThatNeverStartedDoesNothing) {
  NdiSender sender(MediaOutputSettings{"Program", 30});
  sender.stop();
  EXPECT_EQ(tc::call_count(tc::Call::SendDestroy), 0u);
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 0u);
}

TEST_F(NdiSenderTest, SendAfterStopCreatesTheSourceAgainUnderTheSameName) {
  NdiSender sender(MediaOutputSettings{"Program", 30});
  const auto picture = flat(4, 2, 0, 0, 0);
  // No start() call here: the first send starts the sender itself.
  sender.send_video(frame_of(picture, 4, 2));
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 1);
  sender.stop();
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
  // After stop, the next send publishes again, with a second SendCreate under the same name.
  sender.send_video(frame_of(picture, 4, 2));
  EXPECT_TRUE(sender.started);
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 2u);
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 1);
  EXPECT_EQ(*sender.sender_name, "Program");
}

TEST_F(NdiSenderTest, DestroyingAStartedSenderWithdrawsTheSource) {
  {
    NdiSender sender(MediaOutputSettings{"Program", 30});
    ASSERT_TRUE(sender.start().ok());
  }
  EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
  EXPECT_EQ(tc::call_count(tc::Call::SendDestroy), 1u);
}

TEST_F(NdiSenderTest, PicturesAlternateBetweenTwoBuffersAndOnlyTheNextOneIsResized) {
  NdiSender sender(MediaOutputSettings{"Program", 25});
  const auto black = flat(4, 2, 0, 0, 0);
  const auto white = flat(4, 2, 1023, 1023, 1023);
  sender.send_video(frame_of(black, 4, 2));
  const std::uint8_t* first = sender.sent_buffer.data();
  // UYVY packs two pixels in four bytes, U Y V Y, so 4x2 is 16 bytes; black is chroma 128 and luma
  // 16.
  EXPECT_EQ(bytes(sender.sent_buffer), (std::vector<std::uint8_t>{128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128,
                                                                  16, 128, 16, 128, 16}));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);  // whole cache lines for the conversion
  // Only one send so far, so the other buffer is still empty.
  EXPECT_TRUE(sender.next_buffer.empty());
  sender.send_video(frame_of(white, 4, 2));
  const std::uint8_t* second = sender.sent_buffer.data();
  // Each send fills the other buffer, so consecutive pictures never share storage.
  EXPECT_NE(first, second);
  EXPECT_EQ(sender.next_buffer.data(), first);  // the first picture's buffer is next again
  // 235 is white's luma in the new picture.
  EXPECT_EQ(sender.sent_buffer[1], 235);
  EXPECT_EQ(sender.next_buffer[1], 16);  // untouched while the runtime may read it

  const auto wide = flat(8, 2, 0, 0, 0);
  sender.send_video(frame_of(wide, 8, 2));
  // 8x2 needs 8 * 2 * 2 = 32 bytes in the buffer being filled.
  EXPECT_EQ(sender.sent_buffer.size(), 32u);
  EXPECT_EQ(sender.next_buffer.size(), 16u);  // resized when its turn comes
  sender.send_video(frame_of(wide, 8, 2));
  EXPECT_EQ(sender.sent_buffer.size(), 32u);
  // Once the second buffer has had its turn, both hold 32 bytes.
  EXPECT_EQ(sender.next_buffer.size(), 32u);
}

TEST_F(NdiSenderTest, OnlyTheRowsThePictureHoldsAreConverted) {
  NdiSender sender(MediaOutputSettings{"Program", 25});
  auto samples = flat(2, 1, 1023, 1023, 1023);  // one row of a 2x2 picture
  // Stride 8 and height 2, but samples for row 0 only: row 1 comes out as zero bytes instead of
  // being read past the vector.
  sender.send_video(OutputVideoFrame{samples, 2, 2, 8, 0});
  EXPECT_EQ(bytes(sender.sent_buffer), (std::vector<std::uint8_t>{128, 235, 128, 235, 0, 0, 0, 0}));
}

TEST_F(NdiSenderTest, FailuresAreReportedByStartAndSendsDropTheirData) {
  struct Case {
    std::string name;
    bool create_fails;
    std::string error;
  };
  const Case cases[] = {
      {"Program", true, "Failed to create NDI sender"},
      {std::string("Pro\0gram", 8), false, "NDI output name contains null byte"},
  };
  for (const auto& c : cases) {
    tc::reset();
    tc::set_create_fails(tc::Kind::Sender, c.create_fails);
    NdiSender sender(MediaOutputSettings{c.name, 30});
    // Two attempts, so the error must come back on every start, not only the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Status status = sender.start();
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
    const auto picture = flat(2, 2, 0, 0, 0);
    sender.send_video(frame_of(picture, 2, 2));
    const std::vector<float> audio(4, 0.5f);
    // Two channels of two samples; like the picture, the audio is dropped, leaving no buffers and
    // no live sender.
    sender.send_audio(OutputAudioFrame{audio, 2, 2, 48000});
    EXPECT_FALSE(sender.started);
    EXPECT_TRUE(sender.sent_buffer.empty() && sender.next_buffer.empty());
    EXPECT_FALSE(sender.sender_name.has_value());
    EXPECT_EQ(tc::live_instances(tc::Kind::Sender), 0);
  }
  tc::set_create_fails(tc::Kind::Sender, false);
  NdiSender sender(MediaOutputSettings{"Program", 30});
  EXPECT_TRUE(sender.start().ok());  // a later start tries again
}

// A receiver in this process on the sender's URL.
struct Receiver {
  // A zero-initialised settings struct connected to the sender's source; the checks below expect
  // the fastest colour format to deliver the UYVY bytes as sent.
  explicit Receiver(const NDIlib_source_t* source) {
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to = *source;
    settings.color_format = NDIlib_recv_color_format_fastest;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    recv = NDIlib_recv_create_v3(&settings);
  }
  ~Receiver() { NDIlib_recv_destroy(recv); }
  NDIlib_recv_instance_t recv = nullptr;
};

TEST_F(NdiSenderTest, ReceiversGetTheUyvyPictureAndTheAudioAsSent) {
  NdiSender sender(MediaOutputSettings{"Program", 50});
  ASSERT_TRUE(sender.start().ok());
  Receiver receiver(NDIlib_send_get_source_name(sender.sender));
  ASSERT_NE(receiver.recv, nullptr);
  // Frames are sent only after the sender counts one connection, so they go to a connected
  // receiver.
  ASSERT_TRUE(test::eventually([&] { return NDIlib_send_get_no_connections(sender.sender, 0) == 1; }));

  std::vector<std::uint16_t> picture = flat(2, 1, 1023, 0, 0);
  const auto blue = flat(2, 1, 0, 0, 1023);
  // 2x2 with stride 8: a red row followed by a blue row.
  picture.insert(picture.end(), blue.begin(), blue.end());  // 2x2: red row, blue row
  const std::vector<float> audio = {0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f};
  // Zero samples: this must produce no audio frame, which the check on repeated audio below
  // enforces.
  sender.send_audio(OutputAudioFrame{audio, 2, 0, 48000});  // nothing to send
  sender.send_audio(OutputAudioFrame{audio, 2, 3, 44100});
  sender.send_video(frame_of(picture, 2, 2));

  bool got_video = false, got_audio = false;
  const auto deadline = std::chrono::steady_clock::now() + ovrex::test::kHangTimeout;
  // Each capture polls for 100 ms, repeating until both kinds have arrived or the hang timeout
  // passes; other frame types are ignored.
  while ((!got_video || !got_audio) && std::chrono::steady_clock::now() < deadline) {
    NDIlib_video_frame_v2_t video{};
    NDIlib_audio_frame_v2_t sound{};
    switch (NDIlib_recv_capture_v2(receiver.recv, &video, &sound, nullptr, 100)) {
      case NDIlib_frame_type_video: {
        got_video = true;
        EXPECT_EQ(video.xres, 2);
        EXPECT_EQ(video.yres, 2);
        EXPECT_EQ(video.fourcc, NDIlib_FourCC_video_type_UYVY);
        EXPECT_EQ(video.frame_rate_N, 50);
        EXPECT_EQ(video.frame_rate_D, 1);
        EXPECT_FLOAT_EQ(video.picture_aspect_ratio, 1.0f);
        EXPECT_EQ(video.frame_format_type, NDIlib_frame_format_type_progressive);
        // Two UYVY pixels per row take 4 bytes, so both rows are the 8 bytes compared.
        EXPECT_EQ(video.line_stride_in_bytes, 4);
        std::vector<std::uint8_t> bytes(video.data, video.data + 8);
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{90, 82, 239, 82, 239, 41, 110, 41}));
        NDIlib_recv_free_video_v2(receiver.recv, &video);
        break;
      }
      case NDIlib_frame_type_audio: {
        EXPECT_FALSE(got_audio) << "the empty block was sent";
        got_audio = true;
        EXPECT_EQ(sound.sample_rate, 44100);
        EXPECT_EQ(sound.no_channels, 2);
        ASSERT_EQ(sound.no_samples, 3);
        const float* left = sound.data;
        // The stride is in bytes and a float is 4 of them; the interleaved input L R L R L R
        // arrives as a left plane of positives and a right plane of negatives.
        const float* right = sound.data + sound.channel_stride_in_bytes / 4;
        EXPECT_EQ(std::vector<float>(left, left + 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
        EXPECT_EQ(std::vector<float>(right, right + 3), (std::vector<float>{-0.25f, -0.5f, -0.75f}));
        NDIlib_recv_free_audio_v2(receiver.recv, &sound);
        break;
      }
      default: break;
    }
  }
  EXPECT_TRUE(got_video);
  EXPECT_TRUE(got_audio);
}

}  // namespace
}  // namespace ovrex::output
