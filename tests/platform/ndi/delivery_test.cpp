// Delivery under load and loss: counters, drop-oldest queues, a stalled receiver that must not
// hold up the sender, and receivers that reconnect by themselves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "loopback_fixture.h"
#include "wire.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;

// A small BGRA frame whose every byte is `mark`.
struct MarkedFrame {
  // The buffer is xres * yres * 4 bytes, so 32x8 gives 1024 bytes of mark. frame.data points into
  // pixels, so a copy of a MarkedFrame would still point at the original's buffer.
  explicit MarkedFrame(uint8_t mark, int xres = 32, int yres = 8) : pixels(static_cast<size_t>(xres) * yres * 4, mark) {
    frame.xres = xres;
    frame.yres = yres;
    frame.fourcc = NDIlib_FourCC_video_type_BGRA;
    frame.frame_rate_N = 60;
    frame.frame_rate_D = 1;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.data = pixels.data();
  }
  std::vector<uint8_t> pixels;
  NDIlib_video_frame_v2_t frame{};
};

class Delivery : public LoopbackTest {};

// Ten video frames are sent with no capture in between. The receiver counts all ten, but its queue
// keeps only the newest three; the one audio frame is unaffected.
TEST_F(Delivery, CountersCountFramesAndAFullQueueDropsTheOldestVideo) {
  auto sender = make_sender("Counted");
  auto receiver = make_receiver(*NDIlib_send_get_source_name(sender.get()));
  ASSERT_TRUE(connected(sender.get()));
  for (int i = 1; i <= 10; ++i) {
    MarkedFrame marked(static_cast<uint8_t>(i));
    NDIlib_send_send_video_v2(sender.get(), &marked.frame);
  }
  float samples[4] = {};
  NDIlib_audio_frame_v2_t audio{48000, 1, 4, 0, samples, 0, nullptr, 0};
  NDIlib_send_send_audio_v2(sender.get(), &audio);

  NDIlib_recv_performance_t total{}, dropped{};
  // The counters update asynchronously, so they are polled until all eleven frames are counted.
  ASSERT_TRUE(eventually([&] {
    NDIlib_recv_get_performance(receiver.get(), &total, &dropped);
    return total.video_frames == 10 && total.audio_frames == 1;
  }));
  // Nobody captured: the queue kept the newest three frames.
  EXPECT_EQ(dropped.video_frames, 7);
  EXPECT_EQ(dropped.audio_frames, 0);
  // The kept frames come out oldest first: marks 8, 9 and 10.
  for (uint8_t expected : {8, 9, 10}) {
    NDIlib_video_frame_v2_t got{};
    ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr), NDIlib_frame_type_video);
    EXPECT_EQ(got.data[0], expected);
    NDIlib_recv_free_video_v2(receiver.get(), &got);
  }
  // Once each captured frame is freed, the runtime holds no frames.
  EXPECT_EQ(ndi_loopback::test::frames_held(), 0);
}

// A connection that says hello and then never reads: the sender must go on at full speed and the
// other receivers must get every frame.
TEST_F(Delivery, StalledReceiverDoesNotHoldUpTheSenderOrOtherReceivers) {
  auto sender = make_sender("Busy");
  const NDIlib_source_t* source = NDIlib_send_get_source_name(sender.get());
  auto healthy = make_receiver(*source);

  // A 4096-byte receive buffer makes the stalled socket fill after little data.
  int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(stalled, 0);
  int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(std::string(source->url).substr(10))));
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  namespace wire = ndi_loopback::wire;
  // The hello is sent by hand: a header with the magic, the type and the record size, then the
  // record itself. After it, the sender counts two connections.
  wire::MessageHeader header{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Hello),
                             sizeof(wire::HelloRecord)};
  wire::HelloRecord hello{NDIlib_recv_bandwidth_highest, 0, 0};
  ASSERT_EQ(::send(stalled, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
  ASSERT_EQ(::send(stalled, &hello, sizeof hello, 0), static_cast<ssize_t>(sizeof hello));
  ASSERT_TRUE(connected(sender.get(), 2));

  // 120 frames of 1920x1080 UYVY (4 MB each) are far more than the stalled socket can hold.
  constexpr int kFrames = 120;
  // UYVY takes 2 bytes per pixel: 1920 * 1080 * 2 = 4,147,200 bytes per frame.
  std::vector<uint8_t> picture(1920 * 1080 * 2);
  std::atomic<int> sent{0};
  std::thread pump([&] {
    for (int i = 0; i < kFrames; ++i) {
      // The first byte carries the frame index.
      picture[0] = static_cast<uint8_t>(i);
      NDIlib_video_frame_v2_t frame{1920, 1080, NDIlib_FourCC_video_type_UYVY, 60, 1, 0.0f,
                                    NDIlib_frame_format_type_progressive, NDIlib_send_timecode_synthesize,
                                    picture.data(), 0, nullptr, 0};
      NDIlib_send_send_video_v2(sender.get(), &frame);
      ++sent;
      // The healthy receiver keeps up: give it each frame before the next.
      NDIlib_video_frame_v2_t got{};
      if (capture(healthy.get(), NDIlib_frame_type_video, &got, nullptr, nullptr) == NDIlib_frame_type_video) {
        NDIlib_recv_free_video_v2(healthy.get(), &got);
      }
    }
  });
  // The pump is joined before the result is asserted, so the thread never outlives the locals it
  // captures by reference.
  bool finished = eventually([&] { return sent == kFrames; });
  pump.join();
  ASSERT_TRUE(finished);

  NDIlib_recv_performance_t total{}, dropped{};
  NDIlib_recv_get_performance(healthy.get(), &total, &dropped);
  // The healthy receiver got all 120 frames and dropped none, despite the stalled peer.
  EXPECT_EQ(total.video_frames, kFrames);
  EXPECT_EQ(dropped.video_frames, 0);

  // The stalled connection now reads what was kept for it: the newest frames, with gaps, up to
  // the last one sent (a read that waits longer than the hang time-out ends it early).
  int video_messages = 0;
  uint64_t last_sequence = 0;
  // SO_RCVTIMEO is set to the hang time-out in seconds, so a read with nothing more to come ends
  // the loop instead of blocking forever.
  timeval patient{static_cast<time_t>(ovrex::test::kHangTimeout.count()), 0};
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
  std::vector<char> body;
  // Sequences count from 0, so 119 marks the last of the 120 frames sent.
  while (last_sequence != static_cast<uint64_t>(kFrames - 1)) {
    wire::MessageHeader h{};
    // A short or timed-out header read ends the loop; the checks below then report what was read.
    if (::recv(stalled, &h, sizeof h, MSG_WAITALL) != static_cast<ssize_t>(sizeof h)) break;
    body.resize(h.size);
    if (h.size && ::recv(stalled, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(h.size)) break;
    // Messages other than video are read in full and skipped, which keeps the stream aligned on
    // headers.
    if (h.type == static_cast<uint32_t>(wire::MessageType::Video)) {
      wire::VideoRecord record{};
      std::memcpy(&record, body.data(), sizeof record);
      ++video_messages;
      last_sequence = record.sequence;
    }
  }
  ::close(stalled);
  // Fewer than 120 video messages shows that frames were dropped for the stalled peer, yet at
  // least one reached it.
  EXPECT_LT(video_messages, kFrames);
  EXPECT_GT(video_messages, 0);
  EXPECT_EQ(last_sequence, static_cast<uint64_t>(kFrames - 1)) << "the newest frame is never the one dropped";
}

// A source that speaks the wire protocol by hand and sends frames whose sizes do not add up.
TEST_F(Delivery, FramesWhoseDataDoesNotHoldThePictureAreDroppedAndTheConnectionStays) {
  namespace wire = ndi_loopback::wire;
  // The test plays the source itself. Binding to port 0 lets the kernel choose a free port, and
  // getsockname reads it back.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // The source has no name, only the URL of the listener.
  NDIlib_source_t source{nullptr, url.c_str()};
  auto receiver = make_receiver(source);

  int fd = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  wire::MessageHeader header{};
  std::vector<char> body;
  // The receiver's first message is read, header and body, and discarded. The answer is a welcome
  // that names the source.
  ASSERT_EQ(::recv(fd, &header, sizeof header, MSG_WAITALL), static_cast<ssize_t>(sizeof header));
  body.resize(header.size);
  ASSERT_EQ(::recv(fd, body.data(), body.size(), MSG_WAITALL), static_cast<ssize_t>(body.size()));
  std::string name = "FAKE (source)";
  // The name follows the welcome record in the same message, so the header size is the record plus
  // the name length.
  wire::WelcomeRecord welcome{static_cast<uint32_t>(wire::SourceKind::Sender), 0, name.size()};
  wire::MessageHeader out{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Welcome), sizeof welcome + name.size()};
  ::send(fd, &out, sizeof out, 0);
  ::send(fd, &welcome, sizeof welcome, 0);
  ::send(fd, name.data(), name.size(), 0);

  // Each video message carries a header, a record and the payload, with data_size equal to the
  // bytes actually sent.
  auto send_video = [&](int xres, int yres, int stride, size_t bytes, uint8_t mark, uint64_t sequence) {
    std::vector<uint8_t> data(bytes, mark);
    wire::VideoRecord record{};
    record.xres = xres, record.yres = yres, record.fourcc = NDIlib_FourCC_video_type_BGRA;
    record.line_stride = stride, record.sequence = sequence, record.data_size = bytes;
    wire::MessageHeader h{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Video), sizeof record + bytes};
    ::send(fd, &h, sizeof h, 0);
    ::send(fd, &record, sizeof record, 0);
    ::send(fd, data.data(), data.size(), 0);
  };
  send_video(100, 100, 400, 1000, 1, 0);  // far too little data for 100 rows of 400 bytes
  send_video(4, 4, 8, 64, 2, 1);          // stride below a row of 4 pixels
  send_video(4, 4, 16, 64, 3, 2);         // a proper frame
  // Only the third frame, mark 3, is delivered. The two bad frames are dropped, and the connection
  // is still counted afterwards.
  NDIlib_video_frame_v2_t got{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(got.data[0], 3);
  EXPECT_EQ(got.xres, 4);
  NDIlib_recv_free_video_v2(receiver.get(), &got);
  EXPECT_EQ(NDIlib_recv_get_no_connections(receiver.get()), 1);
  ::close(fd);
  ::close(listener);
}

// The sender is destroyed and a new one is created under the same name at a different URL. The
// receiver must find it again by name alone.
TEST_F(Delivery, ReceiverReconnectsWhenTheSourceComesBackUnderTheSameName) {
  auto sender = make_sender("Phoenix");
  NDIlib_source_t source = *NDIlib_send_get_source_name(sender.get());
  // The name and URL are copied into strings because the source's pointers belong to the sender,
  // which is reset below.
  std::string name = source.name, old_url = source.url;
  source.name = name.c_str();
  source.url = old_url.c_str();
  auto receiver = make_receiver(source);
  ASSERT_TRUE(connected(sender.get()));
  ASSERT_TRUE(eventually([&] { return NDIlib_recv_get_no_connections(receiver.get()) == 1; }));

  sender.reset();
  // The receiver notices the lost source and reports no connection before the new sender appears.
  ASSERT_TRUE(eventually([&] { return NDIlib_recv_get_no_connections(receiver.get()) == 0; }));

  sender = make_sender("Phoenix");
  // The new URL differs from the old one, so reaching the new sender must go by name rather than
  // by the old address.
  ASSERT_NE(std::string(NDIlib_send_get_source_name(sender.get())->url), old_url);
  ASSERT_TRUE(connected(sender.get()));
  MarkedFrame marked(0x5A);
  NDIlib_send_send_video_v2(sender.get(), &marked.frame);
  NDIlib_video_frame_v2_t got{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(got.data[0], 0x5A);
  NDIlib_recv_free_video_v2(receiver.get(), &got);
}

TEST_F(Delivery, ReceiverFindsASourceByNameAlone) {
  auto sender = make_sender("Named");
  std::string name = NDIlib_send_get_source_name(sender.get())->name;
  // With a null URL, the receiver must find the sender by name.
  NDIlib_source_t by_name{name.c_str(), nullptr};
  auto receiver = make_receiver(by_name);
  EXPECT_TRUE(connected(sender.get()));
}

TEST_F(Delivery, ConnectSwitchesSourcesAndNullDisconnects) {
  auto a = make_sender("A");
  auto b = make_sender("B");
  auto receiver = make_receiver(*NDIlib_send_get_source_name(a.get()));
  ASSERT_TRUE(connected(a.get()));
  // Connecting to B replaces A: A's connection count falls to 0.
  NDIlib_recv_connect(receiver.get(), NDIlib_send_get_source_name(b.get()));
  ASSERT_TRUE(connected(b.get()));
  EXPECT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(a.get(), 0) == 0; }));
  // Connecting to nullptr disconnects from B and leaves the receiver with no connection.
  NDIlib_recv_connect(receiver.get(), nullptr);
  EXPECT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(b.get(), 0) == 0; }));
  EXPECT_EQ(NDIlib_recv_get_no_connections(receiver.get()), 0);
}

TEST_F(Delivery, ReceiverOfAnUnknownSourceWaitsQuietly) {
  NDIlib_source_t nowhere{"NOBODY (here)", "127.0.0.1:1"};
  auto receiver = make_receiver(nowhere);
  NDIlib_video_frame_v2_t video{};
  // For an unreachable source, capture returns none after its 30 ms wait. The receiver reports no
  // connection, and sending metadata fails.
  EXPECT_EQ(NDIlib_recv_capture_v2(receiver.get(), &video, nullptr, nullptr, 30), NDIlib_frame_type_none);
  EXPECT_EQ(NDIlib_recv_get_no_connections(receiver.get()), 0);
  NDIlib_metadata_frame_t text{0, 0, const_cast<char*>("<x/>")};
  EXPECT_FALSE(NDIlib_recv_send_metadata(receiver.get(), &text));
}

TEST_F(Delivery, ClockedSenderPacesItsVideoAtTheFrameRate) {
  // clock_video is true, so sending video is paced at the frame rate; clock_audio is false.
  NDIlib_send_create_t settings{"Clocked", nullptr, true, false};
  SenderPtr sender(NDIlib_send_create(&settings));
  ASSERT_TRUE(sender);
  MarkedFrame marked(1);
  marked.frame.frame_rate_N = 100;  // 10 ms per frame
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) NDIlib_send_send_video_v2(sender.get(), &marked.frame);
  // Six frames at 10 ms each are expected to take at least 50 ms, the five intervals between them.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace ndi_runtime_test
