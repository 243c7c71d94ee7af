#include "receiver.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ndi_pixel_convert.h"
#include "runtime_common.h"
#include "test_control.h"

namespace ndi_loopback {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::array<size_t, 4> kQueueLimits = {3, 256, 256, 8};  // video, audio, metadata, status
constexpr auto kRetryInterval = std::chrono::milliseconds(50);
constexpr int kWelcomeTimeoutMs = 2000;
constexpr uint64_t kMaxTextSize = 16 << 20;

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

// Reads and forgets `size` bytes.
bool skip_bytes(int fd, uint64_t size) {
  char scratch[65536];
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch));
    if (!read_exact(fd, scratch, n)) return false;
    size -= n;
  }
  return true;
}

bool read_text(int fd, uint64_t size, std::string* text) {
  if (size > kMaxTextSize) return false;
  text->resize(size);
  return size == 0 || read_exact(fd, text->data(), size);
}

}  // namespace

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
  if (receiver->wake_.fd() < 0) return nullptr;
  receiver->color_format_ = settings.color_format;
  receiver->bandwidth_ = settings.bandwidth;
  receiver->receiver_name_ = settings.recv_name ? settings.recv_name : "Receiver";
  receiver->connect(&settings.source_to_connect_to);
  Receiver* raw = receiver.get();
  receiver->reader_ = std::thread([raw] { raw->run(); });
  return receiver;
}

Receiver::~Receiver() {
  {
    std::lock_guard lock(target_mutex_);
    stop_ = true;
    target_cv_.notify_all();
  }
  wake_.wake();
  {
    std::lock_guard lock(link_mutex_);
    if (data_link_) shutdown_socket(data_link_->fd.get());
    if (control_link_) shutdown_socket(control_link_->fd.get());
  }
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(held_mutex_);
  for (size_t i = 0; i < held_.size(); ++i) control::frame_released();
  held_.clear();
}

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
    wake_.drain();
    auto control = open_link(*target);
    if (!control) {
      std::unique_lock lock(target_mutex_);
      target_cv_.wait_for(lock, kRetryInterval, [&] { return stop_ || generation != generation_; });
      continue;
    }
    {
      std::lock_guard lock(link_mutex_);
      control_link_ = control;
    }
    session(control, generation);
    std::lock_guard lock(link_mutex_);
    control_link_.reset();
  }
}

std::shared_ptr<Link> Receiver::open_link(const Target& target) {
  auto try_url = [&](const std::string& url) -> std::shared_ptr<Link> {
    Fd fd = connect_loopback(url);
    if (!fd) return nullptr;
    auto link = std::make_shared<Link>();
    link->fd = std::move(fd);
    wire::HelloRecord hello{bandwidth_, 0, receiver_name_.size()};
    if (!link->send_message(wire::MessageType::Hello, &hello, sizeof hello, receiver_name_)) return nullptr;
    // Wait for the welcome; a connect() or the destructor cuts the wait short.
    pollfd fds[2] = {{link->fd.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, kWelcomeTimeoutMs) <= 0 || fds[1].revents || !fds[0].revents) return nullptr;
    wire::MessageHeader header{};
    wire::WelcomeRecord welcome{};
    if (!read_exact(link->fd.get(), &header, sizeof header) || header.magic != wire::kMagic ||
        header.type != static_cast<uint32_t>(wire::MessageType::Welcome) || header.size < sizeof welcome ||
        !read_exact(link->fd.get(), &welcome, sizeof welcome) || header.size != sizeof welcome + welcome.name_size ||
        !read_text(link->fd.get(), welcome.name_size, &link->name)) {
      return nullptr;
    }
    // A stale address may now belong to another source: only the named one will do.
    if (!target.name.empty() && link->name != target.name) return nullptr;
    link->kind = welcome.kind == static_cast<uint32_t>(wire::SourceKind::Routing) ? wire::SourceKind::Routing
                                                                                  : wire::SourceKind::Sender;
    return link;
  };
  if (!target.url.empty()) {
    if (auto link = try_url(target.url)) return link;
  }
  if (target.name.empty()) return nullptr;
  for (const auto& entry : scanner_.scan()) {
    if (entry.name != target.name || entry.url == target.url) continue;
    if (auto link = try_url(entry.url)) return link;
  }
  return nullptr;
}

void Receiver::session(const std::shared_ptr<Link>& control, uint64_t generation) {
  std::shared_ptr<Link> data;
  std::optional<Target> route;  // where a routing source sends us
  SteadyClock::time_point last_attempt{};
  if (control->kind == wire::SourceKind::Sender) {
    data = control;
    data_connected(data);
  }
  auto drop_data = [&] {
    if (data && data != control) {
      shutdown_socket(data->fd.get());
    }
    if (data) data_lost();
    data.reset();
  };

  for (;;) {
    if (target_changed(generation)) break;
    if (!data && route && SteadyClock::now() - last_attempt >= kRetryInterval) {
      last_attempt = SteadyClock::now();
      data = open_link(*route);
      if (data) data_connected(data);
    }
    pollfd fds[3] = {{wake_.fd(), POLLIN, 0}, {control->fd.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    int count = 2;
    if (data && data != control) {
      fds[2].fd = data->fd.get();
      count = 3;
    }
    int timeout = (!data && route) ? static_cast<int>(kRetryInterval.count()) : 500;
    int n = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (n <= 0) continue;
    if (fds[0].revents) {
      wake_.drain();
      continue;
    }
    if (fds[1].revents) {
      std::optional<Target> redirect;
      if (!read_message(*control, data == control, &redirect)) break;
      if (redirect) {
        drop_data();
        route = redirect->name.empty() && redirect->url.empty() ? std::nullopt : redirect;
        last_attempt = {};
      }
    }
    if (count == 3 && fds[2].revents && data) {
      std::optional<Target> redirect;
      if (!read_message(*data, true, &redirect)) {
        drop_data();
        last_attempt = SteadyClock::now();
      } else if (redirect) {
        // A routing source routed to another one: follow it.
        drop_data();
        route = redirect->name.empty() && redirect->url.empty() ? std::nullopt : redirect;
        last_attempt = {};
      }
    }
  }
  drop_data();
  shutdown_socket(control->fd.get());
}

void Receiver::data_connected(const std::shared_ptr<Link>& link) {
  expected_sequence_ = {};
  {
    std::lock_guard lock(link_mutex_);
    data_link_ = link;
  }
  data_connected_ = true;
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
  ptz_supported_ = false;
  Item status;
  status.type = NDIlib_frame_type_status_change;
  enqueue(std::move(status));
}

void Receiver::count_sequence(int kind, uint64_t sequence) {
  uint64_t expected = expected_sequence_[kind];
  uint64_t missed = sequence > expected ? sequence - expected : 0;
  expected_sequence_[kind] = sequence + 1;
  total_[kind] += static_cast<int64_t>(missed + 1);
  dropped_[kind] += static_cast<int64_t>(missed);
}

bool Receiver::read_message(Link& link, bool is_data, std::optional<Target>* redirect) {
  const int fd = link.fd.get();
  wire::MessageHeader header{};
  if (!read_exact(fd, &header, sizeof header) || header.magic != wire::kMagic ||
      header.size > wire::kMaxMessageSize) {
    return false;
  }
  switch (static_cast<wire::MessageType>(header.type)) {
    case wire::MessageType::Video: {
      wire::VideoRecord record{};
      if (header.size < sizeof record || !read_exact(fd, &record, sizeof record)) return false;
      if (header.size != sizeof record + record.data_size + record.metadata_size) return false;
      const uint32_t fourcc = record.fourcc;
      const uint32_t out_fourcc = delivered_fourcc(fourcc, color_format_);
      size_t needed = frame_size_bytes(fourcc, record.xres, record.yres, record.line_stride);
      if (tight_line_stride(fourcc, 1) != 0 && (needed == 0 || needed > record.data_size)) {
        // A frame of a known format whose data does not hold its picture: nobody may read it.
        return skip_bytes(fd, record.data_size + record.metadata_size);
      }
      bool convert = out_fourcc != fourcc;
      Item item;
      item.type = NDIlib_frame_type_video;
      item.pool = &video_pool_;
      if (convert) {
        if (wire_block_.capacity < record.data_size) wire_block_ = Block{};
        if (!wire_block_.bytes) {
          wire_block_.capacity = record.data_size ? record.data_size : 1;
          wire_block_.bytes.reset(new uint8_t[wire_block_.capacity]);
        }
        if (!read_exact(fd, wire_block_.data(), record.data_size)) return false;
        int out_stride = record.xres * 4;
        item.block = video_pool_.take(static_cast<size_t>(out_stride) * record.yres);
        convert_frame(fourcc, wire_block_.data(), record.line_stride, record.xres, record.yres, out_fourcc,
                      item.block.data(), out_stride);
        item.video.line_stride_in_bytes = out_stride;
        item.video.fourcc = static_cast<NDIlib_FourCC_video_type_e>(out_fourcc);
      } else {
        item.block = video_pool_.take(record.data_size);
        if (!read_exact(fd, item.block.data(), record.data_size)) return false;
        item.video.line_stride_in_bytes = record.line_stride;
        item.video.fourcc = static_cast<NDIlib_FourCC_video_type_e>(fourcc);
      }
      std::string text;
      if (!read_text(fd, record.metadata_size, &text)) return false;
      if (!is_data) return true;
      item.video.xres = record.xres;
      item.video.yres = record.yres;
      item.video.frame_rate_N = record.frame_rate_n;
      item.video.frame_rate_D = record.frame_rate_d;
      item.video.picture_aspect_ratio = record.aspect;
      item.video.frame_format_type = static_cast<NDIlib_frame_format_type_e>(record.frame_format);
      item.video.timecode = record.timecode;
      item.video.timestamp = record.timestamp;
      item.video.data = item.block.data();
      if (!text.empty()) {
        item.text = c_text(text);
        item.video.metadata = item.text.get();
      }
      count_sequence(0, record.sequence);
      enqueue(std::move(item));
      return true;
    }
    case wire::MessageType::Audio: {
      wire::AudioRecord record{};
      if (header.size < sizeof record || !read_exact(fd, &record, sizeof record)) return false;
      if (header.size != sizeof record + record.data_size + record.metadata_size) return false;
      if (record.channels < 0 || record.samples < 0 ||
          static_cast<int64_t>(record.channel_stride) < static_cast<int64_t>(record.samples) * 4 ||
          record.data_size < static_cast<uint64_t>(record.channels) * static_cast<uint32_t>(record.channel_stride)) {
        // The samples would not fit the data: the frame is dropped.
        return skip_bytes(fd, record.data_size + record.metadata_size);
      }
      Item item;
      item.type = NDIlib_frame_type_audio;
      item.pool = &audio_pool_;
      item.block = audio_pool_.take(record.data_size);
      if (!read_exact(fd, item.block.data(), record.data_size)) return false;
      std::string text;
      if (!read_text(fd, record.metadata_size, &text)) return false;
      if (!is_data) return true;
      item.audio.sample_rate = record.sample_rate;
      item.audio.no_channels = record.channels;
      item.audio.no_samples = record.samples;
      item.audio.channel_stride_in_bytes = record.channel_stride;
      item.audio.timecode = record.timecode;
      item.audio.timestamp = record.timestamp;
      item.audio.data = reinterpret_cast<float*>(item.block.data());
      if (!text.empty()) {
        item.text = c_text(text);
        item.audio.metadata = item.text.get();
      }
      count_sequence(1, record.sequence);
      enqueue(std::move(item));
      return true;
    }
    case wire::MessageType::Metadata: {
      wire::MetadataRecord record{};
      if (header.size < sizeof record || !read_exact(fd, &record, sizeof record)) return false;
      if (header.size != sizeof record + record.size) return false;
      std::string text;
      if (!read_text(fd, record.size, &text)) return false;
      if (!is_data) return true;
      bool ptz = false;
      if (parse_capabilities_xml(text, &ptz) && ptz != ptz_supported_.exchange(ptz)) {
        Item status;
        status.type = NDIlib_frame_type_status_change;
        enqueue(std::move(status));
      }
      count_sequence(2, record.sequence);
      Item item;
      item.type = NDIlib_frame_type_metadata;
      item.text = c_text(text);
      item.text_length = static_cast<int>(text.size() + 1);
      item.timecode = record.timecode;
      enqueue(std::move(item));
      return true;
    }
    case wire::MessageType::Redirect: {
      wire::RedirectRecord record{};
      if (header.size < sizeof record || !read_exact(fd, &record, sizeof record)) return false;
      if (header.size != sizeof record + record.name_size + record.url_size) return false;
      Target target;
      if (!read_text(fd, record.name_size, &target.name) || !read_text(fd, record.url_size, &target.url)) {
        return false;
      }
      *redirect = std::move(target);
      return true;
    }
    default: {
      // Unknown messages are skipped.
      return skip_bytes(fd, header.size);
    }
  }
}

void Receiver::enqueue(Item item) {
  std::lock_guard lock(queue_mutex_);
  int kind = queue_index(item.type);
  if (queued_[kind] >= kQueueLimits[kind]) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (queue_index(it->type) != kind) continue;
      if (kind < 3) ++dropped_[kind];
      release(*it);
      queue_.erase(it);
      --queued_[kind];
      break;
    }
  }
  ++queued_[kind];
  queue_.push_back(std::move(item));
  queue_cv_.notify_one();
}

void Receiver::release(Item& item) {
  if (item.pool && item.block.bytes) item.pool->give(std::move(item.block));
}

// ---------------------------------------------------------------------------------------------
// Capture and free

NDIlib_frame_type_e Receiver::hand_out(Item& item, NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
                                       NDIlib_metadata_frame_t* metadata) {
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
      return item.type;
  }
  if (key) {
    std::lock_guard lock(held_mutex_);
    held_[key] = Held{std::move(item.block), item.pool, std::move(item.text)};
    control::frame_held();
  }
  return item.type;
}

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
    if (queue_cv_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
      return NDIlib_frame_type_none;
    }
  }
}

void Receiver::free_frame(const void* key) {
  if (!key) return;
  Held held;
  {
    std::lock_guard lock(held_mutex_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    held = std::move(it->second);
    held_.erase(it);
  }
  control::frame_released();
  if (held.pool && held.block.bytes) held.pool->give(std::move(held.block));
}

// ---------------------------------------------------------------------------------------------
// Towards the source

bool Receiver::send_metadata(const std::string& text) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(link_mutex_);
    link = data_link_;
  }
  if (!link) return false;
  wire::MetadataRecord record{now_100ns(), 0, text.size()};
  return link->send_message(wire::MessageType::Metadata, &record, sizeof record, text);
}

bool Receiver::set_tally(const NDIlib_tally_t& tally) {
  {
    std::lock_guard lock(tally_mutex_);
    tally_ = tally;
  }
  send_metadata(tally_xml(tally.on_program, tally.on_preview));
  return true;
}

void Receiver::performance(NDIlib_recv_performance_t* total, NDIlib_recv_performance_t* dropped) {
  if (auto scripted = control::scripted_performance(source_name())) {
    if (total) *total = scripted->total;
    if (dropped) *dropped = scripted->dropped;
    return;
  }
  if (total) *total = NDIlib_recv_performance_t{total_[0], total_[1], total_[2]};
  if (dropped) *dropped = NDIlib_recv_performance_t{dropped_[0], dropped_[1], dropped_[2]};
}

bool Receiver::ptz_supported() {
  if (auto scripted = control::scripted_ptz(source_name())) return *scripted;
  return ptz_supported_;
}

bool Receiver::send_ptz(const std::string& text) {
  std::string name = source_name();
  if (auto scripted = control::scripted_ptz(name)) {
    if (!*scripted) return false;
    control::record_ptz(name, text);
    return true;
  }
  if (!ptz_supported_) return false;
  return send_metadata(text);
}

}  // namespace ndi_loopback
