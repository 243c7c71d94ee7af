/*
 * Bounds each enumeration of the wrapped backend by limit_ through call_within on an
 * "audio-enumerate" thread; the first call that misses its limit sets gave_up_, after which both
 * methods fail at once without asking the inner backend.
 */
#include "audio/bounded_backend.h"

#include <string>

#include "common/bounded_call.h"
#include "common/log.h"

namespace ovrex::audio {

namespace {

Error not_answering() {
  return device_error(DeviceErrorKind::Backend, "The sound system does not answer");
}

}  // namespace

void BoundedAudioBackend::give_up() {
  // The exchange lets only the first timed-out call, on whatever thread, write the line.
  if (gave_up_.exchange(true, std::memory_order_acq_rel)) return;
  log_line("Audio: the sound system did not answer within " + std::to_string(limit_.count()) +
           " ms; going on without local audio");
}

Result<std::vector<std::shared_ptr<AudioDevice>>> BoundedAudioBackend::devices() {
  using Devices = Result<std::vector<std::shared_ptr<AudioDevice>>>;
  if (gave_up()) return not_answering();
  std::optional<Devices> answer =
      call_within<Devices>("audio-enumerate", limit_, [inner = inner_] { return inner->devices(); });
  // An empty answer means the limit passed; this call then fails, and so does every later one.
  if (!answer) {
    give_up();
    return not_answering();
  }
  return std::move(*answer);
}

std::shared_ptr<AudioDevice> BoundedAudioBackend::default_output_device() {
  using Device = std::shared_ptr<AudioDevice>;
  if (gave_up()) return nullptr;
  std::optional<Device> answer =
      call_within<Device>("audio-enumerate", limit_, [inner = inner_] { return inner->default_output_device(); });
  if (!answer) {
    give_up();
    return nullptr;
  }
  return std::move(*answer);
}

}  // namespace ovrex::audio
