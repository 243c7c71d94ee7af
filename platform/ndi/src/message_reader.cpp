#include "message_reader.h"

#include <algorithm>
#include <cstring>

#include "ndi_pixel_convert.h"

namespace ndi_loopback {

namespace {

// Reads and forgets `size` bytes.
bool skip(ByteSource& in, uint64_t size) {
  char scratch[65536];
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch));
    if (!in.read(scratch, n)) return false;
    size -= n;
  }
  return true;
}

// Reads a text of `size` bytes (checked against the limit by the caller), cut at its first NUL.
bool read_text(ByteSource& in, uint64_t size, std::string* text) {
  text->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(text->data(), text->size())) return false;
  size_t nul = text->find('\0');
  if (nul != std::string::npos) text->resize(nul);
  return true;
}

// True when a body of `body` bytes is exactly `first` bytes and then `second` bytes (no sum that
// could wrap is formed).
bool splits_into(uint64_t body, uint64_t first, uint64_t second) { return first <= body && second == body - first; }

ReadOutcome read_past(ByteSource& in, uint64_t size) {
  return skip(in, size) ? ReadOutcome::Dropped : ReadOutcome::Broken;
}

// Reads `needed` bytes of a payload of `size` bytes into a block of the pool and forgets the rest.
bool read_payload(ByteSource& in, uint64_t size, uint64_t needed, BlockPool& pool, Message& m) {
  m.data = pool.take(static_cast<size_t>(needed));
  m.pool = &pool;
  return in.read(m.data.data(), static_cast<size_t>(needed)) && skip(in, size - needed);
}

ReadOutcome read_video(ByteSource& in, uint64_t size, const ReadLimits& limits, BlockPool& pool, Message& m) {
  wire::VideoRecord& r = m.video;
  if (size < sizeof r || !in.read(&r, sizeof r)) return ReadOutcome::Broken;
  const uint64_t body = size - sizeof r;
  if (!splits_into(body, r.data_size, r.metadata_size)) return ReadOutcome::Broken;
  // Sizes in 64 bits; a width or height outside 1..16384, an unknown FourCC or data shorter than
  // stride x height (planes included) drops the frame.
  const uint64_t needed = known_fourcc(r.fourcc) ? frame_size_bytes(r.fourcc, r.xres, r.yres, r.line_stride) : 0;
  if (needed == 0 || needed > r.data_size || r.metadata_size > limits.max_text_bytes) return read_past(in, body);
  if (!read_payload(in, r.data_size, needed, pool, m)) return ReadOutcome::Broken;
  r.data_size = needed;
  return read_text(in, r.metadata_size, &m.text) ? ReadOutcome::Message : ReadOutcome::Broken;
}

ReadOutcome read_audio(ByteSource& in, uint64_t size, const ReadLimits& limits, BlockPool& pool, Message& m) {
  wire::AudioRecord& r = m.audio;
  if (size < sizeof r || !in.read(&r, sizeof r)) return ReadOutcome::Broken;
  const uint64_t body = size - sizeof r;
  if (!splits_into(body, r.data_size, r.metadata_size)) return ReadOutcome::Broken;
  // Every channel holds its samples and the data holds every channel; both factors are below
  // 2^31, so the product fits.
  bool fits = r.channels > 0 && r.samples > 0 && int64_t{r.channel_stride} >= int64_t{r.samples} * 4;
  const uint64_t needed = fits ? uint64_t(uint32_t(r.channels)) * uint64_t(uint32_t(r.channel_stride)) : 0;
  if (!fits || needed > r.data_size || r.metadata_size > limits.max_text_bytes) return read_past(in, body);
  if (!read_payload(in, r.data_size, needed, pool, m)) return ReadOutcome::Broken;
  r.data_size = needed;
  return read_text(in, r.metadata_size, &m.text) ? ReadOutcome::Message : ReadOutcome::Broken;
}

ReadOutcome read_metadata(ByteSource& in, uint64_t size, const ReadLimits& limits, Message& m) {
  wire::MetadataRecord& r = m.metadata;
  if (size < sizeof r || !in.read(&r, sizeof r)) return ReadOutcome::Broken;
  const uint64_t body = size - sizeof r;
  if (r.size != body) return ReadOutcome::Broken;
  if (r.size > limits.max_text_bytes) return read_past(in, body);
  return read_text(in, r.size, &m.text) ? ReadOutcome::Message : ReadOutcome::Broken;
}

ReadOutcome read_redirect(ByteSource& in, uint64_t size, const ReadLimits& limits, Message& m) {
  wire::RedirectRecord r{};
  if (size < sizeof r || !in.read(&r, sizeof r)) return ReadOutcome::Broken;
  const uint64_t body = size - sizeof r;
  if (!splits_into(body, r.name_size, r.url_size)) return ReadOutcome::Broken;
  if (r.name_size > limits.max_text_bytes || r.url_size > limits.max_text_bytes) return read_past(in, body);
  bool ok = read_text(in, r.name_size, &m.text) && read_text(in, r.url_size, &m.url);
  return ok ? ReadOutcome::Message : ReadOutcome::Broken;
}

ReadOutcome read_welcome(ByteSource& in, uint64_t size, const ReadLimits& limits, Message& m) {
  wire::WelcomeRecord& r = m.welcome;
  if (size < sizeof r || !in.read(&r, sizeof r)) return ReadOutcome::Broken;
  if (r.name_size != size - sizeof r || r.name_size > limits.max_text_bytes) return ReadOutcome::Broken;
  return read_text(in, r.name_size, &m.text) ? ReadOutcome::Message : ReadOutcome::Broken;
}

}  // namespace

bool MemorySource::read(void* data, size_t size) {
  if (size > left_) {
    left_ = 0;
    return false;
  }
  if (size > 0) std::memcpy(data, data_, size);
  data_ += size;
  left_ -= size;
  return true;
}

ReadOutcome read_message(ByteSource& in, const ReadLimits& limits, BlockPool& video_pool, BlockPool& audio_pool,
                         Message* message) {
  Message& m = *message;
  m.give_back();
  m.text.clear();
  m.url.clear();
  wire::MessageHeader header{};
  if (!in.read(&header, sizeof header) || header.magic != wire::kMagic || header.size > limits.max_message_bytes) {
    return ReadOutcome::Broken;
  }
  m.type = static_cast<wire::MessageType>(header.type);
  switch (m.type) {
    case wire::MessageType::Video:
      return read_video(in, header.size, limits, video_pool, m);
    case wire::MessageType::Audio:
      return read_audio(in, header.size, limits, audio_pool, m);
    case wire::MessageType::Metadata:
      return read_metadata(in, header.size, limits, m);
    case wire::MessageType::Redirect:
      return read_redirect(in, header.size, limits, m);
    case wire::MessageType::Welcome:
      return read_welcome(in, header.size, limits, m);
    default:
      // Messages a receiver has no use for are read past.
      return read_past(in, header.size);
  }
}

void convert_for_delivery(Message& m, int color_format, BlockPool& pool) {
  const uint32_t from = m.video.fourcc;
  const uint32_t to = delivered_fourcc(from, color_format);
  if (to == from || !m.data.bytes) return;
  // The width was checked (at most 16384), so the row and the picture fit easily.
  const int out_stride = tight_line_stride(to, m.video.xres);
  const size_t bytes = static_cast<size_t>(out_stride) * static_cast<size_t>(m.video.yres);
  if (out_stride == 0 || bytes == 0) return;
  Block out = pool.take(bytes);
  if (!convert_frame(from, m.data.data(), m.video.line_stride, m.video.xres, m.video.yres, to, out.data(),
                     out_stride)) {
    pool.give(std::move(out));
    return;
  }
  m.give_back();
  m.data = std::move(out);
  m.pool = &pool;
  m.video.fourcc = to;
  m.video.line_stride = out_stride;
  m.video.data_size = bytes;
}

}  // namespace ndi_loopback
