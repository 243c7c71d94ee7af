// Messages of the loopback transport. Both ends run on the same machine, so the records travel
// in the machine's own byte order. Every message is a MessageHeader, then `size` bytes: the
// record of its type followed by the record's payload.
#pragma once

#include <cstdint>

namespace ndi_loopback::wire {

inline constexpr uint32_t kMagic = 0x4E444C42;  // "BLDN"
// Bigger messages are refused: they cannot come from this runtime.
inline constexpr uint64_t kMaxMessageSize = uint64_t{1} << 31;

enum class MessageType : uint32_t {
  Hello = 1,     // receiver -> source, first message: HelloRecord + receiver name
  Welcome = 2,   // source -> receiver, answer: WelcomeRecord + source name
  Video = 3,     // VideoRecord + pixel data + metadata text
  Audio = 4,     // AudioRecord + planar float data + metadata text
  Metadata = 5,  // MetadataRecord + text (both ways)
  Redirect = 6,  // routing source -> receiver: RedirectRecord + name + url (both empty: nothing)
};

struct MessageHeader {
  uint32_t magic;
  uint32_t type;
  uint64_t size;
};

struct HelloRecord {
  int32_t bandwidth;  // NDIlib_recv_bandwidth_e
  uint32_t reserved;
  uint64_t name_size;
};

enum class SourceKind : uint32_t { Sender = 1, Routing = 2 };

struct WelcomeRecord {
  uint32_t kind;  // SourceKind
  uint32_t reserved;
  uint64_t name_size;
};

// Sequence numbers count the frames of one kind offered to one connection, from 0; a gap is a
// frame dropped by the sender's queue for that connection.
struct VideoRecord {
  int32_t xres;
  int32_t yres;
  uint32_t fourcc;
  int32_t frame_rate_n;
  int32_t frame_rate_d;
  float aspect;
  int32_t frame_format;
  int32_t line_stride;
  int64_t timecode;
  int64_t timestamp;
  uint64_t sequence;
  uint64_t data_size;
  uint64_t metadata_size;
};

struct AudioRecord {
  int32_t sample_rate;
  int32_t channels;
  int32_t samples;
  int32_t channel_stride;  // bytes
  int64_t timecode;
  int64_t timestamp;
  uint64_t sequence;
  uint64_t data_size;
  uint64_t metadata_size;
};

struct MetadataRecord {
  int64_t timecode;
  uint64_t sequence;
  uint64_t size;
};

struct RedirectRecord {
  uint64_t name_size;
  uint64_t url_size;
};

}  // namespace ndi_loopback::wire
