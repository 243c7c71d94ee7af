// A receiver: connects to a source (directly, or through a routing source that forwards it),
// reads its frames on its own thread, converts video to the colour format asked for, and queues
// the frames for NDIlib_recv_capture_v2. It reconnects by itself when the source goes and comes
// back, waiting longer between dials while the source gives it no frame (RedialBackoff).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "buffer_pool.h"
#include "message_reader.h"
#include "redial_backoff.h"
#include "ndi_runtime.h"
#include "rendezvous.h"
#include "socket_io.h"
#include "wire.h"

namespace ndi_loopback {

// One socket to a source (a sender or a routing source).
struct Link {
  Fd fd;
  wire::SourceKind kind = wire::SourceKind::Sender;
  std::string name;        // the source's name from its welcome
  std::mutex write_mutex;  // held while a message is written

  bool send_message(wire::MessageType type, const void* record, size_t record_size, const std::string& text);
};

class Receiver {
 public:
  static std::unique_ptr<Receiver> create(const NDIlib_recv_create_v3_t& settings);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  void connect(const NDIlib_source_t* source);
  NDIlib_frame_type_e capture(NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                              NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms);
  void free_frame(const void* key);
  bool send_metadata(const std::string& text);
  bool set_tally(const NDIlib_tally_t& tally);
  void performance(NDIlib_recv_performance_t* total, NDIlib_recv_performance_t* dropped);
  int connections();
  bool ptz_supported();
  bool send_ptz(const std::string& text);

 private:
  struct Target {
    std::string name;
    std::string url;
  };
  // A frame waiting for capture.
  struct Item {
    NDIlib_frame_type_e type = NDIlib_frame_type_none;
    NDIlib_video_frame_v2_t video{};
    NDIlib_audio_frame_v2_t audio{};
    Block block;                  // video or audio data
    BlockPool* pool = nullptr;    // where `block` goes back
    std::unique_ptr<char[]> text;  // metadata text, or the frame's metadata
    int text_length = 0;
    size_t bytes = 0;             // data and text, counted against the queue's byte limit
    int64_t timecode = 0;
  };
  // What a caller holds between capture and free.
  struct Held {
    Block block;
    BlockPool* pool = nullptr;
    std::unique_ptr<char[]> text;
    size_t bytes = 0;  // the frame's Item::bytes
  };

  Receiver() = default;
  void run();
  void session(const std::shared_ptr<Link>& control, uint64_t generation);
  // Waits before the source is dialled again (the back-off's next wait); a connect() or the
  // destructor ends the wait early.
  void wait_before_redial(uint64_t generation);
  std::shared_ptr<Link> open_link(const Target& target);
  // Reads one message from a link and passes it on; false when the link cannot go on.
  bool read_from(Link& link, bool is_data, uint64_t generation, std::optional<Target>* redirect);
  void take_video(Message& message);
  void take_audio(Message& message);
  void take_metadata(Message& message);
  void count_dropped(const Message& message);
  void data_connected(const std::shared_ptr<Link>& link);
  void data_lost();
  void enqueue(Item item);
  void count_sequence(int kind, uint64_t sequence);
  bool target_changed(uint64_t generation);
  std::string source_name();
  bool deliver_scripted(NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                        NDIlib_metadata_frame_t* metadata, NDIlib_frame_type_e* type);
  NDIlib_frame_type_e hand_out(Item& item, NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                               NDIlib_metadata_frame_t* metadata);
  void release(Item& item);
  // Frame data the receiver keeps: waiting for capture, handed out and not yet freed, and kept by
  // its pools for reuse. One budget (max_queued_bytes_) holds for all of it, video and audio
  // together.
  uint64_t kept_bytes();
  // Gives a finished block back to its pool while the budget has room for it; frees it otherwise.
  void give_back(BlockPool* pool, Block block);

  // Settings, fixed at creation.
  int color_format_ = NDIlib_recv_color_format_RGBX_RGBA;
  int bandwidth_ = NDIlib_recv_bandwidth_highest;
  std::string receiver_name_;
  ReadLimits read_limits_;
  int stall_timeout_ms_ = 5000;
  uint64_t max_queued_bytes_ = uint64_t{1} << 30;

  // The source asked for; changed by connect(), read by the reader thread.
  std::mutex target_mutex_;
  std::condition_variable target_cv_;
  std::optional<Target> target_;   // guarded by target_mutex_
  uint64_t generation_ = 0;        // guarded by target_mutex_; +1 at every connect()
  bool stop_ = false;              // guarded by target_mutex_

  // The reader thread and what it uses alone.
  std::thread reader_;  // owned here, joined in the destructor
  WakePipe wake_;       // woken by connect() and the destructor
  DirectoryScanner scanner_;
  std::array<uint64_t, 3> expected_sequence_{};
  RedialBackoff backoff_;  // reset by every video or audio frame received

  // The link frames come from, for metadata, tally and PTZ sent by callers.
  std::mutex link_mutex_;
  std::shared_ptr<Link> data_link_;  // guarded by link_mutex_
  std::shared_ptr<Link> control_link_;  // guarded by link_mutex_ (shut down on destroy)
  std::atomic<bool> data_connected_{false};
  std::atomic<bool> ptz_supported_{false};

  std::mutex tally_mutex_;
  std::optional<NDIlib_tally_t> tally_;  // guarded by tally_mutex_

  // Counters: written by the reader thread and by capture (local drops), read by anyone.
  std::array<std::atomic<int64_t>, 3> total_{};
  std::array<std::atomic<int64_t>, 3> dropped_{};

  // Frames waiting for capture.
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Item> queue_;            // guarded by queue_mutex_
  std::array<size_t, 4> queued_{};    // guarded by queue_mutex_: video, audio, metadata, status
  // Item::bytes of queue_ together: changed under queue_mutex_, read by anyone.
  std::atomic<uint64_t> queued_bytes_{0};

  // Frames handed out, by data pointer (or text pointer).
  std::mutex held_mutex_;
  std::unordered_map<const void*, Held> held_;  // guarded by held_mutex_
  std::atomic<uint64_t> held_bytes_{0};  // Held::bytes of held_ together: changed under held_mutex_

  BlockPool video_pool_{6};  // a capture thread holds one or two frames at a time; conversion
                             // needs the received picture beside the converted one
  BlockPool audio_pool_{32};
};

}  // namespace ndi_loopback
