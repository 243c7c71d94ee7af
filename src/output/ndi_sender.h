#pragma once
// The NDI program output: publishes the program as an NDI source named after the output.
// Pictures are converted to 8-bit UYVY on the worker pool into one of two buffers that take
// turns, and handed to the runtime asynchronously; audio goes out as interleaved float.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ndi_runtime.h"
#include "output/aligned_bytes.h"
#include "output/encoder.h"

namespace ovrex::output {

// Threading: every field is used by one thread at a time, the one that holds the owning output
// bridge's lock (the main thread or the output compositor).
struct NdiSender final : MediaOutputEncoder {
  explicit NdiSender(const MediaOutputSettings& settings);
  ~NdiSender() override;
  NdiSender(const NdiSender&) = delete;
  NdiSender& operator=(const NdiSender&) = delete;

  // Creates the send instance unless there is one. Errors: "Failed to initialize NDI",
  // "NDI output name contains null byte", "Failed to create NDI sender".
  Status ensure_started();

  Status start() override { return ensure_started(); }
  void stop() override;
  std::string_view _name() const override { return name; }
  void send_video(const OutputVideoFrame& frame) override;
  void send_audio(const OutputAudioFrame& frame) override;

  std::string name;                        // sanitized output name
  AlignedBytes next_buffer;               // the next picture is converted into this one
  AlignedBytes sent_buffer;               // the runtime may still read this one
  NDIlib_send_instance_t sender = nullptr;
  std::optional<std::string> sender_name;  // the name given to the runtime, kept while `sender` lives
  std::uint32_t fps = 1;
  bool started = false;
};

}  // namespace ovrex::output
