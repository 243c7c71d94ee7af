// Video through the loopback transport: exact bytes in every format and stride, conversion to the
// colour format a receiver asks for, the proxy picture, the frame record, asynchronous sends.

#include <cmath>
#include <cstring>
#include <random>

#include "loopback_fixture.h"
#include "ndi_pixel_convert.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;

// The same seed always gives the same bytes, so a failing frame can be rebuilt. Each byte is the
// low byte of one generator output.
std::vector<uint8_t> random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Fields not set here stay zero, such as metadata and picture aspect ratio. The frame runs at
// 30000/1001, progressive, with a synthesised timecode.
NDIlib_video_frame_v2_t frame_of(int xres, int yres, NDIlib_FourCC_video_type_e fourcc, int stride, uint8_t* data) {
  NDIlib_video_frame_v2_t frame{};
  frame.xres = xres;
  frame.yres = yres;
  frame.fourcc = fourcc;
  frame.frame_rate_N = 30000;
  frame.frame_rate_D = 1001;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.timecode = NDIlib_send_timecode_synthesize;
  frame.data = data;
  frame.line_stride_in_bytes = stride;
  return frame;
}

// The four bytes of the code in memory order, used only to label traces.
std::string fourcc_name(uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

class Video : public LoopbackTest {
 protected:
  // A sender and a receiver of it in the given colour format, connected.
  void connect(NDIlib_recv_color_format_e format,
               NDIlib_recv_bandwidth_e bandwidth = NDIlib_recv_bandwidth_highest) {
    // The previous receiver goes first, or it would follow the name to the new sender.
    receiver.reset();
    sender.reset();
    sender = make_sender("Video");
    ASSERT_TRUE(sender);
    receiver = make_receiver(*NDIlib_send_get_source_name(sender.get()), format, bandwidth);
    ASSERT_TRUE(receiver);
    // Waits until the sender sees the receiver, so frames sent afterwards have a receiver to
    // reach.
    ASSERT_TRUE(connected(sender.get()));
  }

  // Sends one frame and returns the received copy (the caller frees it).
  NDIlib_video_frame_v2_t round_trip(const NDIlib_video_frame_v2_t& frame) {
    NDIlib_send_send_video_v2(sender.get(), &frame);
    NDIlib_video_frame_v2_t got{};
    // A failed capture is reported by the EXPECT but still returns a zeroed frame. This is why
    // callers assert on its data before reading it.
    EXPECT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr), NDIlib_frame_type_video);
    return got;
  }

  SenderPtr sender;
  ReceiverPtr receiver;
};

// The fastest colour format delivers frames as sent. Every format is tried with tight rows and
// with 64 padding bytes per row, each with fresh bytes from its own seed.
TEST_F(Video, ReceiverInTheSendersFormatGetsTheExactBytesAndStride) {
  connect(NDIlib_recv_color_format_fastest);
  const NDIlib_FourCC_video_type_e formats[] = {
      NDIlib_FourCC_video_type_UYVY, NDIlib_FourCC_video_type_UYVA, NDIlib_FourCC_video_type_BGRA,
      NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_RGBX,
      NDIlib_FourCC_video_type_P216, NDIlib_FourCC_video_type_PA16};
  unsigned seed = 1;
  for (auto fourcc : formats) {
    for (int padding : {0, 64}) {
      const int xres = 96, yres = 54;
      int stride = ndi_loopback::tight_line_stride(fourcc, xres) + padding;
      // The size covers the whole buffer for this format and stride, so the memcmp below also
      // compares the padding bytes.
      size_t size = ndi_loopback::frame_size_bytes(fourcc, xres, yres, stride);
      auto bytes = random_bytes(size, seed++);
      auto got = round_trip(frame_of(xres, yres, fourcc, stride, bytes.data()));
      SCOPED_TRACE(fourcc_name(fourcc) + " padding " + std::to_string(padding));
      ASSERT_NE(got.data, nullptr);
      EXPECT_EQ(got.fourcc, fourcc);
      EXPECT_EQ(got.xres, xres);
      EXPECT_EQ(got.yres, yres);
      EXPECT_EQ(got.line_stride_in_bytes, stride);
      EXPECT_EQ(std::memcmp(got.data, bytes.data(), size), 0);
      NDIlib_recv_free_video_v2(receiver.get(), &got);
    }
  }
}

// The four RGB orders, each converted to what a receiver of each 4-byte colour format asks for.
TEST_F(Video, RgbFramesArriveInTheRequestedChannelOrder) {
  // swapped means bytes 0 and 2 of every pixel trade places, turning BGR order into RGB or back.
  struct Case {
    NDIlib_recv_color_format_e format;
    NDIlib_FourCC_video_type_e sent;
    NDIlib_FourCC_video_type_e delivered;
    bool swapped;
  };
  const Case cases[] = {
      {NDIlib_recv_color_format_RGBX_RGBA, NDIlib_FourCC_video_type_BGRA, NDIlib_FourCC_video_type_RGBA, true},
      {NDIlib_recv_color_format_RGBX_RGBA, NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_RGBX, true},
      {NDIlib_recv_color_format_RGBX_RGBA, NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_RGBA, false},
      {NDIlib_recv_color_format_BGRX_BGRA, NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_BGRA, true},
      {NDIlib_recv_color_format_BGRX_BGRA, NDIlib_FourCC_video_type_RGBX, NDIlib_FourCC_video_type_BGRX, true},
      {NDIlib_recv_color_format_BGRX_BGRA, NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_BGRX, false},
      {NDIlib_recv_color_format_UYVY_BGRA, NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_BGRA, true},
      {NDIlib_recv_color_format_UYVY_RGBA, NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_RGBX, true},
  };
  // Rows are 200 bytes of pixels plus 24 padding bytes, 224 in all.
  const int xres = 50, yres = 20, stride = xres * 4 + 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(fourcc_name(c.sent) + " -> " + fourcc_name(c.delivered));
    connect(c.format);
    auto bytes = random_bytes(static_cast<size_t>(stride) * yres, 7);
    auto got = round_trip(frame_of(xres, yres, c.sent, stride, bytes.data()));
    ASSERT_NE(got.data, nullptr);
    EXPECT_EQ(got.fourcc, c.delivered);
    // Converted frames come with tight rows; frames already in the wanted order keep their rows.
    EXPECT_EQ(got.line_stride_in_bytes, c.swapped ? xres * 4 : stride);
    int mismatches = 0;
    for (int y = 0; y < yres; ++y) {
      for (int x = 0; x < xres; ++x) {
        const uint8_t* in = &bytes[static_cast<size_t>(y) * stride + x * 4];
        const uint8_t* out = got.data + static_cast<size_t>(y) * got.line_stride_in_bytes + x * 4;
        // Bytes 1 and 3 stay put. For example, when swapped, BGRA sent as B, G, R, A is expected
        // out as R, G, B, A.
        uint8_t expected[4] = {c.swapped ? in[2] : in[0], in[1], c.swapped ? in[0] : in[2], in[3]};
        mismatches += std::memcmp(out, expected, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
    NDIlib_recv_free_video_v2(receiver.get(), &got);
  }
}

// Y, U, V of known colours against the BT.601 limited-range definition.
TEST_F(Video, UyvyFramesArriveAsRgbOfTheSameColours) {
  struct Yuv {
    uint8_t y, u, v;
  };
  const Yuv colours[] = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {82, 90, 240},
                         {145, 54, 34},  {41, 240, 110},  {170, 166, 16},  {106, 202, 222}};
  // Eight colours, each filling one pixel pair, give 16 pixels per row.
  const int pairs = static_cast<int>(std::size(colours));
  const int xres = pairs * 2, yres = 4;
  for (auto format : {NDIlib_recv_color_format_RGBX_RGBA, NDIlib_recv_color_format_BGRX_BGRA}) {
    connect(format);
    std::vector<uint8_t> uyvy(static_cast<size_t>(xres) * 2 * yres);
    for (int y = 0; y < yres; ++y) {
      for (int p = 0; p < pairs; ++p) {
        // A pixel pair shares its U and V. Both Y bytes are the same, so both pixels have the
        // colour of that entry.
        uint8_t* q = &uyvy[static_cast<size_t>(y) * xres * 2 + p * 4];
        q[0] = colours[p].u;
        q[1] = colours[p].y;
        q[2] = colours[p].v;
        q[3] = colours[p].y;
      }
    }
    auto got = round_trip(frame_of(xres, yres, NDIlib_FourCC_video_type_UYVY, xres * 2, uyvy.data()));
    ASSERT_NE(got.data, nullptr);
    bool bgr = format == NDIlib_recv_color_format_BGRX_BGRA;
    EXPECT_EQ(got.fourcc, bgr ? NDIlib_FourCC_video_type_BGRX : NDIlib_FourCC_video_type_RGBX);
    for (int p = 0; p < pairs; ++p) {
      // In limited range Y runs from 16 to 235, so Y=235 gives 1.164383 * 219, about 255. U and V
      // are centred on 128.
      double yy = 1.164383 * (colours[p].y - 16), u = colours[p].u - 128.0, v = colours[p].v - 128.0;
      double rgb[3] = {yy + 1.596027 * v, yy - 0.391762 * u - 0.812968 * v, yy + 2.017232 * u};
      for (int x : {2 * p, 2 * p + 1}) {
        // Pixels are read from the last row, so the conversion must reach the end of the frame.
        const uint8_t* px = got.data + static_cast<size_t>(yres - 1) * got.line_stride_in_bytes + x * 4;
        for (int ch = 0; ch < 3; ++ch) {
          // Values outside 0 to 255 are expected to saturate, and one unit of difference allows
          // for rounding.
          double want = std::clamp(rgb[ch], 0.0, 255.0);
          // In BGR order the channel index is reversed.
          EXPECT_NEAR(px[bgr ? 2 - ch : ch], want, 1.0) << "colour " << p << " channel " << ch;
        }
        // UYVY carries no alpha, so every pixel is fully opaque and the delivered format is the X
        // variant.
        EXPECT_EQ(px[3], 255);
      }
    }
    NDIlib_recv_free_video_v2(receiver.get(), &got);
  }
}

// UYVA is a UYVY plane followed directly by an alpha plane of one byte per pixel with tight rows.
// Here every pixel is white, and alpha counts up by 10 per pixel.
TEST_F(Video, UyvaAlphaPlaneBecomesTheAlphaChannel) {
  connect(NDIlib_recv_color_format_RGBX_RGBA);
  const int xres = 8, yres = 2, stride = xres * 2 + 8;
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * yres + static_cast<size_t>(xres) * yres);
  for (int y = 0; y < yres; ++y) {
    for (int p = 0; p < xres / 2; ++p) {
      uint8_t* q = &frame[static_cast<size_t>(y) * stride + p * 4];
      // U and V of 128 are neutral, and Y of 235 is full white.
      q[0] = 128, q[1] = 235, q[2] = 128, q[3] = 235;
    }
  }
  for (int i = 0; i < xres * yres; ++i) frame[static_cast<size_t>(stride) * yres + i] = static_cast<uint8_t>(i * 10);
  auto got = round_trip(frame_of(xres, yres, NDIlib_FourCC_video_type_UYVA, stride, frame.data()));
  ASSERT_NE(got.data, nullptr);
  EXPECT_EQ(got.fourcc, NDIlib_FourCC_video_type_RGBA);
  for (int i = 0; i < xres * yres; ++i) {
    // Reading pixel i at byte i * 4 relies on the converted frame having tight rows.
    EXPECT_EQ(got.data[i * 4 + 3], i * 10);
    EXPECT_EQ(got.data[i * 4 + 0], 255);
  }
  NDIlib_recv_free_video_v2(receiver.get(), &got);
}

// A UYVY_BGRA receiver keeps UYVY frames as sent but turns UYVA into BGRA, carrying the alpha
// plane over.
TEST_F(Video, UyvyReceiversKeepUyvyAndConvertOnlyAlphaFormats) {
  connect(NDIlib_recv_color_format_UYVY_BGRA);
  const int xres = 16, yres = 4;
  auto uyvy = random_bytes(static_cast<size_t>(xres) * 2 * yres, 3);
  auto got = round_trip(frame_of(xres, yres, NDIlib_FourCC_video_type_UYVY, xres * 2, uyvy.data()));
  EXPECT_EQ(got.fourcc, NDIlib_FourCC_video_type_UYVY);
  EXPECT_EQ(std::memcmp(got.data, uyvy.data(), uyvy.size()), 0);
  NDIlib_recv_free_video_v2(receiver.get(), &got);
  std::vector<uint8_t> uyva(uyvy);
  // Appends the alpha plane after the UYVY bytes, one byte of 200 per pixel.
  uyva.resize(uyvy.size() + static_cast<size_t>(xres) * yres, 200);
  got = round_trip(frame_of(xres, yres, NDIlib_FourCC_video_type_UYVA, xres * 2, uyva.data()));
  EXPECT_EQ(got.fourcc, NDIlib_FourCC_video_type_BGRA);
  EXPECT_EQ(got.data[3], 200);
  NDIlib_recv_free_video_v2(receiver.get(), &got);
}

TEST_F(Video, LowBandwidthReceiverGetsAProxy640PixelsWide) {
  // Two receivers of one sender, one at lowest bandwidth and one at full; the sender waits until
  // it sees both.
  connect(NDIlib_recv_color_format_fastest, NDIlib_recv_bandwidth_lowest);
  auto full = make_receiver(*NDIlib_send_get_source_name(sender.get()), NDIlib_recv_color_format_fastest);
  ASSERT_TRUE(connected(sender.get(), 2));
  const int xres = 1920, yres = 1080;
  std::vector<uint8_t> bgra(static_cast<size_t>(xres) * yres * 4);
  for (int y = 0; y < yres; ++y) {
    for (int x = 0; x < xres; ++x) {
      uint8_t* px = &bgra[(static_cast<size_t>(y) * xres + x) * 4];
      // Each pixel encodes its x in bytes 0 and 1 and its y in bytes 2 and 3, so the source
      // position of a proxy pixel can be read back.
      px[0] = static_cast<uint8_t>(x), px[1] = static_cast<uint8_t>(x >> 8), px[2] = static_cast<uint8_t>(y);
      px[3] = static_cast<uint8_t>(y >> 8);
    }
  }
  auto got = round_trip(frame_of(xres, yres, NDIlib_FourCC_video_type_BGRA, xres * 4, bgra.data()));
  ASSERT_NE(got.data, nullptr);
  // The proxy is a third of the size each way: 1920 / 3 = 640 and 1080 / 3 = 360, with tight rows.
  EXPECT_EQ(got.xres, 640);
  EXPECT_EQ(got.yres, 360);
  EXPECT_EQ(got.line_stride_in_bytes, 640 * 4);
  // Nearest sample: proxy pixel (x, y) is source pixel (3x, 3y).
  for (auto [x, y] : {std::pair{0, 0}, {639, 359}, {100, 200}}) {
    const uint8_t* px = got.data + (static_cast<size_t>(y) * 640 + x) * 4;
    // For the proxy pixel at (639, 359) this reads 1917 and 1077.
    EXPECT_EQ(px[0] | px[1] << 8, 3 * x);
    EXPECT_EQ(px[2] | px[3] << 8, 3 * y);
  }
  NDIlib_recv_free_video_v2(receiver.get(), &got);

  NDIlib_video_frame_v2_t big{};
  // The full-bandwidth receiver still gets the picture 1920 pixels wide.
  ASSERT_EQ(capture(full.get(), NDIlib_frame_type_video, &big, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(big.xres, 1920);
  NDIlib_recv_free_video_v2(full.get(), &big);
}

TEST_F(Video, FrameRecordTravelsWithThePicture) {
  connect(NDIlib_recv_color_format_fastest);
  std::vector<uint8_t> pixels(64 * 4 * 2, 9);
  auto frame = frame_of(64, 2, NDIlib_FourCC_video_type_BGRA, 0, pixels.data());
  frame.frame_rate_N = 60000;
  frame.frame_rate_D = 1001;
  frame.picture_aspect_ratio = 1.5f;
  frame.frame_format_type = NDIlib_frame_format_type_interleaved;
  frame.timecode = 123456789;
  frame.metadata = "<frame_info n=\"1\"/>";
  auto got = round_trip(frame);
  EXPECT_EQ(got.frame_rate_N, 60000);
  EXPECT_EQ(got.frame_rate_D, 1001);
  EXPECT_FLOAT_EQ(got.picture_aspect_ratio, 1.5f);
  EXPECT_EQ(got.frame_format_type, NDIlib_frame_format_type_interleaved);
  EXPECT_EQ(got.timecode, 123456789);
  EXPECT_EQ(got.line_stride_in_bytes, 64 * 4);  // stride 0 on sending means tight rows
  ASSERT_NE(got.metadata, nullptr);
  EXPECT_STREQ(got.metadata, "<frame_info n=\"1\"/>");
  // The current time in 100 ns units, the unit of the timestamp; 600,000,000 of these units are 60
  // seconds.
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count() / 100;
  EXPECT_NEAR(static_cast<double>(got.timestamp), static_cast<double>(now), 600'000'000.0);  // within a minute
  NDIlib_recv_free_video_v2(receiver.get(), &got);

  // A synthesised timecode also arrives close to the current time, in the same units.
  frame.timecode = NDIlib_send_timecode_synthesize;
  got = round_trip(frame);
  EXPECT_NEAR(static_cast<double>(got.timecode), static_cast<double>(now), 600'000'000.0);
  NDIlib_recv_free_video_v2(receiver.get(), &got);
}

TEST_F(Video, AsynchronousSendReadsTheBufferOnlyUntilTheNextSendOrFlush) {
  connect(NDIlib_recv_color_format_fastest);
  const int xres = 320, yres = 180;
  std::vector<uint8_t> first(static_cast<size_t>(xres) * yres * 4, 0x11);
  std::vector<uint8_t> second(first.size(), 0x22);
  auto frame_a = frame_of(xres, yres, NDIlib_FourCC_video_type_BGRA, 0, first.data());
  auto frame_b = frame_of(xres, yres, NDIlib_FourCC_video_type_BGRA, 0, second.data());
  // Each asynchronous send may read its buffer until the next send returns or until a flush with
  // null. Overwriting each buffer with 0xEE after that point would show up as wrong bytes if it
  // were still read.
  NDIlib_send_send_video_async_v2(sender.get(), &frame_a);
  NDIlib_send_send_video_async_v2(sender.get(), &frame_b);
  std::fill(first.begin(), first.end(), 0xEE);  // free again once the next send returned
  NDIlib_send_send_video_async_v2(sender.get(), nullptr);
  std::fill(second.begin(), second.end(), 0xEE);  // free again after the flush

  // Both frames arrive in the order sent, each with its own fill.
  for (uint8_t expected : {0x11, 0x22}) {
    NDIlib_video_frame_v2_t got{};
    ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr), NDIlib_frame_type_video);
    size_t wrong = 0;
    // first.size() is the whole tight BGRA frame, the same size as the second.
    for (size_t i = 0; i < first.size(); ++i) wrong += got.data[i] != expected;
    EXPECT_EQ(wrong, 0u) << "frame of " << int(expected);
    NDIlib_recv_free_video_v2(receiver.get(), &got);
  }
}

TEST_F(Video, FramesThatCannotBeReadAreNotSent) {
  connect(NDIlib_recv_color_format_fastest);
  std::vector<uint8_t> pixels(16 * 16 * 4);
  // Three frames are sent: one with no data, one whose stride of 16 bytes is shorter than the 64 a
  // row of 16 BGRA pixels needs, and one with an unknown code. Each is dropped, so nothing arrives
  // within 100 ms.
  auto no_data = frame_of(16, 16, NDIlib_FourCC_video_type_BGRA, 0, nullptr);
  auto short_stride = frame_of(16, 16, NDIlib_FourCC_video_type_BGRA, 16, pixels.data());
  auto unknown = frame_of(16, 16, static_cast<NDIlib_FourCC_video_type_e>(0x31313131), 64, pixels.data());
  for (const auto& frame : {no_data, short_stride, unknown}) NDIlib_send_send_video_v2(sender.get(), &frame);
  NDIlib_video_frame_v2_t got{};
  EXPECT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &got, nullptr, nullptr, 100ms), NDIlib_frame_type_none);
}

}  // namespace
}  // namespace ndi_runtime_test
