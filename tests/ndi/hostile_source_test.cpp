// The media engine fed by a source that sends hostile bytes: its receiver drops the bad frame or
// the bad connection, the engine stays up and goes on showing the good frames.

#include <limits>

#include "ndi/media_engine.h"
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

}  // namespace
}  // namespace ovrex::ndi::test
