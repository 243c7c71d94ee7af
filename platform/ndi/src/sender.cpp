/*
 * Serves one published source to local receivers over loopback TCP. Sender::create starts an
 * accept loop, a video pump thread and a directory entry. Each accepted socket becomes a
 * SenderConnection: its reader thread answers the hello and then passes receiver metadata back to
 * the Sender, and its writer thread drains a per-connection queue onto the socket. Video goes from
 * send_video through a one-frame hand-off to the pump thread, which builds full and, when needed,
 * reduced packets; audio and metadata are packed on the caller's thread. Each packet is shared by
 * every queue it sits on and is numbered per connection and kind when pushed.
 */
#include "sender.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ndi_pixel_convert.h"
#include "runtime_common.h"
#include "test_control.h"

namespace ndi_loopback {

namespace {

// Per-kind depth of each connection's queue, indexed by kind_index. Video is kept shallow so a
// slow receiver loses old frames rather than building up a long backlog.
constexpr std::array<size_t, 3> kQueueLimits = {3, 128, 256};  // video, audio, metadata
// Unread receiver texts kept for capture(); once this many are waiting, the oldest is dropped for
// each new one.
constexpr size_t kInboxLimit = 256;
constexpr uint64_t kMaxIncomingMessage = 1 << 20;  // receivers send only short texts

// Maps a message type to the slot used by kQueueLimits, queued_ and next_sequence_. Every type
// other than video and audio shares slot 2.
int kind_index(wire::MessageType type) {
  switch (type) {
    case wire::MessageType::Video:
      return 0;
    case wire::MessageType::Audio:
      return 1;
    default:
      return 2;
  }
}

// Bandwidth filters for distribute: audio-only and metadata-only receivers get no video,
// metadata-only receivers get no audio, and metadata goes to all.
bool wants_video(int bandwidth) {
  return bandwidth != NDIlib_recv_bandwidth_audio_only && bandwidth != NDIlib_recv_bandwidth_metadata_only;
}
bool wants_audio(int bandwidth) { return bandwidth != NDIlib_recv_bandwidth_metadata_only; }
bool wants_everything(int) { return true; }

// Builds a metadata-only packet stamped with the current time; its sequence number is filled in by
// the writer of each connection.
PacketRef metadata_packet(const std::string& text) {
  auto packet = std::make_shared<OutPacket>();
  packet->type = wire::MessageType::Metadata;
  packet->metadata.timecode = now_100ns();
  packet->metadata.size = text.size();
  packet->text = text;
  return packet;
}

}  // namespace

namespace {

// Timeouts end up as int milliseconds for poll, so a limit above INT32_MAX is clamped to INT32_MAX
// instead of wrapping negative.
int clamp_ms(uint32_t ms) { return static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)); }

}  // namespace

SenderConnection::SenderConnection(Sender* owner, Fd fd, const test::Limits& limits)
    : owner_(owner),
      fd_(std::move(fd)),
      stall_timeout_ms_(clamp_ms(limits.stall_timeout_ms)),
      hello_timeout_ms_(clamp_ms(limits.hello_timeout_ms)) {}

// If the writer cannot start, close() shuts the socket so the already running reader returns and
// can be joined; on false nothing is left running.
bool SenderConnection::start() {
  if (!start_connection_thread(&reader_, [this] { read_loop(); })) {
    close();
    return false;
  }
  if (!start_connection_thread(&writer_, [this] { write_loop(); })) {
    close();
    reader_.join();
    return false;
  }
  return true;
}

// Closing first shuts the socket and wakes the queue wait, so both threads leave their blocking
// calls before the joins.
SenderConnection::~SenderConnection() {
  close();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

// The exchange makes the shutdown happen once even when reader, writer and owner close together.
// Notifying under queue_mutex_ means a writer that has just seen an empty queue and closed_ false
// cannot miss the wake.
void SenderConnection::close() {
  if (!closed_.exchange(true)) shutdown_socket(fd_.get());
  std::lock_guard lock(queue_mutex_);
  queue_cv_.notify_all();
}

void SenderConnection::push(const PacketRef& packet) {
  // Packets pushed after close are dropped without error.
  if (closed_) return;
  std::lock_guard lock(queue_mutex_);
  int kind = kind_index(packet->type);
  // At the limit for this kind, the oldest packet of the same kind is erased and other kinds are
  // untouched. With the video limit of 3 and frames 0, 1, 2 queued, a fourth push drops 0, leaving
  // 1, 2, 3, and the receiver sees 0 missing.
  if (queued_[kind] >= kQueueLimits[kind]) {
    auto oldest = std::find_if(queue_.begin(), queue_.end(),
                               [kind](const auto& item) { return kind_index(item.first->type) == kind; });
    if (oldest != queue_.end()) {
      queue_.erase(oldest);
      --queued_[kind];
    }
  }
  // The sequence counts every packet of this kind pushed to this connection, including ones later
  // dropped, so drops show up as gaps.
  queue_.emplace_back(packet, next_sequence_[kind]++);
  ++queued_[kind];
  queue_cv_.notify_one();
}

void SenderConnection::read_loop() {
  // A wrong magic or a size above kMaxIncomingMessage ends the connection before any allocation; a
  // zero-size body needs no read.
  auto read_message = [](ByteSource& in, wire::MessageHeader& header, std::string& body) {
    if (!in.read(&header, sizeof header)) return false;
    if (header.magic != wire::kMagic || header.size > kMaxIncomingMessage) return false;
    body.resize(header.size);
    return header.size == 0 || in.read(body.data(), body.size());
  };

  wire::MessageHeader header{};
  std::string body;
  // The hello must be whole within the hello time; a connection that says nothing is closed.
  SocketSource hello_in(fd_.get(), stall_timeout_ms_);
  hello_in.set_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(hello_timeout_ms_));
  // Both sources read the same socket; only hello_in carries the deadline, while in has just the
  // per-read stall limit.
  SocketSource in(fd_.get(), stall_timeout_ms_);
  // Anything other than a hello with at least a whole HelloRecord ends the connection without a
  // welcome; bytes after the record are ignored.
  if (read_message(hello_in, header, body) && header.type == static_cast<uint32_t>(wire::MessageType::Hello) &&
      body.size() >= sizeof(wire::HelloRecord)) {
    wire::HelloRecord hello{};
    std::memcpy(&hello, body.data(), sizeof hello);
    bandwidth_ = hello.bandwidth;
    // The welcome goes out before the writer gets anything to write.
    std::string name = owner_->name();
    // The welcome body is the record followed by the name without a terminator; the header size
    // covers both.
    wire::WelcomeRecord welcome{static_cast<uint32_t>(wire::SourceKind::Sender), 0, name.size()};
    wire::MessageHeader out{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Welcome),
                            sizeof welcome + name.size()};
    iovec chunks[3] = {{&out, sizeof out}, {&welcome, sizeof welcome}, {name.data(), name.size()}};
    // The welcome is written straight from this thread. Nothing reaches the writer's queue before
    // active_ is set, since distribute only uses active connections, so the welcome is always
    // first on the wire.
    if (write_all(fd_.get(), chunks, 3)) {
      // Set before connection_ready so active_connections and connections() count this connection
      // from here on.
      active_ = true;
      owner_->connection_ready(*this);
      // Receivers may stay silent between messages, but not within one.
      while (!closed_ && wait_readable(fd_.get(), -1) && read_message(in, header, body)) {
        // Only metadata with a whole MetadataRecord is passed on; other types and short bodies are
        // skipped without closing.
        if (header.type != static_cast<uint32_t>(wire::MessageType::Metadata) ||
            body.size() < sizeof(wire::MetadataRecord)) {
          continue;
        }
        // The text handed on is everything after the record.
        owner_->receiver_metadata(*this, body.substr(sizeof(wire::MetadataRecord)));
      }
    }
  }
  // The exchange makes connection_closed run once, and only for connections that were welcomed, so
  // a failed hello never recomputes the tally.
  bool was_active = active_.exchange(false);
  close();
  if (was_active) owner_->connection_closed();
}

void SenderConnection::write_loop() {
  for (;;) {
    std::pair<PacketRef, uint64_t> item;
    {
      std::unique_lock lock(queue_mutex_);
      // Closing ends the writer even with packets still queued; they are discarded with the
      // connection.
      queue_cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (closed_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      // Decrementing on removal, not after the write, lets push queue a new packet of this kind
      // while this one is being sent.
      --queued_[kind_index(item.first->type)];
    }
    const OutPacket& packet = *item.first;
    wire::MessageHeader header{wire::kMagic, static_cast<uint32_t>(packet.type), 0};
    iovec chunks[4];
    // The records are copied because the packet is shared and const; the sequence number belongs
    // to this connection only.
    wire::VideoRecord video = packet.video;
    wire::AudioRecord audio = packet.audio;
    wire::MetadataRecord metadata = packet.metadata;
    chunks[0] = {&header, sizeof header};
    switch (packet.type) {
      case wire::MessageType::Video:
        video.sequence = item.second;
        chunks[1] = {&video, sizeof video};
        break;
      case wire::MessageType::Audio:
        audio.sequence = item.second;
        chunks[1] = {&audio, sizeof audio};
        break;
      default:
        metadata.sequence = item.second;
        chunks[1] = {&metadata, sizeof metadata};
        break;
    }
    // Chunks 2 and 3 may be empty: metadata packets have no data block, and frames without
    // metadata have no text.
    chunks[2] = {packet.data.data(), packet.data_size};
    chunks[3] = {const_cast<char*>(packet.text.data()), packet.text.size()};
    // header.size counts the body only, not the header itself.
    header.size = chunks[1].iov_len + chunks[2].iov_len + chunks[3].iov_len;
    if (!write_all(fd_.get(), chunks, 4)) {
      close();
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sender

std::unique_ptr<Sender> Sender::create(const NDIlib_send_create_t& settings) {
  // A null or empty name creates no sender.
  if (!settings.ndi_name || !*settings.ndi_name) return nullptr;
  std::unique_ptr<Sender> sender(new Sender());
  sender->name_ = full_source_name(settings.ndi_name);
  sender->clock_video_ = settings.clock_video;
  sender->limits_ = control::limits();
  Sender* raw = sender.get();
  // The first callback runs for each accepted socket, the second on the accept thread to reap
  // closed connections. Both capture raw because the destructor stops accept_ before the Sender's
  // members are torn down.
  sender->accept_ = AcceptLoop::start(
      [raw](Fd fd) {
        // Only this thread adds connections, so the count cannot grow between check and add.
        {
          std::lock_guard lock(raw->connections_mutex_);
          auto open = std::count_if(raw->connections_.begin(), raw->connections_.end(),
                                    [](const auto& c) { return !c->closed(); });
          // Closed connections not yet reaped do not count toward max_connections. Returning drops
          // fd, which closes the socket.
          if (open >= raw->limits_.max_connections) return;  // refused: the socket closes
        }
        auto connection = std::make_shared<SenderConnection>(raw, std::move(fd), raw->limits_);
        // A connection whose threads failed to start is discarded; start() has already closed it.
        if (!connection->start()) return;
        std::lock_guard lock(raw->connections_mutex_);
        raw->connections_.push_back(std::move(connection));
      },
      [raw] {
        std::vector<std::shared_ptr<SenderConnection>> finished;
        {
          std::lock_guard lock(raw->connections_mutex_);
          auto& list = raw->connections_;
          for (auto it = list.begin(); it != list.end();) {
            if ((*it)->closed()) {
              finished.push_back(std::move(*it));
              it = list.erase(it);
            } else {
              ++it;
            }
          }
        }
        // Destroying a connection joins its reader, which may be blocked in connection_closed
        // waiting for connections_mutex_, so joining while holding that lock could deadlock.
        finished.clear();  // joins their threads, outside the lock
      });
  if (!sender->accept_) return nullptr;
  // The URL uses the port the accept loop was given. source_ points into name_ and url_, which
  // stay unchanged for the Sender's life.
  sender->url_ = "127.0.0.1:" + std::to_string(sender->accept_->port());
  sender->source_.name = sender->name_.c_str();
  sender->source_.url = sender->url_.c_str();
  sender->pump_ = std::thread([raw] { raw->pump_loop(); });
  sender->published_ =
      PublishedEntry::publish({sender->name_, sender->url_, text_or_empty(settings.groups), ::getpid()});
  // On a failed publish the sender is destroyed here, and its destructor stops the pump and accept
  // loop that were already started.
  if (!sender->published_) return nullptr;
  return sender;
}

Sender::~Sender() {
  // Unpublished first, so receivers can no longer find the source while it shuts down.
  published_.reset();
  {
    std::unique_lock lock(pump_mutex_);
    // A frame already handed to the pump is allowed to finish before the stop flag is set.
    pump_cv_.wait(lock, [this] { return !pump_has_frame_; });
    pump_stop_ = true;
    pump_cv_.notify_all();
  }
  if (pump_.joinable()) pump_.join();
  // Stopping the accept loop before taking connections_ means nothing is added after the swap.
  accept_.reset();
  std::vector<std::shared_ptr<SenderConnection>> all;
  {
    std::lock_guard lock(connections_mutex_);
    all.swap(connections_);
  }
  // Closing and clearing outside the lock lets each reader finish connection_closed, which takes
  // connections_mutex_, before it is joined.
  for (auto& connection : all) connection->close();
  all.clear();
}

// A snapshot of welcomed connections, so pushes happen without holding connections_mutex_.
std::vector<std::shared_ptr<SenderConnection>> Sender::active_connections() {
  std::vector<std::shared_ptr<SenderConnection>> list;
  std::lock_guard lock(connections_mutex_);
  for (const auto& connection : connections_) {
    if (connection->active()) list.push_back(connection);
  }
  return list;
}

// The texts are copied under the lock and pushed afterwards. The notify wakes connections()
// waiters now that this connection is active.
void Sender::connection_ready(SenderConnection& connection) {
  std::vector<std::string> texts;
  {
    std::lock_guard lock(connections_mutex_);
    texts = connection_metadata_;
    connections_cv_.notify_all();
  }
  for (const auto& text : texts) connection.push(metadata_packet(text));
}

// Recomputing drops this connection's tally, since it is no longer active. Taking tally_mutex_
// before connections_mutex_ matches the order in receiver_metadata.
void Sender::connection_closed() {
  {
    std::lock_guard lock(tally_mutex_);
    update_tally_locked();
  }
  std::lock_guard lock(connections_mutex_);
  connections_cv_.notify_all();
}

void Sender::receiver_metadata(SenderConnection& connection, std::string text) {
  // A text is handed out as a C string with its length: it ends at its first NUL.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  NDIlib_tally_t tally{};
  // Tally XML updates this connection and the combined tally and never reaches the inbox; any
  // other text is queued for capture().
  if (parse_tally_xml(text, &tally)) {
    std::lock_guard lock(tally_mutex_);
    connection.tally = tally;
    update_tally_locked();
    return;
  }
  std::lock_guard lock(inbox_mutex_);
  if (inbox_.size() >= kInboxLimit) inbox_.pop_front();
  inbox_.push_back(std::move(text));
  inbox_cv_.notify_one();
}

// The caller holds tally_mutex_, and connections_mutex_ is taken second. The source counts as on
// program or on preview when any active connection reports it.
void Sender::update_tally_locked() {
  NDIlib_tally_t all{};
  std::lock_guard lock(connections_mutex_);
  for (const auto& connection : connections_) {
    if (!connection->active()) continue;
    all.on_program = all.on_program || connection->tally.on_program;
    all.on_preview = all.on_preview || connection->tally.on_preview;
  }
  tally_ = all;
  tally_cv_.notify_all();
}

void Sender::pace(const NDIlib_video_frame_v2_t& frame) {
  // Pacing applies only with clock_video set and a positive frame rate.
  if (!clock_video_ || frame.frame_rate_N <= 0 || frame.frame_rate_D <= 0) return;
  std::lock_guard lock(pace_mutex_);
  // The period is D/N seconds: at 30000/1001 it is about 33.37 ms.
  auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frame.frame_rate_D) / frame.frame_rate_N));
  auto now = std::chrono::steady_clock::now();
  // A zero next_due_ marks the first frame. When a call is more than one period late, the schedule
  // restarts from now instead of sending a catch-up burst; an early call sleeps until next_due_,
  // and an on-time one returns at once.
  if (next_due_.time_since_epoch().count() == 0 || now > next_due_ + period) {
    next_due_ = now;
  } else if (now < next_due_) {
    std::this_thread::sleep_until(next_due_);
  }
  // Example: with next_due_ at 33.37 ms, a call at 20 ms sleeps until 33.37 ms and leaves
  // next_due_ at 66.73 ms.
  next_due_ += period;
}

void Sender::send_video(const NDIlib_video_frame_v2_t* frame, bool async) {
  std::unique_lock lock(pump_mutex_);
  // After this wait the pump has finished the previous frame, so an async caller's earlier buffer
  // is free. A null frame performs only this wait.
  pump_cv_.wait(lock, [this] { return !pump_has_frame_; });
  if (!frame) return;  // flush: the pending frame is done with
  // A zero or negative stride means tightly packed rows for the fourcc.
  int stride = frame->line_stride_in_bytes > 0 ? frame->line_stride_in_bytes
                                               : tight_line_stride(frame->fourcc, frame->xres);
  // Null data, or a format and size whose byte count is zero, is ignored.
  if (!frame->data || frame_size_bytes(frame->fourcc, frame->xres, frame->yres, stride) == 0) return;
  // Pacing sleeps without the pump lock. Another caller may hand over a frame meanwhile, hence the
  // second wait.
  lock.unlock();
  pace(*frame);
  lock.lock();
  pump_cv_.wait(lock, [this] { return !pump_has_frame_; });
  // Only the frame description is copied. The pump reads the pixels from the caller's buffer,
  // which must stay valid until the frame is done.
  pump_frame_ = *frame;
  pump_frame_.line_stride_in_bytes = stride;
  pump_has_frame_ = true;
  pump_cv_.notify_all();
  // Synchronous calls return only once the pump has copied the data.
  if (!async) pump_cv_.wait(lock, [this] { return !pump_has_frame_; });
}

void Sender::pump_loop() {
  std::unique_lock lock(pump_mutex_);
  for (;;) {
    // Stop is honoured only when no frame is pending, so a handed-over frame is always
    // distributed.
    pump_cv_.wait(lock, [this] { return pump_has_frame_ || pump_stop_; });
    if (!pump_has_frame_) return;
    NDIlib_video_frame_v2_t frame = pump_frame_;
    lock.unlock();
    // Distribution runs unlocked, so send_video callers can pace and wait meanwhile.
    distribute_video(frame);
    lock.lock();
    // Clearing the flag only after distribution is what tells send_video that the caller's buffer
    // is free.
    pump_has_frame_ = false;
    pump_cv_.notify_all();
  }
}

void Sender::distribute_video(const NDIlib_video_frame_v2_t& frame) {
  // Nothing is built unless some active connection takes video. Lowest-bandwidth receivers take
  // the proxy; all others take the full frame.
  auto connections = active_connections();
  bool any_full = false;
  bool any_proxy = false;
  for (const auto& connection : connections) {
    int bandwidth = connection->bandwidth();
    if (!wants_video(bandwidth)) continue;
    (bandwidth == NDIlib_recv_bandwidth_lowest ? any_proxy : any_full) = true;
  }
  if (!any_full && !any_proxy) return;

  const uint32_t fourcc = static_cast<uint32_t>(frame.fourcc);
  const int64_t timestamp = now_100ns();
  wire::VideoRecord record{};
  record.fourcc = fourcc;
  record.frame_rate_n = frame.frame_rate_N;
  record.frame_rate_d = frame.frame_rate_D;
  record.aspect = frame.picture_aspect_ratio;
  record.frame_format = frame.frame_format_type;
  // A synthesize request is replaced by the same timestamp the record carries.
  record.timecode = frame.timecode == NDIlib_send_timecode_synthesize ? timestamp : frame.timecode;
  record.timestamp = timestamp;
  // The frame's metadata travels with both packets, and its length goes into metadata_size.
  std::string text = frame.metadata ? std::string(frame.metadata) : std::string();
  record.metadata_size = text.size();

  // The full packet copies every row at the frame's own stride into a pooled block, which goes
  // back to video_pool_ when the last queue drops the packet.
  auto make_full = [&] {
    auto packet = std::make_shared<OutPacket>();
    packet->type = wire::MessageType::Video;
    packet->video = record;
    packet->video.xres = frame.xres;
    packet->video.yres = frame.yres;
    packet->video.line_stride = frame.line_stride_in_bytes;
    packet->data_size = frame_size_bytes(fourcc, frame.xres, frame.yres, frame.line_stride_in_bytes);
    packet->video.data_size = packet->data_size;
    packet->data = video_pool_->take(packet->data_size);
    packet->pool = video_pool_;
    std::memcpy(packet->data.data(), frame.data, packet->data_size);
    packet->text = text;
    return PacketRef(std::move(packet));
  };

  PacketRef full = any_full ? make_full() : nullptr;
  PacketRef proxy;
  if (any_proxy) {
    // The proxy is a tightly packed scaled copy. When the width would not change, the byte count
    // is zero, or scale_frame fails, proxy receivers get the full packet, built here if no full
    // receiver already needed one.
    PictureSize size = proxy_size(frame.xres, frame.yres);
    int stride = tight_line_stride(fourcc, size.width);
    size_t bytes = frame_size_bytes(fourcc, size.width, size.height, stride);
    bool scaled = false;
    if (size.width != frame.xres && bytes > 0) {
      auto packet = std::make_shared<OutPacket>();
      packet->type = wire::MessageType::Video;
      packet->video = record;
      packet->video.xres = size.width;
      packet->video.yres = size.height;
      packet->video.line_stride = stride;
      packet->data_size = bytes;
      packet->video.data_size = bytes;
      packet->data = video_pool_->take(bytes);
      packet->pool = video_pool_;
      packet->text = text;
      scaled = scale_frame(fourcc, frame.data, frame.line_stride_in_bytes, frame.xres, frame.yres, size,
                           packet->data.data());
      if (scaled) proxy = std::move(packet);
    }
    if (!scaled) proxy = full ? full : make_full();
  }
  // The same one or two packets are pushed to every matching connection.
  for (const auto& connection : connections) {
    int bandwidth = connection->bandwidth();
    if (!wants_video(bandwidth)) continue;
    connection->push(bandwidth == NDIlib_recv_bandwidth_lowest ? proxy : full);
  }
}

// Pushes one shared packet to every active connection whose bandwidth passes wants.
void Sender::distribute(const PacketRef& packet, bool (*wants)(int bandwidth)) {
  for (const auto& connection : active_connections()) {
    if (wants(connection->bandwidth())) connection->push(packet);
  }
}

void Sender::send_audio(const NDIlib_audio_frame_v2_t& frame) {
  // Missing or empty audio is dropped.
  if (!frame.data || frame.no_channels <= 0 || frame.no_samples <= 0) return;
  // Example: 480 samples make a 1920-byte row. A stride of 0 means 1920, a stride of 2048 leaves
  // 128 padding bytes per channel, and a stride of 1000 is rejected.
  size_t row = static_cast<size_t>(frame.no_samples) * sizeof(float);
  size_t stride = frame.channel_stride_in_bytes > 0 ? static_cast<size_t>(frame.channel_stride_in_bytes) : row;
  if (stride < row) return;
  auto packet = std::make_shared<OutPacket>();
  packet->type = wire::MessageType::Audio;
  packet->audio.sample_rate = frame.sample_rate;
  packet->audio.channels = frame.no_channels;
  packet->audio.samples = frame.no_samples;
  packet->audio.channel_stride = static_cast<int32_t>(stride);
  int64_t timestamp = now_100ns();
  packet->audio.timecode = frame.timecode == NDIlib_send_timecode_synthesize ? timestamp : frame.timecode;
  packet->audio.timestamp = timestamp;
  // The planar layout keeps the caller's stride: 2 channels at stride 2048 take 4096 bytes.
  packet->data_size = stride * static_cast<size_t>(frame.no_channels);
  packet->audio.data_size = packet->data_size;
  packet->data = audio_pool_->take(packet->data_size);
  packet->pool = audio_pool_;
  const auto* in = reinterpret_cast<const uint8_t*>(frame.data);
  for (int c = 0; c < frame.no_channels; ++c) {
    // Only the samples are read from the caller's buffer; the padding is sent as zeros.
    uint8_t* out = packet->data.data() + stride * static_cast<size_t>(c);
    std::memcpy(out, in + stride * static_cast<size_t>(c), row);
    if (stride > row) std::memset(out + row, 0, stride - row);
  }
  if (frame.metadata) packet->text = frame.metadata;
  packet->audio.metadata_size = packet->text.size();
  distribute(packet, wants_audio);
}

// Interleaved float samples are transposed into the tightly packed planar layout that send_audio
// also produces.
void Sender::send_audio_interleaved(const NDIlib_audio_frame_interleaved_32f_t& frame) {
  if (!frame.data || frame.no_channels <= 0 || frame.no_samples <= 0) return;
  const int channels = frame.no_channels;
  const int samples = frame.no_samples;
  auto packet = std::make_shared<OutPacket>();
  packet->type = wire::MessageType::Audio;
  packet->audio.sample_rate = frame.sample_rate;
  packet->audio.channels = channels;
  packet->audio.samples = samples;
  packet->audio.channel_stride = samples * static_cast<int32_t>(sizeof(float));
  int64_t timestamp = now_100ns();
  packet->audio.timecode = frame.timecode == NDIlib_send_timecode_synthesize ? timestamp : frame.timecode;
  packet->audio.timestamp = timestamp;
  packet->data_size = static_cast<size_t>(channels) * samples * sizeof(float);
  packet->audio.data_size = packet->data_size;
  packet->data = audio_pool_->take(packet->data_size);
  packet->pool = audio_pool_;
  auto* planar = reinterpret_cast<float*>(packet->data.data());
  for (int s = 0; s < samples; ++s) {
    for (int c = 0; c < channels; ++c) {
      // Example with 2 channels: data[2], sample 1 of channel 0, goes to planar[1], and data[3]
      // goes to planar[samples + 1].
      planar[static_cast<size_t>(c) * samples + s] = frame.data[static_cast<size_t>(s) * channels + c];
    }
  }
  distribute(packet, wants_audio);
}

// Always returns true; the text goes to every active connection whatever its bandwidth.
bool Sender::send_metadata(const std::string& text) {
  distribute(metadata_packet(text), wants_everything);
  return true;
}

NDIlib_frame_type_e Sender::capture(NDIlib_metadata_frame_t* frame, uint32_t timeout_ms) {
  if (!frame) return NDIlib_frame_type_none;
  std::unique_lock lock(inbox_mutex_);
  // Waits up to timeout_ms for a receiver text; a zero timeout checks only once.
  if (!inbox_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !inbox_.empty(); })) {
    return NDIlib_frame_type_none;
  }
  std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  auto copy = c_text(text);
  frame->data = copy.get();
  // The length counts the text plus one byte.
  frame->length = static_cast<int>(text.size() + 1);
  frame->timecode = now_100ns();
  // The copy stays alive in held_, keyed by the pointer handed out, until free_metadata erases it.
  held_.emplace(copy.get(), std::move(copy));
  return NDIlib_frame_type_metadata;
}

// Frees by the data pointer that capture returned; a pointer not in held_ erases nothing.
void Sender::free_metadata(const NDIlib_metadata_frame_t* frame) {
  if (!frame || !frame->data) return;
  std::lock_guard lock(inbox_mutex_);
  held_.erase(frame->data);
}

bool Sender::get_tally(NDIlib_tally_t* tally, uint32_t timeout_ms) {
  std::unique_lock lock(tally_mutex_);
  auto differs = [this] {
    return tally_.on_program != tally_reported_.on_program || tally_.on_preview != tally_reported_.on_preview;
  };
  // Returns true only when the tally differs from the last one reported. Even on timeout, the
  // current value is recorded as reported and returned.
  bool changed = tally_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), differs);
  tally_reported_ = tally_;
  if (tally) *tally = tally_;
  return changed;
}

int Sender::connections(uint32_t timeout_ms) {
  std::unique_lock lock(connections_mutex_);
  auto count = [this] {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& c) { return c->active(); }));
  };
  // Waits until at least one welcomed connection exists or the timeout passes, then returns the
  // count at that moment, which may be 0.
  connections_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count() > 0; });
  return count();
}

// Affects only connections welcomed later; texts already queued stay queued.
void Sender::clear_connection_metadata() {
  std::lock_guard lock(connections_mutex_);
  connection_metadata_.clear();
}

void Sender::add_connection_metadata(const std::string& text) {
  {
    std::lock_guard lock(connections_mutex_);
    connection_metadata_.push_back(text);
  }
  // The text is kept for future connections and is also sent now to current ones, at every
  // bandwidth.
  distribute(metadata_packet(text), wants_everything);
}

}  // namespace ndi_loopback
