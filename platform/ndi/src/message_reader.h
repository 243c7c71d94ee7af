// Reading one message of the loopback transport from whatever delivers its bytes (a connection,
// or a block of memory for tests and fuzzing). Every size a peer announces is checked, with
// arithmetic that cannot wrap, against the limits before anything is allocated; frames that do
// not hold what their record says are read past and reported as dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffer_pool.h"
#include "wire.h"

namespace ndi_loopback {

// Where a message's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads exactly `size` bytes; false when they do not all come (end, error, time-out).
  virtual bool read(void* data, size_t size) = 0;
};

// Bytes in memory (not owned).
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool read(void* data, size_t size) override;
  size_t left() const { return left_; }

 private:
  const uint8_t* data_;
  size_t left_;
};

struct ReadLimits {
  uint64_t max_message_bytes = wire::kMaxMessageSize;  // a header announcing more ends the connection
  uint64_t max_text_bytes = uint64_t{16} << 20;         // longer texts are read past (frame dropped)
};

// One message as read. Texts are cut at their first NUL character.
struct Message {
  wire::MessageType type = wire::MessageType::Metadata;
  wire::VideoRecord video{};
  wire::AudioRecord audio{};
  wire::MetadataRecord metadata{};
  wire::WelcomeRecord welcome{};
  Block data;               // video or audio payload: the record's data_size bytes
  BlockPool* pool = nullptr;  // where `data` came from
  std::string text;         // metadata text, a frame's metadata, a welcome's or redirect's name
  std::string url;          // a redirect's address

  Message() = default;
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;
  ~Message() { give_back(); }
  void give_back() {
    if (pool && data.bytes) pool->give(std::move(data));
    data = Block{};
  }
};

enum class ReadOutcome {
  Message,  // *message holds a whole message
  Dropped,  // a frame that cannot be right, or a message of an unknown type, was read past; the
            // connection goes on. message->type (and the record, when it was read) say what it was.
  Broken,   // the connection cannot go on: end of stream, time-out, a header or sizes that cannot
            // be right.
};

// Reads one message. Video payloads are taken from `video_pool`, audio payloads from `audio_pool`.
ReadOutcome read_message(ByteSource& in, const ReadLimits& limits, BlockPool& video_pool, BlockPool& audio_pool,
                         Message* message);

// Converts a video message's picture to the colour format a receiver asked for
// (NDIlib_recv_color_format_e); the new block comes from `pool`. The message must come from
// read_message.
void convert_for_delivery(Message& message, int color_format, BlockPool& pool);

}  // namespace ndi_loopback
