/*
 * Connects to a loopback NDI source and turns its messages into frames that the NDI capture calls
 * hand out. A reader thread started by create dials the target stored by connect: open_link
 * exchanges hello and welcome, and session polls the link. A routing source only sends redirects,
 * so session opens a second, data link to the routed source. read_from passes each message to a
 * take_ method, and enqueue keeps the resulting Items within count and byte limits until capture
 * pops them. hand_out records each delivered frame in held_ under its data pointer until
 * free_frame returns the block to its pool, and control can script frames and answers ahead of
 * real ones.
 */
#include "receiver.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "ndi_pixel_convert.h"
#include "runtime_common.h"
#include "test_control.h"

namespace ndi_loopback {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Per-kind caps on queued items, indexed by queue_index; when a kind is full its oldest item is
// dropped to admit the new one.
constexpr std::array<size_t, 4> kQueueLimits = {3, 256, 256, 8};  // video, audio, metadata, status
// How long open_link waits for the welcome after sending its hello before it gives up on that
// address.
constexpr int kWelcomeTimeoutMs = 2000;

// Status changes and any other type share slot 3, which enqueue counts in queued_ but never in
// dropped_.
int queue_index(NDIlib_frame_type_e type) {
  switch (type) {
    case NDIlib_frame_type_video:
      return 0;
    case NDIlib_frame_type_audio:
      return 1;
    case NDIlib_frame_type_metadata:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

// The header's size covers the record plus the text. All three chunks go out in one write_all
// under write_mutex, so the reader thread's tally and the caller's send_metadata cannot interleave
// bytes on one socket. The const_casts only satisfy iovec; the buffers are only read.
bool Link::send_message(wire::MessageType type, const void* record, size_t record_size, const std::string& text) {
  wire::MessageHeader header{wire::kMagic, static_cast<uint32_t>(type), record_size + text.size()};
  iovec chunks[3] = {{&header, sizeof header},
                     {const_cast<void*>(record), record_size},
                     {const_cast<char*>(text.data()), text.size()}};
  std::lock_guard lock(write_mutex);
  return write_all(fd.get(), chunks, 3);
}

// ---------------------------------------------------------------------------------------------
// Creation, connection, destruction

std::unique_ptr<Receiver> Receiver::create(const NDIlib_recv_create_v3_t& settings) {
  std::unique_ptr<Receiver> receiver(new Receiver());
  // Without a wake descriptor no wait could be cut short, so creation fails.
  if (receiver->wake_.fd() < 0) return nullptr;
  receiver->color_format_ = settings.color_format;
  receiver->bandwidth_ = settings.bandwidth;
  receiver->receiver_name_ = settings.recv_name ? settings.recv_name : "Receiver";
  const auto limits = control::limits();
  receiver->read_limits_.max_message_bytes = limits.max_message_bytes;
  // Poll timeouts are int, so a larger setting is clamped: 4294967295 becomes 2147483647.
  receiver->stall_timeout_ms_ = static_cast<int>(std::min<uint32_t>(limits.stall_timeout_ms, INT32_MAX));
  receiver->max_queued_bytes_ = limits.max_queued_bytes;
  // The target is stored before the thread starts, so the thread's first wait already sees it.
  receiver->connect(&settings.source_to_connect_to);
  Receiver* raw = receiver.get();
  // The raw pointer stays valid because the destructor joins this thread.
  receiver->reader_ = std::thread([raw] { raw->run(); });
  return receiver;
}

// Order matters: stop_ ends the condition waits, the wake ends polls, and shutting down the
// sockets ends blocked reads. Only then can the join return.
Receiver::~Receiver() {
  {
    std::lock_guard lock(target_mutex_);
    stop_ = true;
    target_cv_.notify_all();
  }
  wake_.wake();
  {
    std::lock_guard lock(link_mutex_);
    // Under link_mutex_ the link pointers cannot be reset while their sockets are being shut down.
    if (data_link_) shutdown_socket(data_link_->fd.get());
    if (control_link_) shutdown_socket(control_link_->fd.get());
  }
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(held_mutex_);
  // Frames the caller never freed are counted as released, so control's count stays balanced with
  // frame_held.
  for (size_t i = 0; i < held_.size(); ++i) control::frame_released();
  held_.clear();
}

// A null source, or one with both name and url empty, clears the target and the reader thread
// idles. Either way the generation bump makes any running session and read give up.
void Receiver::connect(const NDIlib_source_t* source) {
  std::optional<Target> target;
  if (source && ((source->name && *source->name) || (source->url && *source->url))) {
    target = Target{text_or_empty(source->name), text_or_empty(source->url)};
  }
  {
    std::lock_guard lock(target_mutex_);
    target_ = std::move(target);
    ++generation_;
    target_cv_.notify_all();
  }
  wake_.wake();
}

// Serves as the abort test for sessions and reads.
bool Receiver::target_changed(uint64_t generation) {
  std::lock_guard lock(target_mutex_);
  return stop_ || generation != generation_;
}

std::string Receiver::source_name() {
  std::lock_guard lock(target_mutex_);
  return target_ ? target_->name : std::string();
}

// ---------------------------------------------------------------------------------------------
// The reader thread

void Receiver::run() {
  // The backoff is reset only when the generation differs from the last one dialled, so repeated
  // redials of one target keep lengthening their waits.
  uint64_t dialled_generation = 0;
  for (;;) {
    std::optional<Target> target;
    uint64_t generation = 0;
    {
      std::unique_lock lock(target_mutex_);
      target_cv_.wait(lock, [this] { return stop_ || target_.has_value(); });
      if (stop_) return;
      target = target_;
      generation = generation_;
    }
    // Another source asked for: it is dialled at once, and its waits start short again.
    if (generation != dialled_generation) backoff_.reset();
    dialled_generation = generation;
    // Drained before dialling so that the wake from the connect that chose this target does not
    // abandon the welcome wait in open_link.
    wake_.drain();
    auto control = open_link(*target);
    if (!control) {
      wait_before_redial(generation);
      continue;
    }
    {
      std::lock_guard lock(link_mutex_);
      // Published so that the destructor can shut this socket down.
      control_link_ = control;
    }
    session(control, generation);
    {
      std::lock_guard lock(link_mutex_);
      control_link_.reset();
    }
    // A source that keeps breaking its connections is not redialled in a tight loop.
    wait_before_redial(generation);
  }
}

// The backoff interval is taken even when the wait is simulated. Endless waits only for stop or a
// new generation, and Real waits at most the interval; both end early on either.
void Receiver::wait_before_redial(uint64_t generation) {
  const std::chrono::milliseconds wait = backoff_.next();
  std::unique_lock lock(target_mutex_);
  const auto woken = [&] { return stop_ || generation != generation_; };
  switch (control::redial_wait(wait)) {
    case control::RedialWait::Simulated:
      return;
    case control::RedialWait::Endless:
      target_cv_.wait(lock, woken);
      return;
    case control::RedialWait::Real:
      target_cv_.wait_for(lock, wait, woken);
      return;
  }
}

// The stored url is tried first. After that, for a named target, each scanned entry with the same
// name and a different url is tried in scan order, and the first welcome wins.
std::shared_ptr<Link> Receiver::open_link(const Target& target) {
  auto try_url = [&](const std::string& url) -> std::shared_ptr<Link> {
    Fd fd = connect_loopback(url);
    if (!fd) return nullptr;
    auto link = std::make_shared<Link>();
    link->fd = std::move(fd);
    // The receiver name follows the record as its text, and the record carries its length.
    wire::HelloRecord hello{bandwidth_, 0, receiver_name_.size()};
    if (!link->send_message(wire::MessageType::Hello, &hello, sizeof hello, receiver_name_)) return nullptr;
    // Wait for the welcome; a connect() or the destructor cuts the wait short.
    pollfd fds[2] = {{link->fd.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    // Fails on timeout, on a poll error, or on any wake, even when the welcome is already
    // readable.
    if (::poll(fds, 2, kWelcomeTimeoutMs) <= 0 || fds[1].revents || !fds[0].revents) return nullptr;
    // A wake during the welcome is a connect() or the destructor: this link is no longer wanted.
    SocketSource in(link->fd.get(), stall_timeout_ms_, &wake_, [] { return true; });
    Message welcome;
    if (read_message(in, read_limits_, video_pool_, audio_pool_, &welcome) != ReadOutcome::Message ||
        welcome.type != wire::MessageType::Welcome) {
      return nullptr;
    }
    link->name = std::move(welcome.text);
    // A stale address may now belong to another source: only the named one will do.
    if (!target.name.empty() && link->name != target.name) return nullptr;
    // Any kind other than Routing is treated as a sender.
    const bool routing = welcome.welcome.kind == static_cast<uint32_t>(wire::SourceKind::Routing);
    link->kind = routing ? wire::SourceKind::Routing : wire::SourceKind::Sender;
    return link;
  };
  if (!target.url.empty()) {
    if (auto link = try_url(target.url)) return link;
  }
  // A nameless target whose url failed has nothing left to try.
  if (target.name.empty()) return nullptr;
  for (const auto& entry : scanner_.scan()) {
    if (entry.name != target.name || entry.url == target.url) continue;
    if (auto link = try_url(entry.url)) return link;
  }
  return nullptr;
}

// A sender's control link is its data link too. For a routing source, data links are dialled to
// each redirect, retried after backoff waits. The loop ends when the target changes or the control
// link breaks; the data link is dropped first, then the control socket is shut down.
void Receiver::session(const std::shared_ptr<Link>& control, uint64_t generation) {
  std::shared_ptr<Link> data;
  std::optional<Target> route;  // where a routing source sends us
  SteadyClock::time_point last_attempt{};
  std::chrono::milliseconds retry_wait{0};  // before the next dial of the routed source
  if (control->kind == wire::SourceKind::Sender) {
    data = control;
    data_connected(data);
  }
  // Only a separate data socket is shut here. data_lost runs whenever a data link existed, the
  // sender's shared one included.
  auto drop_data = [&] {
    if (data && data != control) {
      shutdown_socket(data->fd.get());
    }
    if (data) data_lost();
    data.reset();
  };

  for (;;) {
    if (target_changed(generation)) break;
    // last_attempt starts at the clock's epoch and retry_wait at zero, so a fresh route is dialled
    // at once.
    if (!data && route && SteadyClock::now() - last_attempt >= retry_wait) {
      last_attempt = SteadyClock::now();
      data = open_link(*route);
      if (data) {
        data_connected(data);
      } else {
        // A failed dial keeps the route and waits one backoff interval before the next one.
        retry_wait = backoff_.next();
      }
    }
    pollfd fds[3] = {{wake_.fd(), POLLIN, 0}, {control->fd.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    int count = 2;
    if (data && data != control) {
      fds[2].fd = data->fd.get();
      count = 3;
    }
    int timeout = 500;
    if (!data && route) {
      // With a 300 ms wait and 120 ms gone, poll sleeps 180 ms. An overdue retry gives 0, so poll
      // returns at once and the loop redials.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_attempt + retry_wait - SteadyClock::now());
      timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 500));
    }
    int n = ::poll(fds, static_cast<nfds_t>(count), timeout);
    // Timeouts and poll errors just loop, which rechecks the target and any due redial.
    if (n <= 0) continue;
    // A wake skips reading this pass so the target check at the top runs first; pending data is
    // read on the next pass.
    if (fds[0].revents) {
      wake_.drain();
      continue;
    }
    if (fds[1].revents) {
      std::optional<Target> redirect;
      // For a sender, the control link carries frames, so it is read as data. A broken control
      // link ends the session.
      if (!read_from(*control, data == control, generation, &redirect)) break;
      if (redirect) {
        drop_data();
        // An empty redirect clears the route: no data link until another redirect names a source.
        route = redirect->name.empty() && redirect->url.empty() ? std::nullopt : redirect;
        last_attempt = {};
        retry_wait = std::chrono::milliseconds{0};
        backoff_.reset();
      }
    }
    // The data check matters because a redirect on the control link may have dropped the data link
    // earlier in this pass.
    if (count == 3 && fds[2].revents && data) {
      std::optional<Target> redirect;
      // A broken data link keeps the route and the control link; the same source is redialled
      // after a backoff wait.
      if (!read_from(*data, true, generation, &redirect)) {
        drop_data();
        last_attempt = SteadyClock::now();
        retry_wait = backoff_.next();
      } else if (redirect) {
        // A routing source routed to another one: follow it.
        drop_data();
        route = redirect->name.empty() && redirect->url.empty() ? std::nullopt : redirect;
        last_attempt = {};
        retry_wait = std::chrono::milliseconds{0};
        backoff_.reset();
      }
    }
  }
  drop_data();
  shutdown_socket(control->fd.get());
}

void Receiver::data_connected(const std::shared_ptr<Link>& link) {
  // Sequence expectations restart so that the new source's numbering is not counted as frames
  // missed from the old one.
  expected_sequence_ = {};
  {
    std::lock_guard lock(link_mutex_);
    data_link_ = link;
  }
  data_connected_ = true;
  // A stored tally is sent again so that each newly connected source learns the current state.
  std::optional<NDIlib_tally_t> tally;
  {
    std::lock_guard lock(tally_mutex_);
    tally = tally_;
  }
  if (tally) {
    std::string text = tally_xml(tally->on_program, tally->on_preview);
    wire::MetadataRecord record{0, 0, text.size()};
    link->send_message(wire::MessageType::Metadata, &record, sizeof record, text);
  }
  Item status;
  status.type = NDIlib_frame_type_status_change;
  enqueue(std::move(status));
}

void Receiver::data_lost() {
  {
    std::lock_guard lock(link_mutex_);
    data_link_.reset();
  }
  data_connected_ = false;
  // PTZ support belongs to a source and must be announced again in the capabilities metadata of
  // the next one.
  ptz_supported_ = false;
  Item status;
  status.type = NDIlib_frame_type_status_change;
  enqueue(std::move(status));
}

// Expected 5 and sequence 8 give 3 missed: total grows by 4, dropped by 3, and 9 is expected next.
// A lower or repeated sequence counts once, with no misses, and moves the expectation back.
void Receiver::count_sequence(int kind, uint64_t sequence) {
  uint64_t expected = expected_sequence_[kind];
  uint64_t missed = sequence > expected ? sequence - expected : 0;
  expected_sequence_[kind] = sequence + 1;
  total_[kind] += static_cast<int64_t>(missed + 1);
  dropped_[kind] += static_cast<int64_t>(missed);
}

// Returns false only for a broken read. Redirects are reported from either link, while frames are
// only taken from a data link.
bool Receiver::read_from(Link& link, bool is_data, uint64_t generation, std::optional<Target>* redirect) {
  // A connect() to another source abandons a message that is still coming.
  SocketSource in(link.fd.get(), stall_timeout_ms_, &wake_,
                  [this, generation] { return target_changed(generation); });
  Message message;
  switch (read_message(in, read_limits_, video_pool_, audio_pool_, &message)) {
    case ReadOutcome::Broken:
      return false;
    case ReadOutcome::Dropped:
      if (is_data) count_dropped(message);
      return true;
    case ReadOutcome::Message:
      break;
  }
  if (message.type == wire::MessageType::Redirect) {
    *redirect = Target{std::move(message.text), std::move(message.url)};
    return true;
  }
  // A routing source's own link only routes; frames come over the data link.
  if (!is_data) return true;
  switch (message.type) {
    case wire::MessageType::Video:
      // Only arriving video or audio resets the backoff; metadata alone does not show a working
      // source.
      backoff_.reset();
      take_video(message);
      break;
    case wire::MessageType::Audio:
      backoff_.reset();
      take_audio(message);
      break;
    case wire::MessageType::Metadata:
      take_metadata(message);
      break;
    default:
      break;
  }
  return true;
}

// The dropped message adds to total through count_sequence and once more to dropped. Expected 5
// with a dropped message numbered 5 gives total +1 and dropped +1.
void Receiver::count_dropped(const Message& message) {
  int kind = -1;
  uint64_t sequence = 0;
  switch (message.type) {
    case wire::MessageType::Video:
      kind = 0;
      sequence = message.video.sequence;
      break;
    case wire::MessageType::Audio:
      kind = 1;
      sequence = message.audio.sequence;
      break;
    case wire::MessageType::Metadata:
      kind = 2;
      sequence = message.metadata.sequence;
      break;
    default:
      return;
  }
  count_sequence(kind, sequence);
  ++dropped_[kind];
}

void Receiver::take_video(Message& message) {
  convert_for_delivery(message, color_format_, video_pool_);
  const wire::VideoRecord& record = message.video;
  Item item;
  item.type = NDIlib_frame_type_video;
  item.video.xres = record.xres;
  item.video.yres = record.yres;
  item.video.fourcc = static_cast<NDIlib_FourCC_video_type_e>(record.fourcc);
  item.video.frame_rate_N = record.frame_rate_n;
  item.video.frame_rate_D = record.frame_rate_d;
  item.video.picture_aspect_ratio = record.aspect;
  item.video.frame_format_type = static_cast<NDIlib_frame_format_type_e>(record.frame_format);
  item.video.timecode = record.timecode;
  item.video.timestamp = record.timestamp;
  item.video.line_stride_in_bytes = record.line_stride;
  // The item takes the block and the pool it goes back to, and the message keeps no pool of its
  // own.
  item.block = std::move(message.data);
  item.pool = message.pool;
  message.pool = nullptr;
  item.video.data = item.block.data();
  // Bytes count the pixels and the metadata text toward the byte budget.
  item.bytes = record.data_size + message.text.size();
  if (!message.text.empty()) {
    item.text = c_text(message.text);
    item.video.metadata = item.text.get();
  }
  count_sequence(0, record.sequence);
  enqueue(std::move(item));
}

void Receiver::take_audio(Message& message) {
  const wire::AudioRecord& record = message.audio;
  Item item;
  item.type = NDIlib_frame_type_audio;
  item.audio.sample_rate = record.sample_rate;
  item.audio.no_channels = record.channels;
  item.audio.no_samples = record.samples;
  item.audio.channel_stride_in_bytes = record.channel_stride;
  item.audio.timecode = record.timecode;
  item.audio.timestamp = record.timestamp;
  item.block = std::move(message.data);
  item.pool = message.pool;
  message.pool = nullptr;
  item.audio.data = reinterpret_cast<float*>(item.block.data());
  item.bytes = record.data_size + message.text.size();
  if (!message.text.empty()) {
    item.text = c_text(message.text);
    item.audio.metadata = item.text.get();
  }
  count_sequence(1, record.sequence);
  enqueue(std::move(item));
}

void Receiver::take_metadata(Message& message) {
  bool ptz = false;
  // exchange stores the new value. A status change is queued only when parsed capabilities flip
  // PTZ support, and the metadata frame itself is queued either way.
  if (parse_capabilities_xml(message.text, &ptz) && ptz != ptz_supported_.exchange(ptz)) {
    Item status;
    status.type = NDIlib_frame_type_status_change;
    enqueue(std::move(status));
  }
  count_sequence(2, message.metadata.sequence);
  Item item;
  item.type = NDIlib_frame_type_metadata;
  item.text = c_text(message.text);
  // The length includes the terminating null.
  item.text_length = static_cast<int>(message.text.size() + 1);
  item.timecode = message.metadata.timecode;
  item.bytes = message.text.size();
  enqueue(std::move(item));
}

void Receiver::enqueue(Item item) {
  std::lock_guard lock(queue_mutex_);
  // A frame dropped to make room for bytes is freed, not kept for reuse.
  auto drop = [this](std::deque<Item>::iterator it, bool for_room) {
    int kind = queue_index(it->type);
    // Status items are dropped silently, without counting in dropped_.
    if (kind < 3) ++dropped_[kind];
    --queued_[kind];
    queued_bytes_ -= it->bytes;
    // Dropped for the count limit, its block goes back to its pool. Dropped for room, the block is
    // freed with the erased item.
    if (!for_room) release(*it);
    queue_.erase(it);
  };
  int kind = queue_index(item.type);
  if (queued_[kind] >= kQueueLimits[kind]) {
    auto oldest =
        std::find_if(queue_.begin(), queue_.end(), [kind](const Item& i) { return queue_index(i.type) == kind; });
    if (oldest != queue_.end()) drop(oldest, false);
  }
  // Frames also fit a byte budget, video and audio together with the frames handed out and the
  // blocks kept for reuse: the kept blocks go first, then the oldest frames of any kind (the
  // newest is kept even when it alone is over the budget).
  if (item.bytes > 0 && kept_bytes() + item.bytes > max_queued_bytes_) {
    // Kept pool blocks are the first to be freed when the budget is exceeded.
    video_pool_.clear();
    audio_pool_.clear();
  }
  // Budget 100, 90 kept and a 30-byte item: the oldest items with bytes are dropped until at most
  // 70 remain kept.
  while (item.bytes > 0 && kept_bytes() + item.bytes > max_queued_bytes_) {
    auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.bytes > 0; });
    // With nothing left to drop, the new item is queued even though it exceeds the budget.
    if (oldest == queue_.end()) break;
    drop(oldest, true);
  }
  ++queued_[kind];
  queued_bytes_ += item.bytes;
  queue_.push_back(std::move(item));
  control::receiver_kept(kept_bytes());
  queue_cv_.notify_one();
}

uint64_t Receiver::kept_bytes() {
  return queued_bytes_.load() + held_bytes_.load() + video_pool_.kept_bytes() + audio_pool_.kept_bytes();
}

// Null pools and empty blocks are ignored. A block is pooled only if its full capacity still fits
// the budget; otherwise it is freed when this call returns.
void Receiver::give_back(BlockPool* pool, Block block) {
  if (!pool || !block.bytes) return;
  if (kept_bytes() + block.capacity > max_queued_bytes_) return;  // freed here
  pool->give(std::move(block));
  control::receiver_kept(kept_bytes());
}

void Receiver::release(Item& item) { give_back(item.pool, std::move(item.block)); }

// ---------------------------------------------------------------------------------------------
// Capture and free

NDIlib_frame_type_e Receiver::hand_out(Item& item, NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                                       NDIlib_metadata_frame_t* metadata) {
  // The key is the pointer the caller will later pass to free_frame: the frame data, else its
  // metadata text.
  const void* key = nullptr;
  switch (item.type) {
    case NDIlib_frame_type_video:
      *video = item.video;
      key = item.video.data ? static_cast<const void*>(item.video.data) : item.video.metadata;
      break;
    case NDIlib_frame_type_audio:
      *audio = item.audio;
      key = item.audio.data ? static_cast<const void*>(item.audio.data) : item.audio.metadata;
      break;
    case NDIlib_frame_type_metadata:
      metadata->data = item.text.get();
      metadata->length = item.text ? item.text_length : 0;
      metadata->timecode = item.timecode;
      key = item.text.get();
      break;
    default:
      // Status changes and other types carry nothing to hold.
      return item.type;
  }
  // Without a key nothing is held, and the item's block and text go with the item.
  if (key) {
    std::lock_guard lock(held_mutex_);
    Held& held = held_[key];
    held_bytes_ -= held.bytes;  // a key handed out again replaces its record
    held = Held{std::move(item.block), item.pool, std::move(item.text), item.bytes};
    held_bytes_ += item.bytes;
    control::frame_held();
  }
  return item.type;
}

// Scripted frames for this source come before queued ones. Entries whose type the caller asked no
// pointer for are consumed and skipped, and the first delivered one returns true.
bool Receiver::deliver_scripted(NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                                NDIlib_metadata_frame_t* metadata, NDIlib_frame_type_e* type) {
  if (!control::any_scripted()) return false;
  std::string name = source_name();
  while (auto scripted = control::next_scripted(name)) {
    Item item;
    item.type = scripted->type;
    if (item.type == NDIlib_frame_type_video) {
      if (!video) continue;
      item.video = scripted->video;
      item.video.data = nullptr;
      item.video.metadata = nullptr;
      // Scripted data is copied into a pool block so that free_frame returns it like a received
      // frame; a scripted null leaves data null.
      if (!scripted->video_data_null) {
        item.block = video_pool_.take(scripted->video_data.size());
        item.pool = &video_pool_;
        if (!scripted->video_data.empty()) {
          std::memcpy(item.block.data(), scripted->video_data.data(), scripted->video_data.size());
        }
        item.video.data = item.block.data();
      }
    } else if (item.type == NDIlib_frame_type_audio) {
      if (!audio) continue;
      item.audio = scripted->audio;
      item.audio.data = nullptr;
      item.audio.metadata = nullptr;
      if (!scripted->audio_data_null) {
        // The scripted audio is a count of floats, so its byte size is four times that count.
        size_t bytes = scripted->audio_data.size() * sizeof(float);
        item.block = audio_pool_.take(bytes);
        item.pool = &audio_pool_;
        if (bytes > 0) std::memcpy(item.block.data(), scripted->audio_data.data(), bytes);
        item.audio.data = reinterpret_cast<float*>(item.block.data());
      }
    } else if (item.type == NDIlib_frame_type_metadata) {
      if (!metadata) continue;
      if (scripted->metadata) {
        item.text = c_text(*scripted->metadata);
        item.text_length = static_cast<int>(scripted->metadata->size() + 1);
      }
    }
    *type = hand_out(item, video, audio, metadata);
    return true;
  }
  return false;
}

// Items the caller has no pointer for go back to their pools and are skipped, while status changes
// are always returned. The queue lock is released before hand_out, which takes held_mutex_.
NDIlib_frame_type_e Receiver::capture(NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                                      NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms) {
  NDIlib_frame_type_e type = NDIlib_frame_type_none;
  if (deliver_scripted(video, audio, metadata, &type)) return type;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    while (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      --queued_[queue_index(item.type)];
      queued_bytes_ -= item.bytes;
      bool wanted = (item.type == NDIlib_frame_type_video && video) ||
                    (item.type == NDIlib_frame_type_audio && audio) ||
                    (item.type == NDIlib_frame_type_metadata && metadata) ||
                    item.type == NDIlib_frame_type_status_change;
      if (!wanted) {
        release(item);
        continue;
      }
      lock.unlock();
      return hand_out(item, video, audio, metadata);
    }
    // Spurious wakeups loop. After a timeout, an item that arrived in the meantime is still
    // delivered.
    if (queue_cv_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
      return NDIlib_frame_type_none;
    }
  }
}

void Receiver::free_frame(const void* key) {
  // Unknown or already freed keys are ignored, so a second free does nothing.
  if (!key) return;
  Held held;
  {
    std::lock_guard lock(held_mutex_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    held = std::move(it->second);
    held_.erase(it);
    held_bytes_ -= held.bytes;
  }
  control::frame_released();
  // The block is returned outside held_mutex_, against the budget that no longer counts it.
  give_back(held.pool, std::move(held.block));
}

// ---------------------------------------------------------------------------------------------
// Towards the source

bool Receiver::send_metadata(const std::string& text) {
  // Returns false when no data link exists. Only the data link is used, so a routing source's own
  // link never receives metadata.
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(link_mutex_);
    link = data_link_;
  }
  if (!link) return false;
  wire::MetadataRecord record{now_100ns(), 0, text.size()};
  return link->send_message(wire::MessageType::Metadata, &record, sizeof record, text);
}

// The tally is stored even without a link so that data_connected can resend it. The send result is
// ignored, and the call always returns true.
bool Receiver::set_tally(const NDIlib_tally_t& tally) {
  {
    std::lock_guard lock(tally_mutex_);
    tally_ = tally;
  }
  send_metadata(tally_xml(tally.on_program, tally.on_preview));
  return true;
}

void Receiver::performance(NDIlib_recv_performance_t* total, NDIlib_recv_performance_t* dropped) {
  // Scripted figures for this source replace the counted ones; indices 0 to 2 are video, audio and
  // metadata.
  if (auto scripted = control::scripted_performance(source_name())) {
    if (total) *total = scripted->total;
    if (dropped) *dropped = scripted->dropped;
    return;
  }
  if (total) *total = NDIlib_recv_performance_t{total_[0], total_[1], total_[2]};
  if (dropped) *dropped = NDIlib_recv_performance_t{dropped_[0], dropped_[1], dropped_[2]};
}

int Receiver::connections() {
  if (auto scripted = control::scripted_connections(source_name())) return *scripted;
  // Only one data link exists at a time, so the count is 0 or 1.
  return data_connected_ ? 1 : 0;
}

bool Receiver::ptz_supported() {
  if (auto scripted = control::scripted_ptz(source_name())) return *scripted;
  return ptz_supported_;
}

bool Receiver::send_ptz(const std::string& text) {
  std::string name = source_name();
  // Scripted PTZ records the command instead of sending it, and fails when the script says PTZ is
  // unsupported.
  if (auto scripted = control::scripted_ptz(name)) {
    if (!*scripted) return false;
    control::record_ptz(name, text);
    return true;
  }
  // Without announced support nothing is sent.
  if (!ptz_supported_) return false;
  return send_metadata(text);
}

}  // namespace ndi_loopback
