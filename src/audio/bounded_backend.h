#pragma once
// A device facility whose enumeration may never answer (a sound server that hangs, a lock left
// by a killed process) is asked through this wrapper: each enumeration runs on an
// "audio-enumerate" thread for at most a time limit. Once one has not answered in time, the
// wrapper writes one line and answers every later enumeration at once as failed, so the program
// goes on without local audio instead of hanging.

#include <atomic>
#include <chrono>
#include <memory>

#include "audio/device.h"

namespace ovrex::audio {

inline constexpr std::chrono::milliseconds kEnumerationLimit{5000};

class BoundedAudioBackend final : public AudioBackend {
 public:
  explicit BoundedAudioBackend(std::shared_ptr<AudioBackend> inner,
                               std::chrono::milliseconds limit = kEnumerationLimit)
      : inner_(std::move(inner)), limit_(limit) {}

  Result<std::vector<std::shared_ptr<AudioDevice>>> devices() override;
  std::shared_ptr<AudioDevice> default_output_device() override;

  // Whether an enumeration has not answered in time (then every later one fails at once).
  bool gave_up() const { return gave_up_.load(std::memory_order_acquire); }

 private:
  void give_up();

  std::shared_ptr<AudioBackend> inner_;
  std::chrono::milliseconds limit_;
  std::atomic<bool> gave_up_{false};  // set once by the first call that timed out; read by any thread
};

}  // namespace ovrex::audio
