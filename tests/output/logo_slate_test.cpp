/*
 * Exercises the widget renderer's logo and offline-slate pictures and the image decoder. LogoTest
 * points HOME at a temporary folder through fake host seams, so relative logo paths resolve under
 * home/.config/ovrex/logos there. The tests cover fitting a picture into the requested size on
 * opaque black and caching by path and modification time. They also cover the all-zero picture
 * given for missing, non-image, device, FIFO or oversized files, the slate's per-size frame cache,
 * and its fallback to the built-in 1920x1080 slate.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <fstream>

#include "common/host.h"
#include "output/image_file.h"
#include "output/widget_renderer.h"
#include "render_test_util.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::output {
namespace {

using config::ViewerBox;
using config::ViewerType;
using testing::Pixel;
using testing::pixel;
using testing::solid_image;
using testing::write_png;

// Ten-bit samples with full alpha 1023; in these tests an 8-bit 255 comes out as 1020 and 9 as 36,
// four times the byte.
constexpr Pixel kOpaqueBlack{0, 0, 0, 1023};

// A profile whose home directory (and so the logos directory) lies in a temporary folder.
class LogoTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Built in SetUp from the fake host and kept for the fixture's life, so every render sees the
  // temporary HOME.
  std::optional<ScopedHostSeams> seams;
  WidgetRenderer renderer;

  void SetUp() override {
    test::FakeHost fake;
    fake.env["HOME"] = (tmp / "home").string();
    fake.executable = tmp / "app/quarn-ovrex";
    seams.emplace(fake.seams());
  }
  std::filesystem::path logos() const { return tmp / "home/.config/ovrex/logos"; }

  ndi::SharedVideoFrame logo(const std::string& path, std::uint32_t w = 8, std::uint32_t h = 4) {
    ViewerBox box;
    box.viewer_type = ViewerType::Logo;
    box.logo_path = path;
    return renderer.render_widget(box, w, h, std::nullopt);
  }
  static bool transparent(const ndi::SharedVideoFrame& f) {
    // A null frame does not count; every sample, alpha included, must be zero.
    return f && std::all_of(f->data.begin(), f->data.end(), [](std::uint16_t v) { return v == 0; });
  }
};

TEST_F(LogoTest, ARelativePathResolvesInTheLogosDirectoryAndIsFittedOnBlack) {
  std::filesystem::create_directories(logos());
  write_png(logos() / "red.png", solid_image(4, 4, {255, 0, 0, 255}));
  const auto frame = logo("red.png", 8, 4);
  ASSERT_NE(frame, nullptr);
  // Scale 1: a 4x4 logo centred in 8x4, black on both sides.
  for (std::size_t y = 0; y < 4; ++y) {
    // 4x4 into 8x4 is scale 1, leaving (8 - 4) / 2 = 2 black columns on each side: the logo spans
    // columns 2 to 5.
    EXPECT_EQ(pixel(*frame, 1, y), kOpaqueBlack);
    EXPECT_EQ(pixel(*frame, 2, y), (Pixel{1020, 0, 0, 1023}));
    EXPECT_EQ(pixel(*frame, 5, y), (Pixel{1020, 0, 0, 1023}));
    EXPECT_EQ(pixel(*frame, 6, y), kOpaqueBlack);
  }
  // Another size, then the first again: each picture is fitted to the size asked for.
  const auto small = logo("red.png", 2, 2);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(pixel(*small, 1, 1), (Pixel{1020, 0, 0, 1023}));
  // Rendering 8x4 again after 2x2 gives the first fit's samples, so the other size did not replace
  // it.
  EXPECT_EQ(logo("red.png", 8, 4)->data, frame->data);
}

TEST_F(LogoTest, AnAbsolutePathIsUsedUnchanged) {
  std::filesystem::create_directories(tmp / "elsewhere");
  write_png(tmp / "elsewhere/blue.png", solid_image(4, 1, {0, 0, 255, 255}));
  const auto frame = logo((tmp / "elsewhere/blue.png").string(), 8, 4);
  ASSERT_NE(frame, nullptr);
  // Scale 2: 8x2 at y 1, black rows above and below.
  EXPECT_EQ(pixel(*frame, 0, 0), kOpaqueBlack);
  // 4x1 into 8x4 scales by 2 to 8x2, centred at (4 - 2) / 2 = 1.
  EXPECT_EQ(pixel(*frame, 0, 1), (Pixel{0, 0, 1020, 1023}));
  EXPECT_EQ(pixel(*frame, 7, 2), (Pixel{0, 0, 1020, 1023}));
  EXPECT_EQ(pixel(*frame, 7, 3), kOpaqueBlack);
  EXPECT_TRUE(transparent(logo("blue.png"))) << "the bare name is looked for in the logos directory";
}

TEST_F(LogoTest, ALogoIsReloadedWhenItsModificationTimeChanges) {
  std::filesystem::create_directories(logos());
  const auto file = logos() / "logo.png";
  write_png(file, solid_image(4, 2, {255, 0, 0, 255}));
  const auto time = std::filesystem::last_write_time(file);
  EXPECT_EQ(pixel(*logo("logo.png"), 3, 1), (Pixel{1020, 0, 0, 1023}));

  write_png(file, solid_image(4, 2, {0, 255, 0, 255}));
  // Putting the old time back after rewriting leaves the cache key as it was, so the red picture
  // is still served.
  std::filesystem::last_write_time(file, time);
  EXPECT_EQ(pixel(*logo("logo.png"), 3, 1), (Pixel{1020, 0, 0, 1023})) << "same time: the cached picture";

  // A time 5 s later makes the next call decode the file again, now green.
  std::filesystem::last_write_time(file, time + std::chrono::seconds(5));
  EXPECT_EQ(pixel(*logo("logo.png"), 3, 1), (Pixel{0, 1020, 0, 1023}));
}

TEST_F(LogoTest, UnreadableFilesGiveTheTransparentPictureAndAreTriedAgain) {
  std::filesystem::create_directories(logos() / "a-directory.png");
  test::write_text(logos() / "not-a-picture.png", "hello");
  EXPECT_TRUE(transparent(logo("missing.png")));
  EXPECT_TRUE(transparent(logo("a-directory.png")));
  EXPECT_TRUE(transparent(logo("not-a-picture.png")));
  // /dev/zero never ends, so this call returns only because the device is refused rather than
  // read.
  EXPECT_TRUE(transparent(logo("/dev/zero"))) << "a device is not read";

  write_png(logos() / "missing.png", solid_image(1, 1, {9, 9, 9, 255}));
  // The 1x1 picture scales by 4 to cover columns 2 to 5, so (4, 2) is grey: the failed load was
  // not remembered.
  EXPECT_EQ(pixel(*logo("missing.png"), 4, 2), (Pixel{36, 36, 36, 1023})) << "the next call tries again";
}

TEST_F(LogoTest, AFifoAsLogoReturnsAtOnce) {
  std::filesystem::create_directories(logos());
  const auto fifo = logos() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on its own thread, so a blocking open shows as a timeout instead of hanging the suite.
  auto result = std::async(std::launch::async, [this] { return logo("fifo.png"); });
  if (result.wait_for(ovrex::test::kHangTimeout) != std::future_status::ready) {
    std::ofstream unblock(fifo);  // let the stuck reader go before failing
    // The future from std::async waits for its task when destroyed, so without the writer opened
    // above, leaving here would hang.
    FAIL() << "reading a FIFO logo blocked";
  }
  EXPECT_TRUE(transparent(result.get()));
}

// A PNG signature and header chunk claiming the given size, with no pixel data.
std::string png_header(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&s](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  // The header chunk's data length: 4 bytes of width, 4 of height and five one-byte fields.
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // checksum (not checked by the decoder)
  return s;
}

TEST(DecodeImage, PicturesLargerThan8192AreRefusedFromTheirHeader) {
  // 8193 is one past the limit; with no pixel data after the header, the refusal can only come
  // from the sizes the header declares.
  const auto large = decode_image(png_header(8193, 8193));
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().find("larger than 8192x8192"), std::string::npos) << large.error();
  // Either side alone over 8192 is enough to refuse.
  EXPECT_FALSE(decode_image(png_header(8193, 1)));
  EXPECT_FALSE(decode_image(png_header(1, 8193)));
  EXPECT_FALSE(decode_image(png_header(100000, 100000)));
  EXPECT_FALSE(decode_image(""));
  EXPECT_FALSE(decode_image("not an image"));
}

TEST(DecodeImage, ReadsAPngAsRgba) {
  test::TempDir tmp;
  write_png(tmp / "p.png", solid_image(3, 2, {1, 2, 3, 4}));
  const auto image = load_image_file(tmp / "p.png");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value(), solid_image(3, 2, {1, 2, 3, 4}));
}

TEST_F(LogoTest, AHostileHeaderAsLogoGivesTheTransparentPicture) {
  std::filesystem::create_directories(logos());
  test::write_text(logos() / "huge.png", png_header(60000, 60000));
  EXPECT_TRUE(transparent(logo("huge.png")));
}

bool column_black(const ndi::ProcessedVideoFrame& f, std::size_t x) {
  for (std::size_t y = 0; y < f.height; ++y)
    if (pixel(f, x, y) != kOpaqueBlack) return false;
  return true;
}
bool row_black(const ndi::ProcessedVideoFrame& f, std::size_t y) {
  for (std::size_t x = 0; x < f.width; ++x)
    if (pixel(f, x, y) != kOpaqueBlack) return false;
  return true;
}

TEST(OfflineSlate, TheBuiltInSlateIsA1920x1080Picture) {
  const auto image = decode_image(builtin_offline_slate_png());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 1920u);
  EXPECT_EQ(image->height, 1080u);
}

TEST(OfflineSlate, AWideTileIsPillarboxed) {
  WidgetRenderer renderer;
  // 1920x1080 into 478x268: the smaller ratio, 268 / 1080, gives 1920 * 268 / 1080 = 476.4, so the
  // slate is 476x268, placed at (478 - 476) / 2 = 1.
  const auto frame = renderer.render_offline_slate(478, 268, std::nullopt);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->width, 478u);
  ASSERT_EQ(frame->height, 268u);
  // 476x268 at x 1: the first and last columns stay black.
  EXPECT_TRUE(column_black(*frame, 0));
  EXPECT_FALSE(column_black(*frame, 1));
  EXPECT_FALSE(column_black(*frame, 476));
  EXPECT_TRUE(column_black(*frame, 477));
  EXPECT_FALSE(row_black(*frame, 0));
  EXPECT_FALSE(row_black(*frame, 267));
}

TEST(OfflineSlate, ATallTileIsLetterboxed) {
  WidgetRenderer renderer;
  // The ratio 270 / 1920 makes the height 1080 * 270 / 1920 = 151.875, taken as 151, placed at
  // (480 - 151) / 2 = 164 and ending at row 314.
  const auto frame = renderer.render_offline_slate(270, 480, std::nullopt);
  ASSERT_NE(frame, nullptr);
  // 270x151 at y 164.
  EXPECT_TRUE(row_black(*frame, 0));
  EXPECT_TRUE(row_black(*frame, 163));
  EXPECT_FALSE(row_black(*frame, 164));
  EXPECT_FALSE(row_black(*frame, 314));
  EXPECT_TRUE(row_black(*frame, 315));
  EXPECT_TRUE(row_black(*frame, 479));
}

TEST(OfflineSlate, TheSameSizeGivesTheSameFrameUntilThePathChanges) {
  test::TempDir tmp;
  write_png(tmp / "green.png", solid_image(16, 9, {0, 255, 0, 255}));
  const std::optional<std::string> green = (tmp / "green.png").string();
  WidgetRenderer renderer;

  const auto builtin = renderer.render_offline_slate(160, 90, std::nullopt);
  ASSERT_NE(builtin, nullptr);
  // The same size and path return the same frame object, not a new render.
  EXPECT_EQ(renderer.render_offline_slate(160, 90, std::nullopt), builtin);

  const auto from_file = renderer.render_offline_slate(160, 90, green);
  ASSERT_NE(from_file, nullptr);
  EXPECT_NE(from_file, builtin);
  EXPECT_EQ(pixel(*from_file, 80, 45), (Pixel{0, 1020, 0, 1023}));
  EXPECT_EQ(renderer.render_offline_slate(160, 90, green), from_file);

  // The file changes, but the path does not: the loaded picture is kept.
  write_png(tmp / "green.png", solid_image(16, 9, {255, 0, 0, 255}));
  // A new size under the unchanged path is fitted from the picture loaded before, so it stays
  // green though the file is now red.
  EXPECT_EQ(pixel(*renderer.render_offline_slate(32, 18, green), 16, 9), (Pixel{0, 1020, 0, 1023}));

  // Going back to the built-in slate yields a new frame object carrying the built-in's samples.
  const auto back = renderer.render_offline_slate(160, 90, std::nullopt);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, builtin) << "every cached size was dropped";
  EXPECT_EQ(back->data, builtin->data);
  // A zero width gives no frame.
  EXPECT_EQ(renderer.render_offline_slate(0, 90, std::nullopt), nullptr);
}

TEST(OfflineSlate, AnUnreadableSlateFileFallsBackToTheBuiltInSlate) {
  test::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(tmp / "dir");
  WidgetRenderer reference;
  const auto builtin = reference.render_offline_slate(64, 36, std::nullopt);
  ASSERT_NE(builtin, nullptr);
  for (const auto& path : {tmp / "fifo", tmp / "dir", tmp / "missing.png"}) {
    // A fresh renderer per path, so no picture loaded for an earlier path can be reused.
    WidgetRenderer renderer;
    auto result = std::async(std::launch::async, [&] { return renderer.render_offline_slate(64, 36, path.string()); });
    if (result.wait_for(ovrex::test::kHangTimeout) != std::future_status::ready) {
      // Opening the FIFO for writing lets a reader stuck in open return, so the future can be
      // destroyed.
      std::ofstream unblock(tmp / "fifo");
      FAIL() << "reading " << path << " blocked";
    }
    const auto frame = result.get();
    ASSERT_NE(frame, nullptr) << path;
    EXPECT_EQ(frame->data, builtin->data) << path;
  }
}

}  // namespace
}  // namespace ovrex::output
