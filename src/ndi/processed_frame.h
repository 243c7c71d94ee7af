#pragma once
// What a receiver hands upward: finished video frames, the newest frame's information, tally,
// receive counters and audio blocks. None of these types touches the NDI runtime.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrex::ndi {

// Frames at least this wide are received with reduced levels (see ProcessedVideoFrame).
inline constexpr std::size_t kReducedLevelMinWidth = 1280;
// Reduced levels a received frame carries: level 1 at half and level 2 at a quarter of its size.
inline constexpr std::size_t kReducedLevels = 2;

// One reduced level of a frame: `width` x `height` pixels laid out as the frame's.
struct FrameLevel {
  const std::uint16_t* samples = nullptr;  // null: the frame has no such level
  std::size_t width = 0;
  std::size_t height = 0;
};

// Makes the elements of a container default-initialised instead of value-initialised: a buffer
// of numbers that is resized or made with a count is not zero-filled first, since the frame's
// conversion writes every sample anyway (a 1080p frame is 16.6 MB of samples).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(at)) U;
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  }
};

// The samples of a frame or of its reduced levels. resize(n) and FrameSamples(n) leave the new
// samples unset: give the value (resize(n, 0), assign(n, 0)) where they are read before written.
using FrameSamples = std::vector<std::uint16_t, DefaultInitAllocator<std::uint16_t>>;

// One finished video frame: tightly packed RGBA, 4 samples per pixel in the order R, G, B, A,
// rows top to bottom without gaps. Each sample is 16 bits wide and holds the 8-bit value times 4
// (0 to 1020); shift right by 2 for 8-bit values. Never changed once published.
//
// A frame may also carry smaller copies of itself for readers that draw it at half its size or
// less: level k (1 to kReducedLevels) is (width >> k) x (height >> k) pixels, its pixel (x, y)
// being pixel (x << k, y << k) of the frame (what a nearest-neighbour reduction by 2^k picks).
// `reduced` holds level 1 followed by level 2 (reduced_level_samples long), or nothing.
struct ProcessedVideoFrame {
  FrameSamples data;  // width * height * 4 samples
  std::size_t width = 0;
  std::size_t height = 0;
  FrameSamples reduced;  // empty, or the reduced levels

  // Level k (1 to kReducedLevels) when `reduced` holds the levels, else a level with null samples.
  FrameLevel level(std::size_t k) const;
};

// The samples of the reduced levels of a width x height frame: 0 for frames narrower than
// kReducedLevelMinWidth (or too small to reduce).
std::size_t reduced_level_samples(std::size_t width, std::size_t height);
// Where level k (1 to kReducedLevels + 1) of a width x height frame starts in `reduced`, in samples:
// the samples of the levels before it.
std::size_t reduced_level_offset(std::size_t width, std::size_t height, std::size_t k);
// Frames are shared by reference count and only read by consumers.
using SharedVideoFrame = std::shared_ptr<const ProcessedVideoFrame>;

// The information of the newest video frame.
struct VideoFrameMeta {
  std::int64_t timecode = 0;
  std::int32_t xres = 0;
  std::int32_t yres = 0;
  std::uint32_t fourcc = 0;  // RGBA for the four 8-bit RGB orders, else as delivered
  std::int32_t frame_rate_n = 0;
  std::int32_t frame_rate_d = 0;
  std::int32_t frame_format_type = 0;  // 0 interleaved, 1 progressive
  float conversion_ms = 0;             // the conversion from the runtime's frame to the converted pixels
  bool operator==(const VideoFrameMeta&) const = default;
};

enum class TallyState : std::uint8_t { None = 0, Program = 1, Preview = 2 };
// "None", "Program", "Preview".
std::string_view tally_name(TallyState state);

// The tally that a metadata text carries: nothing when the text (lower-cased) does not contain
// "tally"; otherwise Program when it contains on_program="true", else Preview when it contains
// on_preview="true", else None. Plain substring tests, no XML parse.
struct TallyReading {
  TallyState state = TallyState::None;
  bool on_program = false;
  bool on_preview = false;
};
bool parse_tally(std::string_view metadata, TallyReading& out);

// A receiver's counters as last sampled (0 until the first sample).
struct ReceiverPerformance {
  std::int64_t video_frames = 0;
  std::int64_t audio_frames = 0;
  std::int64_t metadata_frames = 0;
  std::int64_t dropped_video_frames = 0;
  std::int64_t dropped_audio_frames = 0;
  std::int64_t dropped_metadata_frames = 0;
  bool operator==(const ReceiverPerformance&) const = default;

  // What these counters (the runtime's, since the receiver was made) counted after they stood at
  // `start`. A counter below its start value was started afresh by the runtime: it counts as is.
  ReceiverPerformance since(const ReceiverPerformance& start) const;
};

struct AudioInfo {
  std::int32_t channels = 0;
  std::int32_t samples = 0;  // per channel
  std::int32_t sample_rate = 0;
};

// Where a receiver's audio goes. Called on the capture thread for every audio block; must not
// block. `samples` (interleaved, channels * samples long) is valid only during the call.
class AudioHandler {
 public:
  virtual ~AudioHandler() = default;
  virtual void handle_audio(const AudioInfo& info, std::span<const float> samples) = 0;
};

}  // namespace ovrex::ndi
