// The live preview: the encoder thread and its JPEG, and the "/api/stream" clients.

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "support/wait.h"
#include "web/preview.h"
#include "web/stream.h"
#include "web/web_state.h"
#include "web/web_test_support.h"

namespace ovrex::web {
namespace {

using namespace std::chrono_literals;

PreviewFrame gradient_frame(std::uint8_t shift) {
  PreviewFrame frame;
  frame.rgba.resize(kPreviewFrameBytes);
  for (int y = 0; y < kPreviewHeight; ++y) {
    for (int x = 0; x < kPreviewWidth; ++x) {
      std::uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * kPreviewWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(x + shift);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>((x + y) / 4);
      p[3] = 255;
    }
  }
  return frame;
}

struct Decoded {
  int width = 0;
  int height = 0;
  int subsampling = -1;
};

std::optional<Decoded> jpeg_header(const std::string& bytes) {
  tjhandle h = tjInitDecompress();
  Decoded d;
  int colorspace = 0;
  int rc = tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned long>(bytes.size()), &d.width, &d.height, &d.subsampling,
                               &colorspace);
  tjDestroy(h);
  if (rc != 0) return std::nullopt;
  return d;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PreviewEncoder, EncodesEachFrameAsA960x540FullChromaJpeg) {
  auto latest = std::make_shared<LatestJpeg>();
  auto started = PreviewEncoder::start(latest);
  ASSERT_TRUE(started.ok());
  auto& [sender, encoder] = started.value();
  EXPECT_TRUE(sender.try_send(gradient_frame(0)));
  ASSERT_TRUE(ovrex::test::eventually([&] { return encoder->encoded() == 1; }));
  std::string jpeg = as_text(latest->lock()->bytes);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  auto header = jpeg_header(jpeg);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 960);
  EXPECT_EQ(header->height, 540);
  EXPECT_EQ(header->subsampling, TJSAMP_444);
}

TEST(PreviewEncoder, ShortFrameIsDroppedAndTheLastImageKept) {
  auto latest = std::make_shared<LatestJpeg>();
  auto started = PreviewEncoder::start(latest);
  auto& [sender, encoder] = started.value();
  ASSERT_TRUE(sender.try_send(gradient_frame(0)));
  ASSERT_TRUE(ovrex::test::eventually([&] { return encoder->encoded() == 1; }));
  std::vector<std::uint8_t> first = latest->lock()->bytes;
  PreviewFrame short_frame;
  short_frame.rgba.assign(kPreviewFrameBytes - 1, 0);
  ASSERT_TRUE(ovrex::test::eventually([&] { return sender.try_send(short_frame); }));
  ASSERT_TRUE(ovrex::test::eventually([&] { return sender.try_send(gradient_frame(9)); }));
  ASSERT_TRUE(ovrex::test::eventually([&] { return encoder->encoded() == 2; }));
  EXPECT_NE(latest->lock()->bytes, first);
}

TEST(PreviewEncoder, OneFrameWaitsAtMostAndDroppingTheEncoderEndsTheChannel) {
  auto latest = std::make_shared<LatestJpeg>();
  latest->poison_for_test();  // images are dropped, frames are still taken
  auto started = PreviewEncoder::start(latest);
  auto& [sender, encoder] = started.value();
  const PreviewFrame frame = gradient_frame(0);
  int accepted = 0;
  {
    // While the picture buffer is held, the encoder waits after its first frame: one frame in its
    // hands and one in the slot at most, every other send is refused at once.
    auto held = latest->lock();
    for (int i = 0; i < 50; ++i) accepted += sender.try_send(frame) ? 1 : 0;
  }
  EXPECT_GE(accepted, 1);
  EXPECT_LE(accepted, 2);
  EXPECT_TRUE(latest->lock()->bytes.empty());
  encoder.reset();
  EXPECT_FALSE(sender.try_send(gradient_frame(0)));
}

// A stream client that has read the head.
struct StreamReader {
  explicit StreamReader(std::uint16_t port, const std::string& extra = {}) : client(port) {
    client.send("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
  }
  // The next part's JPEG bytes; none at once when the server refused the stream.
  std::optional<std::string> next_part(std::chrono::milliseconds timeout = ovrex::test::kHangTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (data.starts_with("HTTP/1.1 503 ")) return std::nullopt;
      std::size_t start = data.find("--frame\r\n");
      std::size_t head_end = start == std::string::npos ? start : data.find("\r\n\r\n", start);
      if (head_end != std::string::npos) {
        std::string head = data.substr(start, head_end - start);
        std::size_t at = head.find("Content-Length: ");
        std::size_t length = std::stoul(head.substr(at + 16));
        EXPECT_NE(head.find("Content-Type: image/jpeg"), std::string::npos);
        if (data.size() >= head_end + 4 + length + 2) {
          std::string jpeg = data.substr(head_end + 4, length);
          EXPECT_EQ(data.substr(head_end + 4 + length, 2), "\r\n");
          data.erase(0, head_end + 4 + length + 2);
          return jpeg;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !client.read_some(data, left)) return std::nullopt;
    }
  }
  test::Client client;
  std::string data;
};

constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "Cache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n";

struct StreamServer {
  explicit StreamServer(WebOptions options = test::loopback_options()) {
    port = test::free_port();
    auto made = WebState::try_new(port, latest, std::move(options));
    EXPECT_TRUE(made.ok());
    state = std::move(made).value();
  }
  ~StreamServer() {
    stop_publishing = true;
    if (publisher.joinable()) publisher.join();
    state.stop();
  }
  // A picture made now, as the encoder stores one: for the clients started so far.
  void publish(std::vector<std::uint8_t> jpeg) {
    *latest->lock() = PreviewJpeg{std::move(jpeg), latest->clients_started.load()};
  }
  void publish(std::uint8_t shift) {
    JpegEncoder encoder;
    PreviewFrame f = gradient_frame(shift);
    publish(encoder.encode_rgba(f.rgba.data(), kPreviewWidth, kPreviewHeight).value());
  }
  // The same picture made again every few milliseconds, as while a program is on, for clients
  // that come and go.
  void keep_publishing(std::vector<std::uint8_t> jpeg) {
    publisher = std::thread([this, jpeg = std::move(jpeg)] {
      while (!stop_publishing) {
        publish(jpeg);
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  void keep_publishing(std::uint8_t shift) {
    JpegEncoder encoder;
    PreviewFrame f = gradient_frame(shift);
    keep_publishing(encoder.encode_rgba(f.rgba.data(), kPreviewWidth, kPreviewHeight).value());
  }
  SharedLatestJpeg latest = std::make_shared<LatestJpeg>();
  std::uint16_t port = 0;
  WebState state{test::loopback_options()};
  std::atomic<bool> stop_publishing{false};  // set by the test's thread, read by the publisher
  std::thread publisher;                     // owned here, joined by the destructor
};

TEST(Stream, BeforeAnyPictureOnlyTheHeadIsSentAndTheConnectionStaysOpen) {
  StreamServer server;
  StreamReader reader(server.port);
  ASSERT_TRUE(reader.client.read_until_size(reader.data, kHead.size(), ovrex::test::kHangTimeout));
  EXPECT_EQ(reader.data, kHead);
  EXPECT_TRUE(reader.client.read_some(reader.data, 150ms));  // nothing more, still open
  EXPECT_EQ(reader.data, kHead);
  server.publish(0);
  auto part = reader.next_part();
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(*part, as_text(server.latest->lock()->bytes));
}

TEST(Stream, PartsCarryTheJpegWithItsLengthAtTheChosenPace) {
  WebOptions options = test::loopback_options();
  options.stream_interval = 50ms;
  StreamServer server(options);
  server.keep_publishing(3);
  // Timed from before the request: the server cannot have sent the first part earlier, so seven
  // parts take at least six intervals however late this reader reads them.
  auto started = std::chrono::steady_clock::now();
  StreamReader reader(server.port);
  ASSERT_TRUE(reader.next_part().has_value());
  for (int i = 0; i < 6; ++i) {
    auto part = reader.next_part();
    ASSERT_TRUE(part.has_value());
    auto header = jpeg_header(*part);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 960);
    EXPECT_EQ(header->subsampling, TJSAMP_444);
    EXPECT_EQ(part->substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(part->substr(part->size() - 2), "\xFF\xD9");
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 6 * 50ms);  // paced, not flooded
}

TEST(Stream, TwoClientsReceiveTheSameImage) {
  StreamServer server;
  StreamReader a(server.port);
  StreamReader b(server.port);
  ASSERT_TRUE(ovrex::test::eventually([&] { return server.latest->watchers.load() == 2; }));
  server.publish(5);
  auto pa = a.next_part();
  auto pb = b.next_part();
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(*pa, *pb);
}

TEST(Stream, ANewClientIsFirstSentAPictureMadeAfterItConnected) {
  StreamServer server;
  auto started = PreviewEncoder::start(server.latest);
  ASSERT_TRUE(started.ok());
  auto& [sender, encoder] = started.value();
  const auto encoded_picture = [&](std::uint64_t count) {
    EXPECT_TRUE(ovrex::test::eventually([&] { return encoder->encoded() == count; }));
    return as_text(server.latest->lock()->bytes);
  };
  // An earlier watch: its client is shown its picture, then goes; the picture stays kept.
  std::string earlier;
  {
    StreamReader first(server.port);
    ASSERT_TRUE(first.client.read_until_size(first.data, kHead.size(), ovrex::test::kHangTimeout));
    ASSERT_TRUE(sender.try_send(gradient_frame(1)));
    earlier = encoded_picture(1);
    EXPECT_EQ(first.next_part(), earlier);
  }
  ASSERT_TRUE(ovrex::test::eventually([&] { return server.latest->watchers.load() == 0; }));
  // A frame offered before the next client came and stored only after it connected.
  std::optional<StreamReader> next;
  {
    auto held = server.latest->lock();  // the encoder waits with the frame in its hands
    ASSERT_TRUE(sender.try_send(gradient_frame(2)));
    next.emplace(server.port);
    ASSERT_TRUE(next->client.read_until_size(next->data, kHead.size(), ovrex::test::kHangTimeout));
  }
  const std::string in_flight = encoded_picture(2);
  ASSERT_NE(in_flight, earlier);
  // Neither is shown to it: its first part is the first picture offered after it connected.
  ASSERT_TRUE(sender.try_send(gradient_frame(3)));
  const std::string made_for_it = encoded_picture(3);
  ASSERT_NE(made_for_it, in_flight);
  EXPECT_EQ(next->next_part(), made_for_it);
}

TEST(Stream, EachClientCountsAsAWatcherOfThePreviewWhileItIsServed) {
  StreamServer server;
  EXPECT_EQ(server.latest->watchers.load(), 0u);
  {
    StreamReader a(server.port);
    StreamReader b(server.port);
    ASSERT_TRUE(ovrex::test::eventually([&] { return server.latest->watchers.load() == 2; }));
  }
  EXPECT_TRUE(ovrex::test::eventually([&] { return server.latest->watchers.load() == 0; }))
      << "clients gone: nobody watches";
  {
    StreamReader c(server.port);
    ASSERT_TRUE(ovrex::test::eventually([&] { return server.latest->watchers.load() == 1; }));
    server.state.stop();
  }
  EXPECT_EQ(server.latest->watchers.load(), 0u) << "the server stopped: its stream threads ended";
}

TEST(Stream, CrossPortOriginIsEchoedOnTheHead) {
  StreamServer server;
  StreamReader reader(server.port, "Origin: http://127.0.0.1:1928\r\n");
  ASSERT_TRUE(ovrex::test::eventually([&] {
    return reader.client.read_some(reader.data, 10ms) && reader.data.find("\r\n\r\n") != std::string::npos;
  })) << "the whole head";
  EXPECT_NE(reader.data.find("\r\nAccess-Control-Allow-Origin: http://127.0.0.1:1928\r\n"), std::string::npos);
  EXPECT_NE(reader.data.find("\r\nVary: Origin\r\n"), std::string::npos);
}

TEST(Stream, SixteenClientsAtMostAndAClosedClientFreesItsPlace) {
  StreamServer server;
  server.keep_publishing(1);
  std::vector<std::unique_ptr<StreamReader>> readers;
  for (int i = 0; i < 16; ++i) {
    readers.push_back(std::make_unique<StreamReader>(server.port));
    ASSERT_TRUE(readers.back()->next_part().has_value()) << i;
  }
  auto refused = test::http(server.port, "GET", "/api/stream");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, R"({"ok":false,"error":"Too many stream clients"})");

  readers.front()->client.close();  // its thread ends at its next write
  bool admitted = ovrex::test::eventually([&] {
    StreamReader late(server.port);
    return late.next_part().has_value();
  });
  EXPECT_TRUE(admitted);
  for (std::size_t i = 1; i < readers.size(); ++i) EXPECT_TRUE(readers[i]->next_part().has_value());
}

TEST(Stream, StoppingTheServerEndsEveryStream) {
  StreamServer server;
  StreamReader with_picture(server.port);
  ASSERT_TRUE(with_picture.client.read_until_size(with_picture.data, kHead.size(), ovrex::test::kHangTimeout));
  server.publish(2);
  ASSERT_TRUE(with_picture.next_part().has_value());
  server.state.stop();
  EXPECT_TRUE(with_picture.client.closed_within(ovrex::test::kHangTimeout));
}

TEST(Stream, StoppingEndsAStreamThatHasNoPictureYet) {
  StreamServer server;
  StreamReader waiting(server.port);
  ASSERT_TRUE(waiting.client.read_until_size(waiting.data, kHead.size(), ovrex::test::kHangTimeout));
  server.state.stop();
  EXPECT_TRUE(waiting.client.closed_within(ovrex::test::kHangTimeout));
}

TEST(Stream, SlowReaderIsDroppedWhenAWriteStaysBlocked) {
  WebOptions options = test::loopback_options();
  options.limits.write_timeout = 100ms;
  options.stream_interval = 1ms;
  options.max_stream_clients = 1;
  StreamServer server(options);
  // A large picture fills the socket buffers quickly.
  std::vector<std::uint8_t> big(4 * 1024 * 1024, 0x55);
  big[0] = 0xFF, big[1] = 0xD8;
  server.keep_publishing(big);
  StreamReader never_reads(server.port);
  // It reads its head (it is the one stream client), then nothing more.
  ASSERT_TRUE(never_reads.client.read_until_size(never_reads.data, kHead.size(), ovrex::test::kHangTimeout));
  ASSERT_EQ(never_reads.data.substr(0, kHead.size()), kHead);
  // Its place comes free only when the server gives up on it: until then another client is
  // refused. Nothing is read from it meanwhile, so its writes stay blocked.
  EXPECT_TRUE(ovrex::test::eventually([&] {
    StreamReader late(server.port);
    return late.next_part().has_value();
  })) << "the place of the reader that never reads came free";
  EXPECT_TRUE(never_reads.client.closed_within(ovrex::test::kHangTimeout)) << "closed by the server";
}

}  // namespace
}  // namespace ovrex::web
