#include "core/audio_start_retry.h"

namespace ovrex::core {

bool should_poll_audio_stream(const AudioStartRetry& retry, bool restart_requested, bool has_stream,
                              bool start_pending, Clock::time_point now) {
  if (restart_requested || start_pending) return true;
  if (has_stream) return false;
  return !retry.failed_at || now - *retry.failed_at >= kAudioStartRetry;
}

std::optional<std::string> record_audio_stream_poll(AudioStartRetry& retry, const Status& status, bool has_stream,
                                                    Clock::time_point now) {
  if (status.ok()) {
    if (has_stream) {
      retry.failed_at.reset();
      retry.last_line.reset();
    }
    return std::nullopt;
  }
  retry.failed_at = now;
  std::string line = "Audio output unavailable: " + status.error();
  if (retry.last_line == line) return std::nullopt;
  retry.last_line = line;
  return line;
}

}  // namespace ovrex::core
