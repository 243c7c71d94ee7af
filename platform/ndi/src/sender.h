// A published source: announces itself in the rendezvous directory, accepts receivers on
// 127.0.0.1 and sends each of them the frames given to it, through a small queue per receiver
// that drops the oldest video frame when that receiver is slow.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "accept_loop.h"
#include "buffer_pool.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "rendezvous.h"
#include "wire.h"

namespace ndi_loopback {

// One message body, shared by every connection it is queued on (never changed once queued).
struct OutPacket {
  wire::MessageType type = wire::MessageType::Metadata;
  wire::VideoRecord video{};
  wire::AudioRecord audio{};
  wire::MetadataRecord metadata{};
  Block data;
  size_t data_size = 0;
  std::string text;
  std::shared_ptr<BlockPool> pool;  // where `data` goes back

  OutPacket() = default;
  OutPacket(const OutPacket&) = delete;
  OutPacket& operator=(const OutPacket&) = delete;
  ~OutPacket() {
    if (pool) pool->give(std::move(data));
  }
};
using PacketRef = std::shared_ptr<const OutPacket>;

class Sender;

// One connected receiver. Its reader thread reads the receiver's hello and metadata; its writer
// thread empties the queue onto the socket.
class SenderConnection {
 public:
  SenderConnection(Sender* owner, Fd fd, const test::Limits& limits);
  ~SenderConnection();  // close() and join both threads

  // Starts both threads; false (the connection closed, nothing left running) when the system
  // cannot start them.
  bool start();

  // Queues a packet (never blocks on the socket). When the queue holds its limit of that kind, the
  // oldest of that kind is dropped; the receiver sees the gap in the sequence numbers.
  void push(const PacketRef& packet);
  void close();
  bool closed() const { return closed_; }
  bool active() const { return active_; }
  int bandwidth() const { return bandwidth_; }

  NDIlib_tally_t tally{};  // guarded by the owner's tally_mutex_

 private:
  void read_loop();
  void write_loop();

  Sender* owner_;
  Fd fd_;
  const int stall_timeout_ms_;
  const int hello_timeout_ms_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> active_{false};   // hello received, welcome sent
  std::atomic<int> bandwidth_{NDIlib_recv_bandwidth_highest};  // written once by the reader thread

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::pair<PacketRef, uint64_t>> queue_;  // guarded by queue_mutex_ (packet, sequence)
  std::array<size_t, 3> queued_{};                    // guarded by queue_mutex_: video, audio, metadata
  std::array<uint64_t, 3> next_sequence_{};           // guarded by queue_mutex_

  std::thread reader_;  // owned here; ends on end of stream, a missing hello, or close()
  std::thread writer_;  // owned here; ends on close()
};

class Sender {
 public:
  static std::unique_ptr<Sender> create(const NDIlib_send_create_t& settings);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  void send_video(const NDIlib_video_frame_v2_t* frame, bool async);
  void send_audio(const NDIlib_audio_frame_v2_t& frame);
  void send_audio_interleaved(const NDIlib_audio_frame_interleaved_32f_t& frame);
  bool send_metadata(const std::string& text);
  NDIlib_frame_type_e capture(NDIlib_metadata_frame_t* frame, uint32_t timeout_ms);
  void free_metadata(const NDIlib_metadata_frame_t* frame);
  bool get_tally(NDIlib_tally_t* tally, uint32_t timeout_ms);
  int connections(uint32_t timeout_ms);
  void clear_connection_metadata();
  void add_connection_metadata(const std::string& text);
  const NDIlib_source_t* source() const { return &source_; }

  // Called by connections, on their reader threads.
  void connection_ready(SenderConnection& connection);
  void receiver_metadata(SenderConnection& connection, std::string text);
  void connection_closed();
  const std::string& name() const { return name_; }

 private:
  Sender() = default;
  void pump_loop();
  void distribute_video(const NDIlib_video_frame_v2_t& frame);
  void distribute(const PacketRef& packet, bool (*wants)(int bandwidth));
  void update_tally_locked();
  std::vector<std::shared_ptr<SenderConnection>> active_connections();
  void pace(const NDIlib_video_frame_v2_t& frame);

  std::string name_;
  std::string url_;
  NDIlib_source_t source_{};
  bool clock_video_ = false;
  test::Limits limits_;  // fixed at creation
  std::shared_ptr<BlockPool> video_pool_ = std::make_shared<BlockPool>(8);
  std::shared_ptr<BlockPool> audio_pool_ = std::make_shared<BlockPool>(32);

  std::mutex connections_mutex_;
  std::condition_variable connections_cv_;
  std::vector<std::shared_ptr<SenderConnection>> connections_;  // guarded by connections_mutex_
  std::vector<std::string> connection_metadata_;                // guarded by connections_mutex_

  // The video pump: one frame handed over at a time; the caller's buffer is read on this thread.
  std::mutex pump_mutex_;
  std::condition_variable pump_cv_;
  bool pump_has_frame_ = false;          // guarded by pump_mutex_
  bool pump_stop_ = false;               // guarded by pump_mutex_
  NDIlib_video_frame_v2_t pump_frame_{};  // guarded by pump_mutex_
  std::thread pump_;                     // owned here, joined in the destructor

  std::mutex pace_mutex_;                                    // held by the pacing caller
  std::chrono::steady_clock::time_point next_due_{};         // guarded by pace_mutex_

  std::mutex inbox_mutex_;
  std::condition_variable inbox_cv_;
  std::deque<std::string> inbox_;                                    // guarded by inbox_mutex_
  std::unordered_map<const char*, std::unique_ptr<char[]>> held_;    // guarded by inbox_mutex_

  std::mutex tally_mutex_;
  std::condition_variable tally_cv_;
  NDIlib_tally_t tally_{};           // guarded by tally_mutex_: all connections together
  NDIlib_tally_t tally_reported_{};  // guarded by tally_mutex_: as last returned by get_tally

  std::unique_ptr<AcceptLoop> accept_;       // stopped first in the destructor
  std::unique_ptr<PublishedEntry> published_;
};

}  // namespace ndi_loopback
