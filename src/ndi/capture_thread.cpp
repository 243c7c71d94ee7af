#include "ndi/capture_thread.h"

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/thread_priority.h"
#include "common/utf8.h"
#include "ndi/frame_buffer_pool.h"
#include "ndi/frame_convert.h"
#include "ndi/receive_budget.h"

namespace ovrex::ndi {

namespace {

using namespace std::chrono_literals;

constexpr auto kCounterSampleInterval = 5s;
constexpr auto kIdleSleep = 2ms;

// Hands a captured frame back to the runtime when it goes out of scope (or earlier).
template <class Frame, void (*Free)(NDIlib_recv_instance_t, const Frame*)>
class Held {
 public:
  Held(NDIlib_recv_instance_t receiver, Frame& frame) : receiver_(receiver), frame_(&frame) {}
  ~Held() { release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void release() {
    if (frame_ == nullptr) return;
    Free(receiver_, frame_);
    frame_ = nullptr;
  }

 private:
  NDIlib_recv_instance_t receiver_;
  Frame* frame_;
};
using HeldVideo = Held<NDIlib_video_frame_v2_t, NDIlib_recv_free_video_v2>;
using HeldAudio = Held<NDIlib_audio_frame_v2_t, NDIlib_recv_free_audio_v2>;
using HeldMetadata = Held<NDIlib_metadata_frame_t, NDIlib_recv_free_metadata>;

std::uint64_t ns_since(Clock::time_point start, Clock::time_point now) {
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
}

std::string picture_size(const NDIlib_video_frame_v2_t& video) {
  return std::to_string(video.xres) + "x" + std::to_string(video.yres);
}

// A picture's bytes counted against its receiver's budget: handed to the picture, they go back
// when its last reader lets go; else they go back when the reservation ends.
class Reservation {
 public:
  Reservation(std::shared_ptr<PictureBudget> budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
  ~Reservation() {
    if (budget_) budget_->release(bytes_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // `frame`, whose release (after its buffers went back to their pools) also gives back the
  // reserved bytes.
  SharedVideoFrame counted(SharedVideoFrame frame) {
    const ProcessedVideoFrame* picture = frame.get();
    return SharedVideoFrame(picture, [frame = std::move(frame), budget = std::move(budget_),
                                      bytes = bytes_](const ProcessedVideoFrame*) mutable {
      frame.reset();
      budget->release(bytes);
    });
  }

 private:
  std::shared_ptr<PictureBudget> budget_;  // null once handed to a picture
  std::uint64_t bytes_;
};

class CaptureLoop {
 public:
  CaptureLoop(std::shared_ptr<NdiSession> session, std::unique_ptr<AudioHandler> handler, const Clock& clock)
      : session_(std::move(session)),
        handler_(std::move(handler)),
        clock_(clock),
        receiver_(session_->receiver->instance()),
        last_sample_(clock.now()) {}

  void run(std::chrono::milliseconds settle) {
    // Receiving and converting run behind the program output (and the other normal threads).
    (void)lower_current_thread_priority();
    // The receiver connects meanwhile; a stop ends the wait early.
    const auto settled = std::chrono::steady_clock::now() + settle;
    while (!session_->stop.load(std::memory_order_relaxed)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= settled) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kIdleSleep, settled - now));
    }
    while (!session_->stop.load(std::memory_order_relaxed)) {
      bool idle = true;
      try {
        idle = capture_once();
      } catch (const std::exception& e) {
        log_line("[NDI] ", std::string("Capture: frame skipped: ") + e.what());
      }
      if (idle) idle_path();
    }
    finish();
  }

 private:
  // One capture; true when the idle path should follow.
  bool capture_once() {
    if (lost_.pending()) clear_lost_connection();
    const std::uint32_t timeout = capture_timeout_ms(session_->latency_mode.load(std::memory_order_relaxed));
    NDIlib_video_frame_v2_t video{};
    NDIlib_audio_frame_v2_t audio{};
    NDIlib_metadata_frame_t metadata{};
    switch (NDIlib_recv_capture_v2(receiver_, &video, &audio, &metadata, timeout)) {
      case NDIlib_frame_type_video:
        on_video(video);
        return false;
      case NDIlib_frame_type_audio:
        on_audio(audio);
        return false;
      case NDIlib_frame_type_metadata:
        return !on_metadata(metadata);
      case NDIlib_frame_type_status_change:
        session_->ptz_supported.store(NDIlib_recv_ptz_is_supported(receiver_), std::memory_order_relaxed);
        // Without a connection the source's tally and picture facts no longer hold: a source that
        // returns starts from none (or the tally its name suggests) until it announces its tally
        // and sends frames again. The runtime's counters go on counting on the same receiver:
        // the next connection's are counted from where they stand now.
        if (NDIlib_recv_get_no_connections(receiver_) == 0) {
          connection_start_ = runtime_counters();
          lost_ = LostConnection{true, true, true, true};
          clear_lost_connection();
        }
        return false;
      default:
        return true;
    }
  }

  void on_video(NDIlib_video_frame_v2_t& video) {
    HeldVideo held(receiver_, video);
    // Whatever the runtime delivered, only frames in a format converted here with data and a
    // size that fits are converted; any other frame is let go, counted as refused, and the thread
    // goes on with the next.
    if (!video_frame_is_convertible(static_cast<std::uint32_t>(video.fourcc), video.xres, video.yres,
                                    video.line_stride_in_bytes, video.data != nullptr)) {
      session_->refused_video_frames.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Pictures larger than a receiver takes, and pictures that would take its converted pictures
    // over their budget, are let go before any buffer is made for them.
    if (!picture_size_taken(video.xres, video.yres)) {
      session_->refused_video_frames.fetch_add(1, std::memory_order_relaxed);
      report_drop(oversized_report_, video, [] {
        return "a receiver takes at most " + std::to_string(kMaxReceivedSide) + " pixels a side and " +
               std::to_string(kMaxReceivedPixels) + " pixels";
      });
      return;
    }
    VideoFrameMeta meta;
    meta.timecode = video.timecode;
    meta.xres = video.xres;
    meta.yres = video.yres;
    meta.fourcc = normalized_fourcc(static_cast<std::uint32_t>(video.fourcc));
    meta.frame_rate_n = video.frame_rate_N;
    meta.frame_rate_d = video.frame_rate_D;
    meta.frame_format_type = static_cast<std::int32_t>(video.frame_format_type);

    const auto width = static_cast<std::size_t>(video.xres), height = static_cast<std::size_t>(video.yres);
    const std::uint64_t picture_bytes = converted_picture_bytes(width, height);
    PictureBudget& budget = *session_->picture_budget;
    if (!budget.reserve(picture_bytes)) {
      session_->over_budget_video_frames.fetch_add(1, std::memory_order_relaxed);
      report_drop(over_budget_report_, video, [&] {
        return "the receiver's pictures would pass their " + std::to_string(budget.limit() >> 20) + " MiB";
      });
      return;
    }
    // Counted from here until the picture's last reader lets go of it; given back at once when
    // no picture comes of it.
    Reservation reserved{session_->picture_budget, picture_bytes};

    // One pass from the runtime's buffer straight into the published frame's samples; the
    // runtime's frame is handed back as soon as that pass is done.
    const auto t0 = std::chrono::steady_clock::now();
    FrameSamples samples = pool_->take(width * height * 4);
    // Large frames also get their reduced levels, for readers that draw them at half size or less.
    const std::size_t reduced_samples = reduced_level_samples(width, height);
    FrameSamples reduced;
    if (reduced_samples != 0) reduced = reduced_pool_->take(reduced_samples);
    convert_frame_to_rgba16(static_cast<std::uint32_t>(video.fourcc), video.data,
                            static_cast<std::size_t>(video.line_stride_in_bytes), width, height, samples.data(),
                            reduced.empty() ? nullptr : reduced.data());
    held.release();
    const auto t1 = std::chrono::steady_clock::now();
    meta.conversion_ms = t1 < t0 ? 0.0f : std::chrono::duration<float>(t1 - t0).count() * 1000.0f;

    session_->latest_frame.try_store(reserved.counted(
        make_pooled_frame(pool_, std::move(samples), width, height, reduced_pool_, std::move(reduced))));
    // The information of a frame that came after a lost connection replaces whatever waited to
    // be cleared.
    if (session_->frame_meta.try_store(meta)) lost_.meta = false;
    session_->frame_count.fetch_add(1, std::memory_order_relaxed);
    session_->last_frame_ns.store(ns_since(session_->started, clock_.now()), std::memory_order_relaxed);
  }

  void on_audio(NDIlib_audio_frame_v2_t& audio) {
    HeldAudio held(receiver_, audio);
    const std::int64_t channels = audio.no_channels, samples = audio.no_samples;
    if (channels < 0 || samples < 0 || channels * samples > INT32_MAX) return;
    // Channel c starts channel_stride bytes after channel c - 1 (0 means no padding).
    std::int64_t stride_bytes = audio.channel_stride_in_bytes;
    if (stride_bytes == 0) stride_bytes = samples * 4;
    if (channels > 1 && (stride_bytes < samples * 4 || stride_bytes % 4 != 0)) return;
    const auto ch = static_cast<std::size_t>(channels), count = static_cast<std::size_t>(samples);
    const auto stride = static_cast<std::size_t>(stride_bytes / 4);
    if (ch == 0 || count == 0) {
      held.release();
      interleaved_.clear();
      if (handler_) handler_->handle_audio(AudioInfo{audio.no_channels, audio.no_samples, audio.sample_rate}, {});
      return;
    }
    // The frame goes on in blocks, each interleaved on its own: neither the interleaved copy nor
    // what the handler makes of a block (the taps' stereo pairs hold 16 floats for every sample)
    // grows with the length of the frame a source sends.
    const std::size_t per_block = std::max<std::size_t>(1, kAudioBlockFloats / ch);
    for (std::size_t first = 0; first < count; first += per_block) {
      const std::size_t n = std::min(per_block, count - first);
      interleaved_.assign(ch * n, 0.0f);
      if (audio.data != nullptr) {
        for (std::size_t c = 0; c < ch; ++c) {
          const float* plane = audio.data + c * stride + first;
          for (std::size_t s = 0; s < n; ++s) interleaved_[s * ch + c] = plane[s];
        }
      }
      if (first + n >= count) held.release();
      if (handler_) {
        const AudioInfo info{audio.no_channels, static_cast<std::int32_t>(n), audio.sample_rate};
        handler_->handle_audio(info, std::span<const float>(interleaved_.data(), interleaved_.size()));
      }
    }
    // A block of very many channels is not kept for the frames after it.
    if (interleaved_.capacity() > kAudioBlockFloats) interleaved_ = std::vector<float>();
  }

  // True when the frame carried tally information.
  bool on_metadata(NDIlib_metadata_frame_t& metadata) {
    HeldMetadata held(receiver_, metadata);
    if (metadata.data == nullptr) return false;
    std::size_t length = metadata.length > 0 ? ::strnlen(metadata.data, static_cast<std::size_t>(metadata.length))
                                             : std::strlen(metadata.data);
    std::string_view text(metadata.data, length);
    if (!is_valid_utf8(text)) text = {};
    TallyReading reading;
    const bool is_tally = parse_tally(text, reading);
    held.release();
    if (!is_tally) return false;
    if (auto guard = session_->tally.mutex().try_lock(); guard && !guard->poisoned()) {
      TallyState& stored = **guard;
      if (stored != reading.state) {
        log_line(std::string("tally metadata: ") + std::string(tally_name(stored)) + " -> " +
                 std::string(tally_name(reading.state)) + " (pgm=" + (reading.on_program ? "true" : "false") +
                 ", pvw=" + (reading.on_preview ? "true" : "false") + ")");
        stored = reading.state;
      }
      // A tally announced after a lost connection replaces the clearing that waited.
      lost_.tally = false;
    }
    return true;
  }

  // Clears what the lost connection left in the tally, frame-information and counter slots and
  // then counts the loss. A slot found busy keeps its part waiting for the next capture: the
  // clearing is never lost, and the thread never waits for it.
  void clear_lost_connection() {
    if (lost_.tally) {
      if (auto guard = session_->tally.mutex().try_lock(); guard && !guard->poisoned()) {
        const TallyState fallback = session_->tally_fallback.load(std::memory_order_relaxed);
        if (**guard != fallback) {
          log_line("[NDI] ", "Connection to the source lost: tally " + std::string(tally_name(**guard)) + " -> " +
                                 std::string(tally_name(fallback)));
        }
        **guard = fallback;
        lost_.tally = false;
      }
    }
    if (lost_.meta && session_->frame_meta.try_store(std::nullopt)) lost_.meta = false;
    if (lost_.counters && session_->performance.try_store(ReceiverPerformance{})) lost_.counters = false;
    if (lost_.uncounted && !lost_.meta && !lost_.counters) {
      session_->connection_losses.fetch_add(1, std::memory_order_release);
      lost_.uncounted = false;
    }
  }

  ReceiverPerformance runtime_counters() const {
    NDIlib_recv_performance_t total{}, dropped{};
    NDIlib_recv_get_performance(receiver_, &total, &dropped);
    return ReceiverPerformance{total.video_frames,   total.audio_frames,   total.metadata_frames,
                               dropped.video_frames, dropped.audio_frames, dropped.metadata_frames};
  }

  void idle_path() {
    const Clock::time_point now = clock_.now();
    if (now - last_sample_ >= kCounterSampleInterval) {
      // A sample of the current connection also replaces the lost one's counts that waited.
      if (session_->performance.try_store(runtime_counters().since(connection_start_))) lost_.counters = false;
      session_->ptz_supported.store(NDIlib_recv_ptz_is_supported(receiver_), std::memory_order_relaxed);
      last_sample_ = now;
    }
    std::this_thread::sleep_for(kIdleSleep);
  }

  // Counts a dropped picture in `report` and, at most once a report interval, logs why (`why()`
  // gives the reason) with the pictures dropped since the last line.
  template <class Why>
  void report_drop(DropReport& report, const NDIlib_video_frame_v2_t& video, Why why) {
    if (const std::optional<std::uint64_t> dropped = report.note(clock_.now())) {
      log_line("[NDI] ", "Capture: " + picture_size(video) + " picture dropped: " + why() + " (" +
                             std::to_string(*dropped) + " dropped since the last report)");
    }
  }

  void finish() {
    // Holders may keep the receiver alive; it stops receiving now and refuses commands.
    session_->receiver->mark_detached();
    NDIlib_recv_connect(receiver_, nullptr);
    handler_.reset();
    std::shared_ptr<NdiSession> session = std::move(session_);
    session->capture_running.store(false);
  }

  std::shared_ptr<NdiSession> session_;
  std::unique_ptr<AudioHandler> handler_;
  const Clock& clock_;
  NDIlib_recv_instance_t receiver_;
  Clock::time_point last_sample_;
  std::shared_ptr<FrameBufferPool> pool_ = std::make_shared<FrameBufferPool>();
  std::shared_ptr<FrameBufferPool> reduced_pool_ = std::make_shared<FrameBufferPool>();  // the reduced levels'
  std::vector<float> interleaved_;    // the audio block handed on, reused
  DropReport oversized_report_;       // pictures larger than a receiver takes
  DropReport over_budget_report_;     // pictures over the receiver's budget

  // What a lost connection still has to clear or count.
  struct LostConnection {
    bool tally = false;      // the tally slot still holds the lost connection's tally
    bool meta = false;       // the frame-information slot still holds its frames' information
    bool uncounted = false;  // `connection_losses` does not count the loss yet
    bool counters = false;   // the counter slot still holds the lost connection's counts
    bool pending() const { return tally || meta || uncounted || counters; }
  };
  LostConnection lost_;
  // The runtime's counters when the current connection began: none for the receiver's first
  // connection, else as they stood when the one before was lost.
  ReceiverPerformance connection_start_;
};

}  // namespace

bool spawn_capture_thread(OwnedThreads& owner, std::shared_ptr<NdiSession> session,
                          std::unique_ptr<AudioHandler> audio_handler, const Clock& clock,
                          std::chrono::milliseconds settle) {
  session->capture_running.store(true);
  auto loop = std::make_unique<CaptureLoop>(session, std::move(audio_handler), clock);
  // The loop (with the handler and the thread's reference to the session) is destroyed on the
  // capture thread when it ends.
  if (owner.start([loop = std::move(loop), settle]() mutable {
        loop->run(settle);
        loop.reset();
      })) {
    return true;
  }
  session->capture_running.store(false);
  return false;
}

}  // namespace ovrex::ndi
