#pragma once
// One NDI receiver and the values its capture thread shares with the receiver's users.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "common/try_lock_slot.h"
#include "ndi/processed_frame.h"
#include "ndi/receive_budget.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {

// The runtime's receiver handle with shared ownership: the handle is destroyed when the last
// holder (the capture thread, a SharedMediaSource, a PtzHandle) lets go, so a command racing a
// detach never reaches a destroyed receiver. A detached receiver refuses further use by its
// holders (`detached()`); its capture thread disconnects it from the source when it ends.
class NdiReceiver {
 public:
  // Takes ownership of `instance` (not null).
  explicit NdiReceiver(NDIlib_recv_instance_t instance) : instance_(instance) {}
  ~NdiReceiver();
  NdiReceiver(const NdiReceiver&) = delete;
  NdiReceiver& operator=(const NdiReceiver&) = delete;

  NDIlib_recv_instance_t instance() const { return instance_; }

  // Marks the receiver as let go by the engine (detach) or by its ended capture thread.
  void mark_detached() { detached_.store(true); }
  bool detached() const { return detached_.load(); }

 private:
  NDIlib_recv_instance_t instance_;
  // Any thread; set once, never cleared.
  std::atomic<bool> detached_{false};
};

// The values a capture thread publishes and its users read. Slots are try-locked by the capture
// thread (a busy slot skips that update); the atomics carry no ordering beyond their own value.
struct NdiSession {
  std::shared_ptr<NdiReceiver> receiver;  // set before the capture thread starts, then constant
  TryLockSlot<SharedVideoFrame> latest_frame;             // null until the first frame
  // The newest frame's information; empty until the first frame, and again once the connection
  // to the source is lost, until the first frame after it.
  TryLockSlot<std::optional<VideoFrameMeta>> frame_meta;
  // The tally the source last announced; `tally_fallback` until it announces one, and again
  // once the connection to the source is lost.
  TryLockSlot<TallyState> tally{TallyState::None};
  // Written by the receiver's users, read by the capture thread: the tally that stands in for
  // the source's own while it has announced none (None, or what the source's name suggests).
  std::atomic<TallyState> tally_fallback{TallyState::None};
  // The runtime's counters of the current connection to the source, as last sampled: what they
  // counted since the connection before was lost (since the receiver was made for its first);
  // all zero again once the connection is lost, until the next sample.
  TryLockSlot<ReceiverPerformance> performance;
  std::atomic<bool> stop{false};                 // set by the owner; the thread ends on it
  std::atomic<std::uint8_t> latency_mode{0};     // 0, 1 or 2; read by the thread every capture
  std::atomic<bool> ptz_supported{false};        // written by the thread only
  std::atomic<std::uint64_t> frame_count{0};     // video frames received
  std::atomic<std::uint64_t> last_frame_ns{0};   // from `started` to the newest video frame
  // Written by the capture thread only: connections to the source lost so far. Raised (release
  // order) once the lost connection's information has left `frame_meta` and its counts have left
  // `performance`, so a reader that sees the new count (acquire order) and then takes the slots
  // finds nothing of it; what it derived from the lost connection's frames (a measured rate) is
  // then void.
  std::atomic<std::uint64_t> connection_losses{0};
  // Written by the capture thread only: video frames let go unconverted because their format,
  // data or size was not one it converts, or their picture is larger than a receiver takes
  // (picture_size_taken).
  std::atomic<std::uint64_t> refused_video_frames{0};
  // Written by the capture thread only: video frames let go unconverted because their picture
  // would have taken the receiver's pictures over its budget.
  std::atomic<std::uint64_t> over_budget_video_frames{0};
  // The count of the receiver's converted pictures against its budget. The pointer is set before
  // the capture thread starts, then constant; the count is shared by the thread and the
  // pictures, which give their bytes back when their last reader lets go.
  std::shared_ptr<PictureBudget> picture_budget = std::make_shared<PictureBudget>();
  Clock::time_point started{};                   // constant after creation
  // Written by the capture thread only: true from its start until it has released the receiver.
  std::atomic<bool> capture_running{false};
};

// What one reader of a session remembers of its lost connections. Belongs to the reader's
// thread; a new receiver is watched with a fresh record (or one started from its count). The
// count is always read with acquire order: the capture thread raises it once the lost
// connection's information has left `frame_meta`, so information found there afterwards is of
// frames received later.
struct ConnectionLossWatch {
  std::uint64_t seen = 0;  // the receiver's count of lost connections when the reader last looked

  // True once for every change of the count since the last look: whatever the reader derived
  // from the lost connection's frames (their information, a measured rate, its picture) is void.
  bool lost_since_last_look(const NdiSession& session) {
    const std::uint64_t losses = session.connection_losses.load(std::memory_order_acquire);
    if (losses == seen) return false;
    seen = losses;
    return true;
  }
  // No loss since the last look (nothing is consumed).
  bool unchanged(const NdiSession& session) const {
    return session.connection_losses.load(std::memory_order_acquire) == seen;
  }
  // A reader that joins a receiver already running: the losses counted before it are not its own.
  void start_from(const NdiSession& session) { seen = session.connection_losses.load(std::memory_order_acquire); }
};

// The capture time-out for a latency mode: 33 ms for 0, 15 ms for 1, 5 ms otherwise.
std::uint32_t capture_timeout_ms(std::uint8_t latency_mode);

}  // namespace ovrex::ndi
