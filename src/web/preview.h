#pragma once
// The live preview of the program picture: the one-frame channel from the compositor to the
// "mjpeg-encode" thread, the latest JPEG that the stream clients read, and the encoder.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/poison_mutex.h"
#include "common/result.h"

namespace ovrex::web {

inline constexpr int kPreviewWidth = 960;
inline constexpr int kPreviewHeight = 540;
inline constexpr std::size_t kPreviewFrameBytes = std::size_t{kPreviewWidth} * kPreviewHeight * 4;
inline constexpr int kPreviewJpegQuality = 70;

// One preview frame: 960 x 540 pixels, 8-bit red, green, blue, alpha, rows top to bottom
// (2,073,600 bytes). The compositor reduces the program picture to it while a stream client
// watches (see output/stream_preview.h).
struct PreviewFrame {
  std::vector<std::uint8_t> rgba;
  // The stream clients started before this frame was offered (LatestJpeg::clients_started);
  // stamped by the sender.
  std::uint64_t clients_started = 0;
};

// One encoded preview: a complete JPEG file (empty until the first is encoded) and the stream
// clients started before its frame was offered.
struct PreviewJpeg {
  std::vector<std::uint8_t> bytes;
  std::uint64_t clients_started = 0;
};

// The most recent preview. Replaced whole by the encoder, copied whole by the stream threads;
// nobody holds the lock while doing anything else. `watchers` counts the stream clients being
// served from it (each stream thread adds itself while it runs), so previews are made only while
// somebody watches. `clients_started` counts every stream client ever started (each takes the
// next number before it counts as a watcher): client n is sent only pictures whose frame was
// offered after it started (their `clients_started` is n or more), so a new client never sees a
// picture kept from before it came.
struct LatestJpeg : PoisonMutex<PreviewJpeg> {
  std::atomic<std::size_t> watchers{0};
  std::atomic<std::uint64_t> clients_started{0};
};
using SharedLatestJpeg = std::shared_ptr<LatestJpeg>;

namespace detail {
struct PreviewSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<PreviewFrame> frame;  // under mutex: at most one frame waits
  bool senders_gone = false;          // under mutex
  bool receiver_gone = false;         // under mutex
};
}  // namespace detail

// The sending end of the one-frame channel (the compositor thread). Never waits.
class PreviewSender {
 public:
  PreviewSender(std::shared_ptr<detail::PreviewSlot> slot, SharedLatestJpeg latest)
      : slot_(std::move(slot)), latest_(std::move(latest)) {}
  PreviewSender(PreviewSender&&) noexcept = default;
  PreviewSender(const PreviewSender&) = delete;
  ~PreviewSender();
  // Stamps the frame with the stream clients started so far, then offers it. False (the frame
  // dropped) when a frame still waits or the encoder is gone.
  bool try_send(PreviewFrame frame);

 private:
  std::shared_ptr<detail::PreviewSlot> slot_;
  SharedLatestJpeg latest_;
};

// Encodes 8-bit RGBA rows (4 bytes per pixel, alpha ignored) as a baseline JFIF file with
// quality 70 and no chroma subsampling. Keeps its encoder between calls; one thread at a time.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  Result<std::vector<std::uint8_t>> encode_rgba(const std::uint8_t* rgba, int width, int height);

 private:
  void* handle_;
  std::vector<std::uint8_t> scratch_;  // room for the largest possible file
};

// Owns the "mjpeg-encode" thread: it takes each frame from the channel, encodes it and replaces
// the latest JPEG. The thread ends when every sender is gone or this owner is dropped (which
// closes the channel and joins it).
class PreviewEncoder {
 public:
  // The channel's sending end and the running encoder; an error when the thread cannot start
  // (frames offered to the sender are then dropped).
  static Result<std::pair<PreviewSender, std::unique_ptr<PreviewEncoder>>> start(SharedLatestJpeg latest);
  ~PreviewEncoder();
  PreviewEncoder(const PreviewEncoder&) = delete;
  PreviewEncoder& operator=(const PreviewEncoder&) = delete;

  // Frames encoded and stored so far (tests and figures).
  std::uint64_t encoded() const;

 private:
  PreviewEncoder() = default;
  std::shared_ptr<detail::PreviewSlot> slot_;
  std::shared_ptr<std::atomic<std::uint64_t>> encoded_;  // written by the encoder thread
  std::thread thread_;
};

}  // namespace ovrex::web
