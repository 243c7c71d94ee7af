#include "core/viewer.h"

namespace ovrex::core {
namespace {

// Picture generations are unique within the process (records are made and dropped on the main
// thread, the counter is atomic all the same).
std::uint64_t next_picture_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

MultiviewerViewer MultiviewerViewer::create(Clock::time_point now) {
  MultiviewerViewer v;
  v.frame_times.reserve(kFrameTimesCapacity);
  v.meters = audio::make_visualizer_state(kViewerMeterChannels, now);
  v.tap_buffer_a = std::make_shared<audio::TapQueue>(kViewerTapBufferSamples);
  v.tap_buffer_b = std::make_shared<audio::TapQueue>(kViewerTapBufferSamples);
  v.audio_channels = std::make_shared<std::atomic<std::size_t>>(0);
  v.audio_sample_rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  v.fps_sample_at = now;
  v.picture_generation = next_picture_generation();
  return v;
}

bool MultiviewerViewer::pick_up_frame(Clock::time_point now, bool keep_picture) {
  bool changed = false;
  if (!keep_picture) {
    display_frame.reset();
  } else if (frame_slot) {
    if (auto frame = frame_slot->try_load(); frame && *frame && *frame != display_frame) {
      display_frame = *frame;
      picture_predates_loss = false;
      changed = true;
    }
  }
  // Once the receiver counts its frames, its count tells a new one: a picture let go while nobody
  // needed it is not new when it is taken up again, and a frame whose picture the busy slot kept
  // back this time is still counted once.
  bool arrived = changed;
  if (const std::uint64_t count = frame_slot && frame_counter ? frame_counter->load() : 0; count != 0) {
    arrived = count != frames_seen;
    frames_seen = count;
  }
  if (arrived) {
    ++frames_taken;
    last_frame_at = now;
  }
  // The receiver counts a loss once the lost connection's information has left its slot, so the
  // information read below is of the connection after it.
  if (shared_source && connection_loss.lost_since_last_look(*shared_source)) {
    forget_measurements(now);
    picture_predates_loss = display_frame != nullptr;
    // The audio stopped with the connection; the levels the meters hold are of the past.
    if (meters) meters->lock()->reset(now);
  }
  if (meta_slot) {
    if (auto meta = meta_slot->try_load(); meta && *meta) frame_info = **meta;
  }
  estimate_frame_rate(now);
  return changed;
}

void MultiviewerViewer::forget_measurements(Clock::time_point now) {
  frame_info.reset();
  estimated_fps = 0.0f;
  fps_carried = false;
  frame_counter_base = frame_counter ? frame_counter->load() : 0;
  fps_sample_at = now;
}

void MultiviewerViewer::retire_picture() { picture_generation = next_picture_generation(); }

void MultiviewerViewer::estimate_frame_rate(Clock::time_point now) {
  if (!frame_counter || now < fps_sample_at) return;
  const Clock::time_point::duration span = now - fps_sample_at;
  if (span < kFpsWindow) return;
  const std::uint64_t count = frame_counter->load();
  if (fps_carried && count == frame_counter_base) {
    // Nothing counted yet on this receiver: the carried rate stands.
    fps_sample_at = now;
    return;
  }
  const double seconds = std::chrono::duration<double>(span).count();
  const auto rate = static_cast<float>(static_cast<double>(count - frame_counter_base) / seconds);
  estimated_fps = estimated_fps == 0.0f || fps_carried ? rate : 0.3f * rate + 0.7f * estimated_fps;
  fps_carried = false;
  frame_counter_base = count;
  fps_sample_at = now;
}

void MultiviewerViewer::cleanup_with_mode(Clock::time_point now) {
  stop_flag.reset();
  frame_slot.reset();
  meta_slot.reset();
  performance.reset();
  frame_counter.reset();
  frame_counter_base = 0;
  frames_seen = 0;
  connection_loss = {};
  display_frame.reset();
  picture_predates_loss = false;
  shared_source.reset();
  media_key.reset();
  tap_a.reset();
  tap_b.reset();
  last_frame_at.reset();
  // Nothing of the source stays to be reported: no tally, no picture facts, no rate.
  tally.reset();
  frame_info.reset();
  frame_times.clear();
  frames_taken = 0;
  estimated_fps = 0.0f;
  fps_carried = false;
  if (tap_buffer_a) tap_buffer_a->drain();
  if (tap_buffer_b) tap_buffer_b->drain();
  if (meters) meters->lock()->reset(now);
}

namespace viewer {

ColorImage color_image_from_video_rgba(std::array<std::size_t, 2> size, const std::vector<std::uint16_t>& samples) {
  ColorImage image;
  image.size = size;
  image.rgba.resize(samples.size() / 4 * 4);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(samples[i] >> 2);
  return image;
}

}  // namespace viewer
}  // namespace ovrex::core
