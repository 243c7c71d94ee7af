/*
 * Implements the audio backend on PortAudio. Each call to devices, default_output_device or
 * jack_device_name opens a PaSession, one reference on PortAudio's initialisation, which every
 * PaDevice and PaStreamHandle built from it keeps alive. A PaDevice turns a device index into a
 * name, default configurations and streams. open hands PortAudio a CallbackContext whose callbacks
 * forward buffers to the caller on PortAudio's thread and report an unexpected end as a stream
 * error. Initialising, terminating, and opening, starting and closing streams all run under one
 * process-wide mutex.
 */
#include "audio/portaudio_backend.h"

#include <alsa/error.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace ovrex::audio {
namespace {

// Serialises every PortAudio call outside the stream callbacks. Never destroyed, so streams
// closed during process exit can still take it.
std::mutex& pa_mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Refused configurations and vanished devices get their own kinds; every other code is Backend.
// The host API's own message is appended to PortAudio's text only for paUnanticipatedHostError,
// and only when it is non-empty.
Error pa_error(PaError err) {
  DeviceErrorKind kind = DeviceErrorKind::Backend;
  switch (err) {
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
    case paBadIODeviceCombination:
      kind = DeviceErrorKind::ConfigNotSupported;
      break;
    case paInvalidDevice:
    case paDeviceUnavailable:
      kind = DeviceErrorKind::DeviceNotAvailable;
      break;
    default:
      break;
  }
  std::string description = Pa_GetErrorText(err);
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') {
      description += ": ";
      description += info->errorText;
    }
  }
  return device_error(kind, std::move(description));
}

// The sound libraries under PortAudio (ALSA, JACK) write their own diagnostics to standard
// error while PortAudio looks for devices: some sixty lines on every initialisation of a machine
// without a sound card or server, which every retry of a failing output would repeat into the
// log. They are dropped; what went wrong reaches the log through PortAudio's own error.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

void silence_sound_libraries() {
  // The handlers are installed once per process. The call comes from PaSession::open under
  // pa_mutex, before the Pa_Initialize whose device search produces the output.
  static std::once_flag once;
  std::call_once(once, [] {
    (void)snd_lib_error_set_handler(&quiet_alsa);
    jack_set_error_function(&quiet_jack);
    jack_set_info_function(&quiet_jack);
  });
}

// One reference on PortAudio's initialisation.
class PaSession {
 public:
  // Each open calls Pa_Initialize and each destroyed session calls Pa_Terminate. PortAudio counts
  // these calls, so the library stays initialised while any session exists, and so while any
  // device or stream that holds one exists. The private constructor means a session exists only
  // after a successful Pa_Initialize.
  static Result<std::shared_ptr<PaSession>> open() {
    std::lock_guard lock(pa_mutex());
    silence_sound_libraries();
    PaError err = Pa_Initialize();
    if (err != paNoError) return pa_error(err);
    return std::shared_ptr<PaSession>(new PaSession());
  }
  ~PaSession() {
    std::lock_guard lock(pa_mutex());
    Pa_Terminate();
  }
  PaSession(const PaSession&) = delete;
  PaSession& operator=(const PaSession&) = delete;

 private:
  PaSession() = default;
};

// U16 and F64 have no PortAudio sample format and are refused. The final return covers values
// outside the enumeration.
bool to_pa_format(SampleFormat format, PaSampleFormat& out) {
  switch (format) {
    case SampleFormat::F32: out = paFloat32; return true;
    case SampleFormat::I16: out = paInt16; return true;
    case SampleFormat::I32: out = paInt32; return true;
    case SampleFormat::I24: out = paInt24; return true;
    case SampleFormat::I8: out = paInt8; return true;
    case SampleFormat::U8: out = paUInt8; return true;
    case SampleFormat::U16:
    case SampleFormat::F64: return false;
  }
  return false;
}

// What the PortAudio callbacks reach. Lives until the stream is closed.
struct CallbackContext {
  SampleFormat format = SampleFormat::F32;
  // channels turns PortAudio's frame counts into the sample counts the callbacks pass on.
  std::uint16_t channels = 0;
  OutputDataCallback output;
  InputDataCallback input;
  StreamErrorCallback error;
  // Set by the owner before it stops the stream, so the end is not reported as an error.
  std::atomic<bool> closing{false};
};

// Runs on PortAudio's callback thread without pa_mutex. The buffer covers frames times channels
// samples, so 256 stereo frames make 512. Returning paContinue keeps the stream running until its
// owner stops it.
int output_callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<CallbackContext*>(user);
  ctx->output(OutputBuffer{output, static_cast<std::size_t>(frames) * ctx->channels, ctx->format});
  return paContinue;
}

int input_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<CallbackContext*>(user);
  // A null input buffer is skipped rather than passed on.
  if (input != nullptr) {
    ctx->input(InputBuffer{input, static_cast<std::size_t>(frames) * ctx->channels, ctx->format});
  }
  return paContinue;
}

// PortAudio has no error callback: a stream that ends without being stopped by its owner (the
// device went away, the server shut down) is reported as an error.
void finished_callback(void* user) {
  auto* ctx = static_cast<CallbackContext*>(user);
  // This also runs when the handle's destructor aborts the stream, which is why closing is set
  // before the abort. An empty error callback is skipped.
  if (!ctx->closing.load() && ctx->error) {
    ctx->error(device_error(DeviceErrorKind::DeviceNotAvailable, "The audio stream stopped unexpectedly"));
  }
}

class PaStreamHandle final : public AudioStream {
 public:
  PaStreamHandle(std::shared_ptr<PaSession> session, PaStream* stream, std::unique_ptr<CallbackContext> ctx)
      : session_(std::move(session)), stream_(stream), ctx_(std::move(ctx)) {}
  ~PaStreamHandle() override {
    // The abort happens only when Pa_IsStreamStopped reports 0 (running); 1 or a negative code
    // goes straight to closing. After the body, ctx_ is freed once no callback can reach it.
    // session_, declared first, is released last, so Pa_Terminate follows Pa_CloseStream.
    ctx_->closing.store(true);
    std::lock_guard lock(pa_mutex());
    if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  Status play() override {
    // An opened stream starts stopped; nothing reaches the callbacks until this succeeds.
    std::lock_guard lock(pa_mutex());
    PaError err = Pa_StartStream(stream_);
    if (err != paNoError) return pa_error(err);
    return {};
  }

 private:
  std::shared_ptr<PaSession> session_;
  PaStream* stream_;
  std::unique_ptr<CallbackContext> ctx_;
};

class PaDevice final : public AudioDevice {
 public:
  // The index means something only while PortAudio stays initialised, which the held session
  // ensures.
  PaDevice(std::shared_ptr<PaSession> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index) {}

  Result<std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr || info->name == nullptr) {
      return device_error(DeviceErrorKind::DeviceNotAvailable, "Device information is unavailable");
    }
    return std::string(info->name);
  }
  bool supports_output() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    return info != nullptr && info->maxOutputChannels > 0;
  }
  bool supports_input() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    return info != nullptr && info->maxInputChannels > 0;
  }

  // PortAudio has no notion of a current device format: the default output is stereo (or mono
  // on a one-channel device) at the device's default rate, in 32-bit float.
  Result<DeviceConfig> default_output_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr || info->maxOutputChannels <= 0) {
      return device_error(DeviceErrorKind::ConfigNotSupported, "The device has no output channels");
    }
    // A six-channel device is offered as stereo, and a one-channel device as mono.
    return DeviceConfig{static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2)),
                        rate_of(*info), SampleFormat::F32};
  }
  // Input captures every channel the device offers.
  Result<DeviceConfig> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr || info->maxInputChannels <= 0) {
      return device_error(DeviceErrorKind::ConfigNotSupported, "The device has no input channels");
    }
    // The clamp keeps the count within uint16_t: a device reporting 70000 channels gives 65535.
    return DeviceConfig{static_cast<std::uint16_t>(std::min(info->maxInputChannels, 65535)),
                        rate_of(*info), SampleFormat::F32};
  }

  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                                 OutputDataCallback data,
                                                                 StreamErrorCallback error) override {
    auto ctx = std::make_unique<CallbackContext>();
    ctx->output = std::move(data);
    return open(config, format, /*output=*/true, std::move(ctx), std::move(error));
  }
  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                InputDataCallback data,
                                                                StreamErrorCallback error) override {
    auto ctx = std::make_unique<CallbackContext>();
    ctx->input = std::move(data);
    return open(config, format, /*output=*/false, std::move(ctx), std::move(error));
  }

 private:
  static std::uint32_t rate_of(const PaDeviceInfo& info) {
    // PortAudio reports rates as doubles: 44100.0 becomes 44100, and a non-positive rate becomes
    // 0.
    return info.defaultSampleRate > 0 ? static_cast<std::uint32_t>(std::lround(info.defaultSampleRate)) : 0;
  }

  Result<std::unique_ptr<AudioStream>> open(const StreamConfig& config, SampleFormat format, bool output,
                                                  std::unique_ptr<CallbackContext> ctx, StreamErrorCallback error) {
    PaSampleFormat pa_format = 0;
    // The format is checked before the device is looked up, so an unsupported format fails even
    // for a vanished device.
    if (!to_pa_format(format, pa_format)) {
      return device_error(DeviceErrorKind::ConfigNotSupported,
                         "Sample format " + std::string(sample_format_name(format)) + " is not supported");
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr) return device_error(DeviceErrorKind::DeviceNotAvailable, "The device is gone");
    ctx->format = format;
    ctx->channels = config.channels;
    ctx->error = std::move(error);

    PaStreamParameters params{};
    params.device = index_;
    params.channelCount = config.channels;
    params.sampleFormat = pa_format;
    // The device's low-latency default for the stream's direction is used. params fills the input
    // slot of an input stream and the output slot of an output stream, and the other slot stays
    // null.
    params.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    unsigned long frames = config.buffer_frames == 0 ? paFramesPerBufferUnspecified : config.buffer_frames;

    std::lock_guard lock(pa_mutex());
    PaStream* stream = nullptr;
    // paClipOff passes out-of-range float samples through unclipped. ctx.get() is the pointer the
    // callbacks receive; ownership then moves to the handle, which keeps the context until the
    // stream is closed.
    PaError err = Pa_OpenStream(&stream, output ? nullptr : &params, output ? &params : nullptr,
                                static_cast<double>(config.sample_rate), frames, paClipOff,
                                output ? &output_callback : &input_callback, ctx.get());
    // On failure ctx is freed on return, since no stream refers to it.
    if (err != paNoError) return pa_error(err);
    // The finished callback is attached before the handle exists, so it is in place before play
    // can start the stream.
    Pa_SetStreamFinishedCallback(stream, &finished_callback);
    return std::unique_ptr<AudioStream>(new PaStreamHandle(session_, stream, std::move(ctx)));
  }

  std::shared_ptr<PaSession> session_;
  PaDeviceIndex index_;
};

}  // namespace

Result<std::vector<std::shared_ptr<AudioDevice>>> PortAudioBackend::devices() {
  auto session = PaSession::open();
  if (!session.ok()) return session.failure();
  PaDeviceIndex count = Pa_GetDeviceCount();
  // A negative count is a PortAudio error code. Every listed device shares this call's session, so
  // PortAudio stays initialised while the list or any stream built from it lives.
  if (count < 0) return pa_error(count);
  std::vector<std::shared_ptr<AudioDevice>> list;
  for (PaDeviceIndex i = 0; i < count; ++i) list.push_back(std::make_shared<PaDevice>(session.value(), i));
  return list;
}

std::shared_ptr<AudioDevice> PortAudioBackend::default_output_device() {
  auto session = PaSession::open();
  // Failure to initialise and the absence of a default device both give nullptr.
  if (!session.ok()) return nullptr;
  PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  if (index == paNoDevice) return nullptr;
  return std::make_shared<PaDevice>(session.value(), index);
}

std::optional<std::string> PortAudioBackend::jack_device_name() {
  auto session = PaSession::open();
  if (!session.ok()) return std::nullopt;
  // The result is the name of the first device of PortAudio's JACK host API. It is none when that
  // host API is missing, has no devices or its device has no name. The session is released on
  // return.
  PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
  if (api < 0) return std::nullopt;
  const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
  if (info == nullptr || info->deviceCount <= 0) return std::nullopt;
  const PaDeviceInfo* device = Pa_GetDeviceInfo(Pa_HostApiDeviceIndexToDeviceIndex(api, 0));
  if (device == nullptr || device->name == nullptr) return std::nullopt;
  return std::string(device->name);
}

}  // namespace ovrex::audio
