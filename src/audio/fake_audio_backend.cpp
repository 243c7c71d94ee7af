/*
 * A scripted device facility for tests: FakeAudioBackend keeps device specs, gates and counters
 * under one mutex, FakeDevice turns a spec into a FakeStream that it records with the backend, and
 * the caller holds a FakeStreamHandle. Tests drive a stream's callbacks through render_* and
 * capture_*, and can hold builds, closes or enumerations until they release them; all three gates
 * share one condition variable.
 */
#include "audio/fake_audio_backend.h"

#include <algorithm>

namespace ovrex::audio {

// True only once play has succeeded and until the handle is dropped.
bool FakeStream::playing() const {
  std::lock_guard lock(mutex_);
  return playing_ && !dropped_;
}

bool FakeStream::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Fills one device buffer of frames × channels value-initialized samples through the output
// callback and returns it; for example 256 frames at 2 channels give 512 samples. An empty result
// means the stream is an input, not playing, dropped, of another format or without callback. The
// callback runs under the stream's mutex, so it cannot overlap the handle's destructor clearing
// it.
template <class S>
std::vector<S> FakeStream::render(std::size_t frames, SampleFormat expected) {
  std::lock_guard lock(mutex_);
  if (!is_output || !playing_ || dropped_ || format != expected || !output_) return {};
  std::vector<S> buffer(frames * config.channels);
  output_(OutputBuffer{buffer.data(), buffer.size(), format});
  return buffer;
}

// The input mirror of render: the samples go to the input callback as given, their count being the
// interleaved count; false means nothing was delivered.
template <class S>
bool FakeStream::capture(std::span<const S> samples, SampleFormat expected) {
  std::lock_guard lock(mutex_);
  if (is_output || !playing_ || dropped_ || format != expected || !input_) return false;
  input_(InputBuffer{samples.data(), samples.size(), format});
  return true;
}

std::vector<float> FakeStream::render_f32(std::size_t frames) { return render<float>(frames, SampleFormat::F32); }
std::vector<std::int16_t> FakeStream::render_i16(std::size_t frames) {
  return render<std::int16_t>(frames, SampleFormat::I16);
}
std::vector<std::uint16_t> FakeStream::render_u16(std::size_t frames) {
  return render<std::uint16_t>(frames, SampleFormat::U16);
}
bool FakeStream::capture_f32(std::span<const float> samples) { return capture(samples, SampleFormat::F32); }
bool FakeStream::capture_i16(std::span<const std::int16_t> samples) { return capture(samples, SampleFormat::I16); }
bool FakeStream::capture_u16(std::span<const std::uint16_t> samples) {
  return capture(samples, SampleFormat::U16);
}

// Delivers the description as a DeviceNotAvailable error to the stream's error callback, unless
// the stream was dropped or has no callback.
void FakeStream::raise_error(const std::string& description) {
  std::lock_guard lock(mutex_);
  if (dropped_ || !error_) return;
  error_(device_error(DeviceErrorKind::DeviceNotAvailable, description));
}

// What the owner holds; dropping it stops the fake stream for good.
class FakeStreamHandle final : public AudioStream {
 public:
  FakeStreamHandle(std::shared_ptr<FakeAudioBackend> backend, std::shared_ptr<FakeStream> stream,
                   std::optional<Error> play_error)
      : backend_(std::move(backend)), stream_(std::move(stream)), play_error_(std::move(play_error)) {}
  // Waits on the close gate first, so a test holding closes keeps the dropping thread blocked
  // here; then, under the stream's lock, marks it dropped and clears every callback, so no render,
  // capture or error reaches the owner afterwards. The FakeStream stays in the backend's list for
  // inspection.
  ~FakeStreamHandle() override {
    backend_->wait_for_close_gate();
    std::lock_guard lock(stream_->mutex_);
    stream_->dropped_ = true;
    stream_->playing_ = false;
    stream_->output_ = nullptr;
    stream_->input_ = nullptr;
    stream_->error_ = nullptr;
  }
  // A scripted play error is returned on every call and leaves the stream not playing.
  Status play() override {
    if (play_error_) return *play_error_;
    std::lock_guard lock(stream_->mutex_);
    stream_->playing_ = true;
    return {};
  }

 private:
  std::shared_ptr<FakeAudioBackend> backend_;
  std::shared_ptr<FakeStream> stream_;
  std::optional<Error> play_error_;
};

// Answers from its own copy of the spec taken at enumeration, so later add_device or remove_device
// calls do not change a device already handed out.
class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(std::shared_ptr<FakeAudioBackend> backend, FakeDeviceSpec spec)
      : backend_(std::move(backend)), spec_(std::move(spec)) {}

  Result<std::string> name() const override {
    if (!spec_.name_readable) return device_error(DeviceErrorKind::Backend, "device description unreadable");
    return spec_.name;
  }
  bool supports_output() const override { return spec_.output.has_value(); }
  bool supports_input() const override { return spec_.input.has_value(); }
  Result<DeviceConfig> default_output_config() const override {
    // A missing direction is reported as ConfigNotSupported before the scripted read failure is
    // checked.
    if (!spec_.output) return device_error(DeviceErrorKind::ConfigNotSupported, "no output");
    if (spec_.output_config_fails) return device_error(DeviceErrorKind::Backend, "output config unreadable");
    return *spec_.output;
  }
  Result<DeviceConfig> default_input_config() const override {
    if (!spec_.input) return device_error(DeviceErrorKind::ConfigNotSupported, "no input");
    if (spec_.input_config_fails) return device_error(DeviceErrorKind::Backend, "input config unreadable");
    return *spec_.input;
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                                 OutputDataCallback data,
                                                                 StreamErrorCallback error) override {
    return build(config, format, true, std::move(data), nullptr, std::move(error));
  }
  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                InputDataCallback data,
                                                                StreamErrorCallback error) override {
    return build(config, format, false, nullptr, std::move(data), std::move(error));
  }

 private:
  // Waits on the build gate before counting, so a held build is not counted until released, while
  // a scripted or refused build still counts. Example: with refused_rates {44100}, a config at
  // 44100 fails as ConfigNotSupported and one at 48000 builds.
  Result<std::unique_ptr<AudioStream>> build(const StreamConfig& config, SampleFormat format, bool output,
                                                  OutputDataCallback out, InputDataCallback in,
                                                  StreamErrorCallback error) {
    backend_->wait_for_gate();
    backend_->count_attempt();
    if (spec_.build_error) return *spec_.build_error;
    if (std::find(spec_.refused_rates.begin(), spec_.refused_rates.end(), config.sample_rate) !=
        spec_.refused_rates.end()) {
      return device_error(DeviceErrorKind::ConfigNotSupported,
                         "The requested stream configuration is not supported by the device.");
    }
    auto stream = std::make_shared<FakeStream>();
    stream->device_name = spec_.name;
    stream->is_output = output;
    stream->config = config;
    stream->format = format;
    stream->output_ = std::move(out);
    stream->input_ = std::move(in);
    stream->error_ = std::move(error);
    // Recorded before the handle exists, so the stream stays listed after it is dropped;
    // live_streams counts only the undropped ones.
    backend_->record(stream);
    // The play error travels with the handle, so building succeeds and only play fails.
    return std::unique_ptr<AudioStream>(new FakeStreamHandle(backend_, stream, spec_.play_error));
  }

  std::shared_ptr<FakeAudioBackend> backend_;
  FakeDeviceSpec spec_;
};

void FakeAudioBackend::add_device(FakeDeviceSpec spec) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(spec));
}

void FakeAudioBackend::remove_device(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const FakeDeviceSpec& d) { return d.name == name; });
}

void FakeAudioBackend::set_default_output(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  default_output_ = std::move(name);
}

void FakeAudioBackend::set_enumeration_error(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  enumeration_error_ = std::move(error);
}

void FakeAudioBackend::hold_builds() {
  std::lock_guard lock(mutex_);
  builds_held_ = true;
}

// The flag is cleared under the lock and the waiters are woken after it is released; each waiter
// rechecks its own gate, since all three gates share gate_changed_.
void FakeAudioBackend::release_builds() {
  {
    std::lock_guard lock(mutex_);
    builds_held_ = false;
  }
  gate_changed_.notify_all();
}

void FakeAudioBackend::hold_closes() {
  std::lock_guard lock(mutex_);
  closes_held_ = true;
}

void FakeAudioBackend::release_closes() {
  {
    std::lock_guard lock(mutex_);
    closes_held_ = false;
  }
  gate_changed_.notify_all();
}

void FakeAudioBackend::hold_enumeration() {
  std::lock_guard lock(mutex_);
  enumeration_held_ = true;
}

void FakeAudioBackend::release_enumeration() {
  {
    std::lock_guard lock(mutex_);
    enumeration_held_ = false;
  }
  gate_changed_.notify_all();
}

std::size_t FakeAudioBackend::closes_started() const {
  std::lock_guard lock(mutex_);
  return closes_started_;
}

// The close is counted before waiting, so closes_started also reports closes stuck behind the
// gate.
void FakeAudioBackend::wait_for_close_gate() {
  std::unique_lock lock(mutex_);
  ++closes_started_;
  gate_changed_.wait(lock, [&] { return !closes_held_; });
}

void FakeAudioBackend::wait_for_enumeration_gate() {
  std::unique_lock lock(mutex_);
  gate_changed_.wait(lock, [&] { return !enumeration_held_; });
}

void FakeAudioBackend::wait_for_gate() {
  std::unique_lock lock(mutex_);
  gate_changed_.wait(lock, [&] { return !builds_held_; });
}

void FakeAudioBackend::record(std::shared_ptr<FakeStream> stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(stream));
}

void FakeAudioBackend::count_attempt() {
  std::lock_guard lock(mutex_);
  ++build_attempts_;
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioBackend::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::shared_ptr<FakeStream> FakeAudioBackend::last_stream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

// Works on a copy taken by streams(), then locks each stream's own mutex in turn, never while
// holding the backend's mutex.
std::size_t FakeAudioBackend::live_streams() const {
  auto all = streams();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& s) { return !s->dropped(); }));
}

std::size_t FakeAudioBackend::build_attempts() const {
  std::lock_guard lock(mutex_);
  return build_attempts_;
}

// The gate is waited on and released before the lock is taken again; a set enumeration error
// replaces the whole list. Each device holds shared_from_this, so the backend must be owned by a
// shared_ptr.
Result<std::vector<std::shared_ptr<AudioDevice>>> FakeAudioBackend::devices() {
  wait_for_enumeration_gate();
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return *enumeration_error_;
  std::vector<std::shared_ptr<AudioDevice>> list;
  for (const auto& spec : devices_) list.push_back(std::make_shared<FakeDevice>(shared_from_this(), spec));
  return list;
}

// The first spec with the default name and an output wins; a default that names an input-only or
// removed device gives none.
std::shared_ptr<AudioDevice> FakeAudioBackend::default_output_device() {
  wait_for_enumeration_gate();
  std::lock_guard lock(mutex_);
  if (!default_output_) return nullptr;
  for (const auto& spec : devices_) {
    if (spec.name == *default_output_ && spec.output) return std::make_shared<FakeDevice>(shared_from_this(), spec);
  }
  return nullptr;
}

}  // namespace ovrex::audio
