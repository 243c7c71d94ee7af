// Frame pickup and texture upload with a counting texture sink and a stepped clock: the upload
// rate, the first picture at once, a skipped picture uploaded once the interval has passed,
// sharing between viewers of one source, new textures on a size change, no upload of an
// unchanged picture, and the textures of an earlier picture generation retired and freed.
#include <gtest/gtest.h>

#include <set>

#include "window/narrow.h"
#include "window/viewer_frames.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

struct FakeSink : TextureSink {
  std::uint64_t create(std::string_view name, int w, int h, std::span<const std::uint8_t> rgba) override {
    EXPECT_GE(rgba.size(), static_cast<std::size_t>(w) * h * 4);
    names.emplace_back(name);
    live.insert(++next);
    ++created;
    return next;
  }
  void update(std::uint64_t id, int, int, std::span<const std::uint8_t> rgba) override {
    EXPECT_TRUE(live.count(id));
    last_pixel = rgba.empty() ? 0 : rgba[0];
    ++updated;
  }
  void release(std::uint64_t id) override {
    EXPECT_TRUE(live.erase(id)) << id;
    ++released;
  }
  std::uint64_t next = 0;
  std::set<std::uint64_t> live;
  std::vector<std::string> names;
  int created = 0, updated = 0, released = 0;
  std::uint8_t last_pixel = 0;
};

ndi::SharedVideoFrame frame(std::size_t w, std::size_t h, std::uint16_t value = 512) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w;
  f->height = h;
  f->data.assign(w * h * 4, value);
  return f;
}

class ViewerFramesTest : public ::testing::Test {
 protected:
  core::MultiviewerViewer& add_viewer(std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>> slot,
                                      std::optional<std::string> key = "url::cam") {
    viewers.push_back(core::MultiviewerViewer::create(clock.now()));
    viewers.back().frame_slot = std::move(slot);
    viewers.back().media_key = std::move(key);
    viewers.back().frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    return viewers.back();
  }
  void run(std::uint32_t fps = 25) { run_viewer_frames(viewers, state, retired, textures, fps, clock); }
  std::optional<std::uint64_t> texture_of(std::size_t v) const { return viewer_texture(state, v, viewers[v]); }
  // The window's release step.
  void release_step() {
    for (const std::uint64_t id : retired.take_releasable()) textures.release(id);
  }

  ManualClock clock;
  FakeSink* sink = new FakeSink;
  VideoTextures textures{std::unique_ptr<TextureSink>(sink)};
  ViewerFrames state;
  RetiredTextures retired;
  std::vector<core::MultiviewerViewer> viewers;
};

TEST_F(ViewerFramesTest, SixtyFramesASecondAtRate25GiveAboutTwentyUploads) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  add_viewer(slot);
  for (int i = 0; i < 60; ++i) {
    slot->store(frame(64, 36));
    run(25);
    clock.advance(std::chrono::nanoseconds(16'666'667));
  }
  EXPECT_EQ(state.uploads_done, 20u);
  EXPECT_EQ(sink->created, 1);  // one texture, updated in place
  EXPECT_EQ(sink->updated, 19);
  EXPECT_EQ(viewers[0].frames_taken, 60u);
  EXPECT_EQ(sink->names.front(), "ndi_video_v0");
}

TEST_F(ViewerFramesTest, FirstPictureAtOnceAndASkippedPictureOnceTheIntervalPassed) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  add_viewer(slot);
  state.uploads.resize(1);
  state.uploads[0].last_upload = clock.now();  // a recent upload does not hold back the first picture
  slot->store(frame(8, 8, 100));
  run(25);
  EXPECT_EQ(state.uploads_done, 1u);
  clock.advance(10ms);
  slot->store(frame(8, 8, 200));  // inside the interval: waits
  run(25);
  EXPECT_EQ(state.uploads_done, 1u);
  clock.advance(30ms);  // the interval has passed; no newer picture came
  run(25);
  EXPECT_EQ(state.uploads_done, 2u);
  EXPECT_EQ(sink->last_pixel, 200 >> 2);
  for (int i = 0; i < 10; ++i) {  // unchanged: never uploaded again
    clock.advance(100ms);
    run(25);
  }
  EXPECT_EQ(state.uploads_done, 2u);
}

TEST_F(ViewerFramesTest, TwoViewersOfOneSourceShareOneUpload) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  add_viewer(slot);
  add_viewer(slot);
  for (int i = 0; i < 5; ++i) {
    slot->store(frame(16, 9));
    run(1000);
    clock.advance(50ms);
  }
  // The first frame: each viewer has no texture yet and no size, so the second one makes its
  // own; from then on one upload per frame and the second viewer reuses it.
  EXPECT_EQ(state.uploads_done, 2u + 4u);
  EXPECT_EQ(state.cache_reuses, 4u);
  ASSERT_TRUE(texture_of(0) && texture_of(1));
  EXPECT_EQ(*texture_of(0), *texture_of(1));
  EXPECT_EQ(state.texture_cache.size(), 1u);
  EXPECT_EQ(sink->live.size(), 1u);  // the second viewer's first texture went
}

TEST_F(ViewerFramesTest, ASizeChangeMakesANewTexture) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  add_viewer(slot);
  slot->store(frame(16, 9));
  run();
  clock.advance(1s);
  slot->store(frame(32, 18));
  run();
  EXPECT_EQ(sink->created, 2);
  EXPECT_EQ(sink->updated, 0);
  EXPECT_EQ(sink->names[1], "ndi_video_v0");
  EXPECT_EQ(sink->live.size(), 1u);  // the old one is released with its last reference
  EXPECT_EQ(texture_of(0), 2u);
}

TEST_F(ViewerFramesTest, RetiredTextureLivesUntilItsLastReferenceGoes) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  core::MultiviewerViewer& v = add_viewer(slot);
  slot->store(frame(16, 9));
  run();
  // The engine lets go of the viewer's picture (a reconnect): the window retires its texture and
  // frees it on the second release step, once no frame draws it.
  const std::uint64_t old = *texture_of(0);
  v.retire_picture();
  v.display_frame.reset();
  slot->store(nullptr);
  EXPECT_EQ(texture_of(0), std::nullopt) << "not drawn any more";
  EXPECT_EQ(sink->live.count(old), 1u);
  run();  // retired; the cache lets go of the picture no viewer shows
  EXPECT_EQ(retired.ids, (std::vector<std::uint64_t>{old}));
  EXPECT_EQ(sink->live.count(old), 1u);
  release_step();
  EXPECT_EQ(sink->live.count(old), 1u) << "still drawn in the frame under way";
  release_step();
  EXPECT_EQ(sink->live.count(old), 0u);
  EXPECT_TRUE(retired.ids.empty());
}

TEST_F(ViewerFramesTest, TexturesOfViewersGoneAreRetiredAndFreed) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  add_viewer(slot, "url::a");
  add_viewer(slot, "url::b");
  slot->store(frame(16, 9));
  run();
  ASSERT_EQ(sink->live.size(), 2u);
  // A new layout: one new viewer in place of both.
  viewers.clear();
  add_viewer(nullptr);
  retire_replaced_pictures(viewers, state, retired);
  EXPECT_EQ(retired.ids.size(), 2u);
  EXPECT_EQ(texture_of(0), std::nullopt);
  run();
  release_step();
  release_step();
  EXPECT_TRUE(sink->live.empty());
  EXPECT_EQ(textures.live(), 0u);
}

TEST_F(ViewerFramesTest, ViewerWithoutTextureUploadsItsCurrentPicture) {
  auto slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  core::MultiviewerViewer& v = add_viewer(slot);
  slot->store(frame(16, 9));
  run();
  v.retire_picture();  // a new generation; the picture stays
  clock.advance(1ms);
  run();
  EXPECT_EQ(state.uploads_done + state.cache_reuses, 2u);  // from the cache: the same picture
  EXPECT_TRUE(texture_of(0).has_value());
}

TEST(Narrowing, DropsTheTwoLowBitsInOrderWhateverTheLength) {
  for (const std::size_t n : {0u, 15u, 16u, 33u, 100u, 1027u}) {
    std::vector<std::uint16_t> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint16_t>((i * 37) % 1024);
    std::vector<std::uint8_t> out(n + 1, 0xAB);
    narrow_10_to_8(in.data(), out.data(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<std::uint8_t>(in[i] >> 2)) << n << " " << i;
    EXPECT_EQ(out[n], 0xAB) << "nothing written past the end";
  }
}

TEST(Narrowing, StreamingGivesTheSameBytesWhateverTheLengthAndAlignment) {
  std::vector<std::uint16_t> in(300);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>((i * 41 + 3) % 1024);
  std::vector<std::uint8_t> buffer(400);
  for (std::size_t offset : {0u, 1u, 17u, 31u}) {
    for (std::size_t n : {0u, 5u, 31u, 32u, 33u, 64u, 299u}) {
      std::fill(buffer.begin(), buffer.end(), 0xAB);
      narrow_10_to_8_streaming(in.data(), buffer.data() + offset, n);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(buffer[offset + i], in[i] >> 2) << offset << " " << n << " " << i;
      EXPECT_EQ(buffer[offset + n], 0xAB) << "nothing written past the end";
      if (offset > 0) {
        EXPECT_EQ(buffer[offset - 1], 0xAB) << "nothing written before the start";
      }
    }
  }
}

TEST(Narrowing, PickedPixelsAreTheNamedSourcePixelsShiftedForEveryLength) {
  // A row of 50 pixels; columns repeat, skip and run backwards.
  std::vector<std::uint16_t> row(50 * 4);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint16_t>((i * 37 + 5) % 1024);
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 31u, 45u}) {
    std::vector<std::uint32_t> columns(n);
    for (std::size_t i = 0; i < n; ++i) columns[i] = static_cast<std::uint32_t>((i * 13 + i / 3) % 50);
    std::vector<std::uint8_t> out(4 * n + 1, 0xAB);
    narrow_10_to_8_pick(row.data(), columns.data(), out.data(), n);
    for (std::size_t i = 0; i < 4 * n; ++i) {
      ASSERT_EQ(out[i], static_cast<std::uint8_t>(row[columns[i / 4] * 4 + i % 4] >> 2)) << n << " " << i;
    }
    EXPECT_EQ(out[4 * n], 0xAB) << "nothing written past the end";
  }
}

}  // namespace
}  // namespace ovrex::window
