// Hostile byte sequences from a source on 127.0.0.1: the receiver drops the bad frame or the bad
// connection, stays up, and goes on receiving.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "loopback_fixture.h"
#include "support/hostile_source.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;
using ovrex::test::Bytes;
using ovrex::test::good_video_message;
using ovrex::test::HostileSource;
using ovrex::test::metadata_message;
using ovrex::test::operator+;
using ovrex::test::video_record;
using ovrex::test::wire_message;
namespace wire = ndi_loopback::wire;

constexpr uint32_t kBGRA = NDIlib_FourCC_video_type_BGRA;
constexpr uint32_t kUYVA = NDIlib_FourCC_video_type_UYVA;

// Sets data_size to the data actually sent, filled with 0x55; header_size, when given, is passed
// to wire_message and is used below to state sizes that differ from the bytes sent.
Bytes video(wire::VideoRecord record, size_t data_bytes, std::optional<uint64_t> header_size = std::nullopt) {
  record.data_size = data_bytes;
  return wire_message(wire::MessageType::Video, record, Bytes(data_bytes, 0x55), header_size);
}

// channels, samples, stride and data_size are set independently so a case can make them disagree;
// the data is zero-filled.
Bytes audio(int channels, int samples, int stride, size_t data_bytes) {
  wire::AudioRecord record{};
  record.sample_rate = 48000;
  record.channels = channels;
  record.samples = samples;
  record.channel_stride = stride;
  record.data_size = data_bytes;
  return wire_message(wire::MessageType::Audio, record, Bytes(data_bytes, 0));
}

struct DropCase {
  const char* what;
  Bytes bytes;
  bool audio = false;  // counted as a dropped audio frame, else video
};

// Each message is framed correctly, but its record describes a picture or sound the rules reject
// or its data cannot hold. For example, 8 BGRA pixels need 32 bytes, so a stride of 16 is short.
// 8x8 UYVA at stride 16 fills 128 bytes with the YUV plane and leaves nothing for the 64-byte
// alpha plane. Four channels at stride 64 need 256 bytes but get 128. Sixteen 4-byte samples need
// 64 bytes, more than a stride of 32.
std::vector<DropCase> drop_cases() {
  return {
      {"a width of 0x40000001 with 4 bytes", video(video_record(0x40000001, 1, kBGRA, 4), 4)},
      {"a width of 16385 with all its data", video(video_record(16385, 1, kBGRA, 16385 * 4), 16385 * 4)},
      {"a height of 16385", video(video_record(1, 16385, kBGRA, 4), 16385 * 4)},
      {"a zero width", video(video_record(0, 8, kBGRA, 0), 64)},
      {"a negative height", video(video_record(8, -1, kBGRA, 32), 64)},
      {"FourCC 0", video(video_record(8, 8, 0, 32), 256)},
      {"FourCC NV12", video(video_record(8, 8, NDIlib_FOURCC('N', 'V', '1', '2'), 8), 96)},
      {"a stride shorter than a row", video(video_record(8, 8, kBGRA, 16), 256)},
      {"a stride of 2^31-1", video(video_record(8, 16384, kBGRA, std::numeric_limits<int32_t>::max()), 64)},
      {"UYVA without its alpha plane", video(video_record(8, 8, kUYVA, 16), 16 * 8)},
      {"audio channels that do not fit the data", audio(4, 16, 64, 128), true},
      {"negative audio channels", audio(-2, 16, 64, 128), true},
      {"an audio stride shorter than its samples", audio(1, 16, 32, 64), true},
  };
}

class HostileInput : public LoopbackTest {
 protected:
  // Builds the source from the HostileSource's name and url strings; those pointers point into
  // `source`, which must stay alive while the receiver is created.
  static ReceiverPtr receiver_of(const HostileSource& source,
                                 NDIlib_recv_color_format_e format = NDIlib_recv_color_format_RGBX_RGBA) {
    NDIlib_source_t where{source.name().c_str(), source.url().c_str()};
    return make_receiver(where, format);
  }

  // The next video frame's first byte (the frame released), or -1.
  static int next_video_mark(NDIlib_recv_instance_t receiver) {
    NDIlib_video_frame_v2_t frame{};
    if (capture(receiver, NDIlib_frame_type_video, &frame, nullptr, nullptr) != NDIlib_frame_type_video) return -1;
    // The mark is read before the free, while the frame's data still belongs to the caller.
    int mark = frame.data[0];
    NDIlib_recv_free_video_v2(receiver, &frame);
    return mark;
  }
};

// Each bad message is followed on the same connection by a good 8x2 frame marked 0x77. The
// receiver must deliver that frame, count exactly one drop of the matching kind, and never
// reconnect.
TEST_F(HostileInput, FrameThatDoesNotHoldItsPictureIsDroppedAndCountedAndTheConnectionGoesOn) {
  for (const auto& c : drop_cases()) {
    SCOPED_TRACE(c.what);
    HostileSource source("HOSTILE (drop)", {{c.bytes + good_video_message(8, 2, 0x77, c.audio ? 0 : 1)}});
    auto receiver = receiver_of(source);
    EXPECT_EQ(next_video_mark(receiver.get()), 0x77);
    NDIlib_recv_performance_t total{}, dropped{};
    NDIlib_recv_get_performance(receiver.get(), &total, &dropped);
    EXPECT_EQ(c.audio ? dropped.audio_frames : dropped.video_frames, 1);
    EXPECT_EQ(source.connections(), 1) << "the connection was kept";
  }
}

TEST_F(HostileInput, MessageThatCannotBeRightEndsTheConnectionAndTheReceiverReconnects) {
  auto wrapping = video_record(8, 8, kBGRA, 32);
  // data + metadata wraps round to 16 bytes.
  wrapping.data_size = uint64_t{1} << 63;
  // 2^63 plus 2^63 + 16 wraps modulo 2^64 to 16, matching the 16 bytes actually sent.
  wrapping.metadata_size = (uint64_t{1} << 63) + 16;
  Bytes wrapped = wire_message(wire::MessageType::Video, wrapping, Bytes(16, 0));
  wire::AudioRecord audio_wrap{};
  audio_wrap.channels = 1;
  audio_wrap.samples = 1;
  audio_wrap.channel_stride = 4;
  // All-ones data_size plus a metadata size of 5 wraps to 4, matching the 4 bytes sent.
  audio_wrap.data_size = ~uint64_t{0};
  audio_wrap.metadata_size = 5;
  wire::RedirectRecord redirect_wrap{~uint64_t{0} - 2, 7};
  // A record claiming 2^40 bytes of metadata while only 8 follow.
  wire::MetadataRecord metadata_long{0, 0, uint64_t{1} << 40};
  // A record claiming 1000 bytes of metadata while only 8 are sent.
  wire::MetadataRecord too_short{0, 0, 1000};
  Bytes wrong_magic = good_video_message(8, 2, 1, 0);
  // Flipping all eight bits of the first byte makes the magic number wrong while leaving the rest
  // of the message valid.
  wrong_magic[0] ^= 0xFF;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"video sizes that wrap", wrapped},
      {"audio sizes that wrap", wire_message(wire::MessageType::Audio, audio_wrap, Bytes(4, 0))},
      {"redirect sizes that wrap", wire_message(wire::MessageType::Redirect, redirect_wrap, Bytes(5, 'x'))},
      {"a header over the message limit", video(video_record(8, 8, kBGRA, 32), 256, uint64_t{1} << 40)},
      {"metadata longer than its message", wire_message(wire::MessageType::Metadata, metadata_long, Bytes(8, 'a'))},
      {"metadata shorter than its record says", wire_message(wire::MessageType::Metadata, too_short, Bytes(8, 'a'))},
      {"a wrong magic number", wrong_magic},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // The first connection gets the bad bytes and the second the good frame, so delivering 0x42
    // with two connections shows the receiver dropped the first connection and reconnected.
    HostileSource source("HOSTILE (broken)", {{bytes}, {good_video_message(8, 2, 0x42, 0)}});
    auto receiver = receiver_of(source);
    EXPECT_EQ(next_video_mark(receiver.get()), 0x42);
    EXPECT_EQ(source.connections(), 2);
  }
}

TEST_F(HostileInput, MessageThatStallsEndsItsConnectionAfterTheStallTime) {
  auto limits = ndi_loopback::test::limits();
  limits.stall_timeout_ms = 100;
  ndi_loopback::test::set_limits(limits);
  Bytes half = good_video_message(8, 2, 1, 0);
  // Half a message leaves the reader waiting for bytes that never come; after the 100 ms stall
  // time the connection must be dropped, and the reconnect gets frame 0x31.
  half.resize(half.size() / 2);
  HostileSource source("HOSTILE (stall)", {{half}, {good_video_message(8, 2, 0x31, 0)}});
  auto receiver = receiver_of(source);
  EXPECT_EQ(next_video_mark(receiver.get()), 0x31);
  EXPECT_EQ(source.connections(), 2);
}

TEST_F(HostileInput, ConnectToAnotherSourceDoesNotWaitForAStalledMessage) {
  // The stall time is far longer than the test's waits: only a connect that does not wait for
  // the stalled reader gets the other source's frame in time.
  auto limits = ndi_loopback::test::limits();
  limits.stall_timeout_ms = 600000;
  ndi_loopback::test::set_limits(limits);
  Bytes half = good_video_message(8, 2, 1, 0);
  // Only the first 40 bytes are sent, so the reader stays blocked inside a message for the whole
  // test.
  half.resize(40);
  HostileSource stalled("HOSTILE (stalled)", {{half}});
  auto receiver = receiver_of(stalled);
  // The receiver must actually be connected to the stalled source before switching, or the test
  // would not exercise the stalled reader.
  ASSERT_TRUE(eventually([&] { return stalled.connections() == 1; }));

  HostileSource good("HOSTILE (good)", {{good_video_message(8, 2, 0x66, 0)}});
  NDIlib_source_t other{good.name().c_str(), good.url().c_str()};
  NDIlib_recv_connect(receiver.get(), &other);
  EXPECT_EQ(next_video_mark(receiver.get()), 0x66);
}

TEST_F(HostileInput, QueuedFramesStayWithinTheByteBudgetDroppingTheOldest) {
  auto limits = ndi_loopback::test::limits();
  limits.max_queued_bytes = 2500;  // two frames of 1024 bytes
  ndi_loopback::test::set_limits(limits);
  // In a 4-byte format each 16x16 frame is 16*16*4 = 1024 bytes; three make 3072, over the 2500
  // budget, so the oldest (mark 1) must go and marks 2 and 3 stay.
  HostileSource source("HOSTILE (flood)", {{good_video_message(16, 16, 1, 0) + good_video_message(16, 16, 2, 1) +
                                             good_video_message(16, 16, 3, 2)}});
  auto receiver = receiver_of(source, NDIlib_recv_color_format_BGRX_BGRA);
  NDIlib_recv_performance_t total{}, dropped{};
  // All three frames must have arrived before the queue is read, so the drop has already happened.
  ASSERT_TRUE(eventually([&] {
    NDIlib_recv_get_performance(receiver.get(), &total, &dropped);
    return total.video_frames == 3;
  }));
  EXPECT_EQ(dropped.video_frames, 1);
  EXPECT_EQ(next_video_mark(receiver.get()), 2);
  EXPECT_EQ(next_video_mark(receiver.get()), 3);
}

TEST_F(HostileInput, HugeAudioAndVideoFramesStayWithinOneBudgetWithTheFramesHeldAndKeptForReuse) {
  // 4 << 20 is 4 MiB, against 20 MiB sent.
  constexpr uint64_t kBudget = 4 << 20;
  auto limits = ndi_loopback::test::limits();
  limits.max_queued_bytes = kBudget;
  ndi_loopback::test::set_limits(limits);
  // 1 MiB audio frames (one channel of 262144 samples) between 256 KiB pictures: 20 MiB in all.
  constexpr int kSamples = 262144;
  constexpr int kFrames = 16;
  Bytes flood;
  for (int i = 0; i < kFrames; ++i) {
    wire::AudioRecord record{};
    record.sample_rate = 48000;
    record.channels = 1;
    record.samples = kSamples;
    // With a single channel, the stride covers the whole channel: 262144 samples * 4 bytes = 1
    // MiB.
    record.channel_stride = kSamples * 4;
    record.sequence = static_cast<uint64_t>(i);
    record.data_size = uint64_t{kSamples} * 4;
    // Each frame's bytes carry its index.
    flood = flood + wire_message(wire::MessageType::Audio, record, Bytes(record.data_size, static_cast<uint8_t>(i)));
    flood = flood + good_video_message(256, 256, static_cast<uint8_t>(i), static_cast<uint64_t>(i));
  }
  HostileSource source("HOSTILE (huge audio)", {{flood}});
  auto receiver = receiver_of(source, NDIlib_recv_color_format_BGRX_BGRA);
  // One frame of each kind is held by the caller all along.
  NDIlib_video_frame_v2_t video{};
  NDIlib_audio_frame_v2_t audio{};
  // The first video frame and the first audio frame are kept unfreed until the flood has been
  // counted, so held frames and queued frames are in use together.
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &video, nullptr, nullptr), NDIlib_frame_type_video);
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_audio, nullptr, &audio, nullptr), NDIlib_frame_type_audio);
  NDIlib_recv_performance_t total{}, dropped{};
  ASSERT_TRUE(eventually([&] {
    NDIlib_recv_get_performance(receiver.get(), &total, &dropped);
    return total.video_frames == kFrames && total.audio_frames == kFrames;
  }));
  // 20 MiB cannot fit a 4 MiB budget, so at least one frame must have been dropped.
  EXPECT_GT(dropped.audio_frames + dropped.video_frames, 0);
  EXPECT_LE(ndi_loopback::test::receiver_kept_bytes_peak(), kBudget);
  // The held frames are whole; the frames let go go back for reuse only while the budget has room.
  EXPECT_EQ(audio.no_samples, kSamples);
  EXPECT_EQ(video.xres, 256);
  NDIlib_recv_free_video_v2(receiver.get(), &video);
  NDIlib_recv_free_audio_v2(receiver.get(), &audio);
  // Drains and frees whatever is left until a 100 ms capture finds nothing, so the released frames
  // go back while the budget is checked once more.
  for (;;) {
    NDIlib_video_frame_v2_t v{};
    NDIlib_audio_frame_v2_t a{};
    const NDIlib_frame_type_e type = NDIlib_recv_capture_v2(receiver.get(), &v, &a, nullptr, 100);
    if (type == NDIlib_frame_type_none) break;
    if (type == NDIlib_frame_type_video) NDIlib_recv_free_video_v2(receiver.get(), &v);
    if (type == NDIlib_frame_type_audio) NDIlib_recv_free_audio_v2(receiver.get(), &a);
  }
  EXPECT_LE(ndi_loopback::test::receiver_kept_bytes_peak(), kBudget);
}

TEST_F(HostileInput, MetadataIsCutAtItsFirstNul) {
  // Nine bytes: "<a/>", a NUL, then "<b/>"; only the part before the NUL may be handed out.
  HostileSource source("HOSTILE (nul)", {{metadata_message(std::string("<a/>\0<b/>", 9), 0)}});
  auto receiver = receiver_of(source);
  auto text = metadata_text(receiver.get(), [](const std::string& t) { return t.find("<a/>") == 0; });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "<a/>");
  NDIlib_metadata_frame_t frame{};
  // The length handed out agrees with the text.
  HostileSource again("HOSTILE (nul again)", {{metadata_message(std::string("<c/>\0\0x", 7), 0)}});
  NDIlib_source_t where{again.name().c_str(), again.url().c_str()};
  // The same receiver is switched to the second source rather than a new receiver being made.
  NDIlib_recv_connect(receiver.get(), &where);
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_metadata, nullptr, nullptr, &frame), NDIlib_frame_type_metadata);
  EXPECT_EQ(frame.length, 5);
  EXPECT_STREQ(frame.data, "<c/>");
  NDIlib_recv_free_metadata(receiver.get(), &frame);
}

// Every sequence above, then frames announcing gigabytes, in a child process whose address space
// is a few hundred megabytes: the receiver allocates within its limits and still gets the good
// frame at the end.
#if defined(__SANITIZE_ADDRESS__)
#define OVREX_ADDRESS_LIMIT_WORKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature instead of defining __SANITIZE_ADDRESS__.
#define OVREX_ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef OVREX_ADDRESS_LIMIT_WORKS
// Without a sanitizer the address-space limit is applied.
#define OVREX_ADDRESS_LIMIT_WORKS 1
#endif

// The first field of /proc/self/statm is the process's total size in pages; multiplied by the page
// size, it gives the address space already in use.
size_t address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs in the death-test child and reports through its exit code: 3 if the limit cannot be set, 4
// if no receiver is made, 5 if the good frame does not arrive before the hang time-out, and 0 on
// success.
void play_everything_within_an_address_limit() {
  ::mallopt(M_ARENA_MAX, 1);  // no per-thread arenas of 64 MiB reserved address space each
  auto limits = ndi_loopback::test::limits();
  // An 8 MiB message limit, a 16 MiB queue and a 200 ms stall time, so any single announced size
  // of a gigabyte or more is over the limits.
  limits.max_message_bytes = 8 << 20;
  limits.max_queued_bytes = 16 << 20;
  limits.stall_timeout_ms = 200;
  ndi_loopback::test::set_limits(limits);

  Bytes all;
  // Every drop case is joined into one stream on one connection.
  for (const auto& c : drop_cases()) all = all + c.bytes;
  // A 16384 x 16384 picture (1 GiB) announced with a few bytes: over the message limit.
  auto big = video_record(16384, 16384, kBGRA, 16384 * 4);
  big.data_size = uint64_t{1} << 30;
  // Announces 1 GiB but sends only 64 bytes.
  Bytes gigabyte = wire_message(wire::MessageType::Video, big, Bytes(64, 0));
  // Here the stated size covers the record and the full gigabyte, so the message is rejected for
  // its size rather than for a mismatch.
  Bytes honest_gigabyte = wire_message(wire::MessageType::Video, big, Bytes(64, 0), sizeof big + big.data_size);
  wire::AudioRecord loud{};
  // 2^20 channels times a 2^12-byte stride is 2^32 bytes, matching the 4 GiB data_size.
  loud.channels = 1 << 20;
  loud.samples = 1 << 10;
  loud.channel_stride = 1 << 12;
  loud.data_size = uint64_t{1} << 32;
  Bytes huge_audio = wire_message(wire::MessageType::Audio, loud, Bytes(64, 0));

  // Current use plus 320 MiB: enough to run, far too little to allocate any of the announced
  // gigabytes.
  const size_t budget = address_space_bytes() + (size_t{320} << 20);
  rlimit limit{budget, budget};
  // Soft and hard limits are both set, so the child cannot raise them again.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);

  HostileSource source("HOSTILE (limits)", {{all + metadata_message(std::string("x\0y", 3), 0), false},
                                            {gigabyte},
                                            {honest_gigabyte},
                                            {huge_audio},
                                            {good_video_message(64, 64, 0x5A, 0)}});
  NDIlib_source_t where{source.name().c_str(), source.url().c_str()};
  NDIlib_recv_create_v3_t settings{where, NDIlib_recv_color_format_RGBX_RGBA, NDIlib_recv_bandwidth_highest, false,
                                   "limited"};
  NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
  if (!receiver) std::_Exit(4);
  auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    NDIlib_video_frame_v2_t frame{};
    // Time-outs and non-video frames just loop; a video frame that is not the good one is freed
    // and skipped.
    if (NDIlib_recv_capture_v2(receiver, &frame, nullptr, nullptr, 50) != NDIlib_frame_type_video) continue;
    bool good = frame.xres == 64 && frame.data[0] == 0x5A;
    NDIlib_recv_free_video_v2(receiver, &frame);
    if (good) {
      NDIlib_recv_destroy(receiver);
      // _Exit skips destructors and atexit handlers, so the child ends with exactly this code.
      std::_Exit(0);
    }
  }
  std::_Exit(5);
}

TEST_F(HostileInput, NothingAllocatesBeyondTheLimits) {
  // AddressSanitizer reserves far more address space than the limit allows, so the test cannot run
  // there.
  if (!OVREX_ADDRESS_LIMIT_WORKS) GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
  // The threadsafe style re-executes the test binary for the child instead of forking a process
  // that already runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(play_everything_within_an_address_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ndi_runtime_test
