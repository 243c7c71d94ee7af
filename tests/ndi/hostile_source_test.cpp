// The media engine fed by a source that sends hostile bytes: its receiver drops the bad frame or
// the bad connection, the engine stays up and goes on showing the good frames.

#include <cstring>
#include <limits>

#include "ndi/media_engine.h"
#include "ndi/receive_budget.h"
#include "receive_fixture.h"
#include "support/hostile_source.h"

namespace ovrex::ndi::test {
namespace {

using ovrex::test::Bytes;
using ovrex::test::good_video_message;
using ovrex::test::HostileSource;
using ovrex::test::metadata_message;
using ovrex::test::operator+;
using ovrex::test::video_record;
using ovrex::test::wire_message;
namespace wire = ndi_loopback::wire;

constexpr uint32_t kBGRA = NDIlib_FOURCC('B', 'G', 'R', 'A');

Bytes video(wire::VideoRecord record, size_t data_bytes) {
  record.data_size = data_bytes;
  return wire_message(wire::MessageType::Video, record, Bytes(data_bytes, 0x55));
}

class HostileSourceEngineTest : public ReceiveTest {
 protected:
  // Declared after the fixture's members so it goes first.
  std::optional<MediaEngine> engine{std::in_place};

  std::shared_ptr<SharedMediaSource> attach(const HostileSource& source) {
    return watch(engine->attach("url::" + source.url(), NdiSource{source.name(), source.url()},
                                attach_flags(false, 2, 0)));
  }
  // True once the engine shows a picture of this size. Only the frame count is watched until a
  // picture was taken: a read of the picture's slot at the moment of its store would make the
  // capture thread skip it.
  bool shows(const SharedMediaSource& session, int xres, int yres) {
    if (!eventually([&] { return session.frame_count.load() > 0; })) return false;
    auto meta = session.frame_meta.load();
    return meta && meta->xres == xres && meta->yres == yres;
  }
};

TEST_F(HostileSourceEngineTest, BadFramesAreDroppedAndTheGoodFrameAfterThemIsShown) {
  Bytes bad = video(video_record(0x40000001, 1, kBGRA, 4), 4) +                        // 4 GiB wide
              video(video_record(8, 8, 0, 32), 256) +                                  // no FourCC
              video(video_record(8, 8, NDIlib_FOURCC('N', 'V', '1', '2'), 8), 96) +     // unknown FourCC
              video(video_record(8, 16384, kBGRA, std::numeric_limits<int32_t>::max()), 64) +
              metadata_message(std::string("<a/>\0<b/>", 9), 0);
  HostileSource source("HOSTILE (frames)", {{bad + good_video_message(12, 6, 0x80, 4)}});
  auto session = attach(source);
  ASSERT_TRUE(session);
  EXPECT_TRUE(shows(*session, 12, 6));
  // (The engine connects its new receiver once more after creating it, so the number of
  // connections here depends on timing; the runtime's own tests count them.)
}

TEST_F(HostileSourceEngineTest, ABrokenConnectionIsDroppedAndTheReceiverReconnects) {
  auto wrapping = video_record(8, 8, kBGRA, 32);
  wrapping.data_size = uint64_t{1} << 63;
  wrapping.metadata_size = (uint64_t{1} << 63) + 16;
  Bytes half = good_video_message(8, 2, 1, 0);
  half.resize(half.size() / 2);
  auto limits = ndi_loopback::test::limits();
  limits.stall_timeout_ms = 100;
  ndi_loopback::test::set_limits(limits);
  HostileSource source("HOSTILE (broken)", {{wire_message(wire::MessageType::Video, wrapping, Bytes(16, 0))},
                                            {half},
                                            {good_video_message(10, 4, 0x80, 0)}});
  auto session = attach(source);
  ASSERT_TRUE(session);
  EXPECT_TRUE(shows(*session, 10, 4));
  EXPECT_GE(source.connections(), 3);
}

// Appends a well-formed BGRA picture of this size (every byte 0x55) to `out`, without copies of
// its data on the way: the large ones are hundreds of megabytes.
void append_picture(Bytes& out, int xres, int yres) {
  wire::VideoRecord record = video_record(xres, yres, kBGRA, xres * 4);
  record.data_size = uint64_t(xres) * uint64_t(yres) * 4;
  const wire::MessageHeader header{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Video),
                                   sizeof record + record.data_size};
  const size_t start = out.size();
  out.resize(start + sizeof header + sizeof record + record.data_size, 0x55);
  std::memcpy(out.data() + start, &header, sizeof header);
  std::memcpy(out.data() + start + sizeof header, &record, sizeof record);
}

TEST_F(HostileSourceEngineTest, PicturesLargerThanAReceiverTakesAreDroppedWithinTheBudgetAndTheReceiverGoesOn) {
  Bytes frames;
  append_picture(frames, 8192, 8192);  // 256 MiB: over the pixels a receiver takes
  append_picture(frames, 8193, 1);     // over the side
  append_picture(frames, 4096, 4096);  // the largest taken
  append_picture(frames, 8192, 2);     // the widest taken
  append_picture(frames, 12, 6);
  HostileSource source("HOSTILE (large)", {{std::move(frames)}});
  auto session = attach(source);
  ASSERT_TRUE(session);
  const auto shows_last = [&] {
    auto meta = session->frame_meta.load();
    return meta && meta->xres == 12 && meta->yres == 6;
  };
  // Only the counters are watched until then: a read of a slot at the moment of its store would
  // make the capture thread skip that store.
  ASSERT_TRUE(eventually([&] { return session->frame_count.load() >= 3 && session->refused_video_frames.load() >= 2; },
                         std::chrono::milliseconds(60000)));
  ASSERT_TRUE(eventually(shows_last));
  EXPECT_EQ(session->over_budget_video_frames.load(), 0u);
  const PictureBudget& budget = *session->picture_budget;
  EXPECT_LE(budget.peak(), budget.limit()) << "converted pictures within the receiver's budget";
  EXPECT_GE(budget.peak(), 3 * converted_picture_bytes(4096, 4096)) << "the 4096x4096 picture was converted";
  EXPECT_LE(ndi_loopback::test::receiver_kept_bytes_peak(), ndi_loopback::test::limits().max_queued_bytes)
      << "received frames within the runtime's budget";
}

}  // namespace
}  // namespace ovrex::ndi::test
