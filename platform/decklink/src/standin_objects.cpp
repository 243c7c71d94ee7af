// The stand-in's driver objects: iterator, devices, output and configuration interfaces,
// display modes and frames over the declared virtual devices.

#include <atomic>
#include <cstring>
#include <string>

#include "decklink_driver.h"
#include "standin.h"

namespace decklink_driver {

namespace {
constexpr InterfaceId iid(std::uint8_t tag) {
  return InterfaceId{{0x0d, 0xec, 0x11, 0x4b, 0x51, 0x7a, 0x4e, 0x00, 0x8a, 0x6f, 0x2d, 0x9c, 0x31, 0x5e, 0x07, tag}};
}
}  // namespace

const InterfaceId kIidUnknown{{0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
const InterfaceId kIidOutput = iid(1);
const InterfaceId kIidConfiguration = iid(2);
const InterfaceId kIidVideoBuffer = iid(3);
const InterfaceId kIidVideoBufferV15_3_1 = iid(4);

struct DriverString {
  std::string utf8;
};

// The size excludes the terminator; a null string gives 0.
std::uint64_t string_max_utf8_bytes(const DriverString* text) { return text ? text->utf8.size() : 0; }

// Needs room for the terminator, so "Edit" needs a capacity of at least 5; nothing is written when
// the space is short or a pointer is null.
bool string_to_utf8(const DriverString* text, char* out, std::uint64_t capacity) {
  if (!text || !out || capacity < text->utf8.size() + 1) return false;
  std::memcpy(out, text->utf8.data(), text->utf8.size());
  out[text->utf8.size()] = '\0';
  return true;
}

// Pairs with make_string: each string counts as a live object until it is released here.
void release_string(DriverString* text) {
  if (!text) return;
  delete text;
  decklink_standin::Registry::get().object_gone();
}

}  // namespace decklink_driver

namespace decklink_standin {
namespace {

using namespace decklink_driver;
using test::Call;

DriverString* make_string(const std::string& text) {
  Registry::get().object_made();
  return new DriverString{text};
}

// Reference counting and QueryInterface for one interface; `query` adds further interfaces.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { Registry::get().object_made(); }
  ~Counted() override { Registry::get().object_gone(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  // A request for the unknown interface succeeds on every object and adds a reference; any other
  // id goes to query, which subclasses override.
  HResult QueryInterface(const InterfaceId& id, void** out) override {
    if (out == nullptr) return kInvalidPointer;
    if (id == kIidUnknown) {
      this->AddRef();
      *out = static_cast<Unknown*>(this);
      return kOk;
    }
    return query(id, out);
  }
  // fetch_add returns the old count, so the new count is returned: the first AddRef on a new
  // object returns 2.
  std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  // The object deletes itself when the count reaches zero, so it must not be used after the
  // Release that returns 0.
  std::uint32_t Release() override {
    std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual HResult query(const InterfaceId&, void** out) {
    *out = nullptr;
    return kNoInterface;
  }

 private:
  // Starts at 1: a new object's only reference goes to whoever receives the pointer, and one
  // Release frees it.
  std::atomic<std::uint32_t> refs_{1};
};

class ModeImpl final : public Counted<DisplayMode> {
 public:
  explicit ModeImpl(ModeSpec spec) : spec_(std::move(spec)) {}
  std::int64_t GetWidth() override { return spec_.width; }
  std::int64_t GetHeight() override { return spec_.height; }
  HResult GetFrameRate(std::int64_t* frame_duration, std::int64_t* time_scale) override {
    if (!frame_duration || !time_scale) return kInvalidPointer;
    *frame_duration = spec_.frame_duration;
    *time_scale = spec_.time_scale;
    return kOk;
  }
  std::uint32_t GetDisplayMode() override { return spec_.code; }
  // A mode without a name gives kOk with a null string; a named one gives a new string the caller
  // frees with release_string.
  HResult GetName(DriverString** out) override {
    if (!out) return kInvalidPointer;
    *out = spec_.name ? make_string(*spec_.name) : nullptr;
    return kOk;
  }

 private:
  ModeSpec spec_;
};

class ModeIteratorImpl final : public Counted<DisplayModeIterator> {
 public:
  explicit ModeIteratorImpl(std::vector<ModeSpec> modes) : modes_(std::move(modes)) {}
  // Each call gives a new ModeImpl whose one reference belongs to the caller; past the end it
  // gives null and kFalse.
  HResult Next(DisplayMode** out) override {
    if (!out) return kInvalidPointer;
    if (next_ >= modes_.size()) {
      *out = nullptr;
      return kFalse;
    }
    *out = new ModeImpl(modes_[next_++]);
    return kOk;
  }

 private:
  std::vector<ModeSpec> modes_;
  std::size_t next_ = 0;
};

class FrameImpl final : public Counted<VideoFrame> {
 public:
  // The frame keeps a reference on the buffer for its whole life; this is the frame's own
  // reference counted in buffer_references_during_display.
  FrameImpl(std::int32_t w, std::int32_t h, std::int32_t row_bytes, std::uint32_t format, VideoBuffer* buffer)
      : width(w), height(h), row_bytes(row_bytes), pixel_format(format), buffer(buffer) {
    buffer->AddRef();
  }
  ~FrameImpl() override { buffer->Release(); }
  const std::int32_t width, height, row_bytes;
  const std::uint32_t pixel_format;
  VideoBuffer* const buffer;
};

class OutputImpl final : public Counted<Output> {
 public:
  explicit OutputImpl(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

  HResult GetDisplayModeIterator(DisplayModeIterator** out) override {
    if (!out) return kInvalidPointer;
    *out = new ModeIteratorImpl(device_->spec.modes);
    return kOk;
  }

  HResult DoesSupportVideoMode(std::uint32_t, std::uint32_t mode, std::uint32_t pixel_format, std::uint32_t,
                               std::uint32_t, std::uint32_t* actual_mode, bool* supported) override {
    // Supported only when the mode is in the device's list, the format is 8-bit BGRA and "bgra" is
    // not declared failing; the other arguments are ignored, and actual_mode echoes the mode or 0.
    if (!supported) return kInvalidPointer;
    const ModeSpec* found = find(mode);
    *supported = found && pixel_format == kPixelFormat8BitBGRA && !device_->spec.fails("bgra");
    if (actual_mode) *actual_mode = found ? mode : 0;
    return kOk;
  }

  HResult EnableVideoOutput(std::uint32_t mode, std::uint32_t) override {
    // enter runs before any check, so holds and block times apply, and calls(Start) counts, even
    // when the call then fails.
    Registry::get().enter(Call::Start, device_->spec);
    if (device_->spec.fails("start") || !find(mode)) return kFail;
    std::lock_guard lock(device_->mutex);
    device_->record.video_enabled = true;
    device_->record.video_mode = mode;
    ++device_->record.video_enables;
    return kOk;
  }

  // Always succeeds and counts, even when video was not enabled.
  HResult DisableVideoOutput() override {
    std::lock_guard lock(device_->mutex);
    device_->record.video_enabled = false;
    ++device_->record.video_disables;
    return kOk;
  }

  HResult EnableAudioOutput(std::uint32_t rate, std::uint32_t type, std::uint32_t channels,
                            std::uint32_t stream) override {
    // No hold or block applies here; enables are not counted, only the latest parameters are kept.
    if (device_->spec.fails("audio")) return kFail;
    std::lock_guard lock(device_->mutex);
    auto& r = device_->record;
    r.audio_enabled = true;
    r.audio_sample_rate = rate;
    r.audio_sample_type = type;
    r.audio_channels = channels;
    r.audio_stream_type = stream;
    return kOk;
  }

  HResult DisableAudioOutput() override {
    std::lock_guard lock(device_->mutex);
    device_->record.audio_enabled = false;
    ++device_->record.audio_disables;
    return kOk;
  }

  HResult CreateVideoFrameWithBuffer(std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                     std::uint32_t pixel_format, std::uint32_t, VideoBuffer* buffer,
                                     VideoFrame** out) override {
    if (!out || !buffer) return kInvalidPointer;
    *out = nullptr;
    // row_bytes must cover 4 bytes per pixel, computed in 64 bits: width 1920 needs at least 7680.
    if (device_->spec.fails("frame") || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(row_bytes) < static_cast<std::int64_t>(width) * 4) {
      return kFail;
    }
    std::uint64_t size = 0;
    // The buffer must hold row_bytes * height bytes, 7680 * 1080 = 8294400 in the example above;
    // the pixel format is only stored.
    if (failed(buffer->GetSize(&size)) || size < static_cast<std::uint64_t>(row_bytes) * height) return kFail;
    *out = new FrameImpl(width, height, row_bytes, pixel_format, buffer);
    return kOk;
  }

  HResult DisplayVideoFrameSync(VideoFrame* frame) override {
    // enter runs before the null check, so even a null frame counts as a Display call and waits.
    Registry::get().enter(Call::Display, device_->spec);
    if (!frame) return kInvalidPointer;
    auto* f = static_cast<FrameImpl*>(frame);
    {
      std::lock_guard lock(device_->mutex);
      // The device lock is dropped before the buffer work, so a slow buffer does not block the
      // device's other calls.
      if (!device_->record.video_enabled) return kFail;
    }
    if (device_->spec.fails("display")) return kFail;
    // References on the buffer right now: one more than this count after our own AddRef.
    Registry::get().set_display_references(f->buffer->AddRef() - 1);
    f->buffer->Release();
    void* bytes = nullptr;
    // EndAccess runs even when GetBytes failed, before kFail is returned.
    f->buffer->StartAccess(0);
    HResult got = f->buffer->GetBytes(&bytes);
    std::vector<std::uint8_t> copy;
    if (!failed(got) && bytes) {
      const auto* p = static_cast<const std::uint8_t*>(bytes);
      copy.assign(p, p + static_cast<std::size_t>(f->row_bytes) * f->height);
    }
    f->buffer->EndAccess(0);
    if (failed(got) || !bytes) return kFail;
    // The record changes only after a successful copy, so a failed display keeps the previous
    // frame's record.
    std::lock_guard lock(device_->mutex);
    auto& r = device_->record;
    ++r.frames_shown;
    r.last_width = f->width;
    r.last_height = f->height;
    r.last_row_bytes = f->row_bytes;
    r.last_pixel_format = f->pixel_format;
    r.last_frame = std::move(copy);
    return kOk;
  }

  HResult WriteAudioSamplesSync(const void* samples, std::uint32_t sample_frames, std::uint32_t* written) override {
    // written is zeroed first so every failure reports 0; null samples are accepted only with zero
    // frames.
    if (written) *written = 0;
    if (!samples && sample_frames > 0) return kInvalidPointer;
    std::lock_guard lock(device_->mutex);
    auto& r = device_->record;
    if (!r.audio_enabled || device_->spec.fails("write")) return kFail;
    const auto* p = static_cast<const std::int32_t*>(samples);
    // Reads interleaved 32-bit samples, sample_frames times the channel count of the latest
    // EnableAudioOutput: 1600 frames with 2 channels copies 3200 values.
    r.last_audio.assign(p, p + static_cast<std::size_t>(sample_frames) * r.audio_channels);
    r.audio_frames_written += sample_frames;
    if (written) *written = sample_frames;
    return kOk;
  }

 private:
  const ModeSpec* find(std::uint32_t code) const {
    for (const auto& m : device_->spec.modes) {
      if (m.code == code) return &m;
    }
    return nullptr;
  }
  std::shared_ptr<DeviceState> device_;
};

class ConfigurationImpl final : public Counted<Configuration> {
 public:
  explicit ConfigurationImpl(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

  HResult GetInt(std::uint32_t item, std::int64_t* value) override {
    if (!value) return kInvalidPointer;
    // Only the SDI link item is readable; until SetInt it holds the value set when the device list
    // was built.
    if (item != kConfigSdiOutputLinkConfiguration) return kFail;
    std::lock_guard lock(device_->mutex);
    *value = device_->record.link_value;
    return kOk;
  }
  HResult SetInt(std::uint32_t item, std::int64_t value) override {
    // enter runs before the checks, as in EnableVideoOutput.
    Registry::get().enter(Call::Link, device_->spec);
    if (item != kConfigSdiOutputLinkConfiguration || device_->spec.fails("link")) return kFail;
    std::lock_guard lock(device_->mutex);
    device_->record.link_value = value;
    ++device_->record.link_sets;
    return kOk;
  }
  HResult WriteConfigurationToPreferences() override {
    if (device_->spec.fails("prefs")) return kFail;
    std::lock_guard lock(device_->mutex);
    ++device_->record.preference_writes;
    return kOk;
  }

 private:
  std::shared_ptr<DeviceState> device_;
};

class DeviceImpl final : public Counted<Device> {
 public:
  explicit DeviceImpl(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

  HResult GetDisplayName(DriverString** out) override {
    if (!out) return kInvalidPointer;
    *out = nullptr;
    // fail=name gives kFail with null; a device without a name gives kOk with null.
    if (device_->spec.fails("name")) return kFail;
    if (device_->spec.name) *out = make_string(*device_->spec.name);
    return kOk;
  }

 protected:
  // Each Output request builds a new OutputImpl sharing this device's DeviceState, so records
  // belong to the device, not to the interface object; the Open hold and block apply before the
  // fail=output check.
  HResult query(const InterfaceId& id, void** out) override {
    *out = nullptr;
    if (id == kIidOutput) {
      Registry::get().enter(Call::Open, device_->spec);
      if (device_->spec.fails("output")) return kNoInterface;
      *out = static_cast<Output*>(new OutputImpl(device_));
      return kOk;
    }
    if (id == kIidConfiguration) {
      if (device_->spec.fails("config")) return kNoInterface;
      *out = static_cast<Configuration*>(new ConfigurationImpl(device_));
      return kOk;
    }
    return kNoInterface;
  }

 private:
  std::shared_ptr<DeviceState> device_;
};

class IteratorImpl final : public Counted<Iterator> {
 public:
  // Holds the device list as it was at creation; two iterators make separate DeviceImpl objects
  // over the same DeviceState.
  explicit IteratorImpl(std::vector<std::shared_ptr<DeviceState>> devices) : devices_(std::move(devices)) {}
  HResult Next(Device** out) override {
    if (!out) return kInvalidPointer;
    if (next_ >= devices_.size()) {
      *out = nullptr;
      return kFalse;
    }
    *out = new DeviceImpl(devices_[next_++]);
    return kOk;
  }

 private:
  std::vector<std::shared_ptr<DeviceState>> devices_;
  std::size_t next_ = 0;
};

}  // namespace
}  // namespace decklink_standin

// Null when the variable is unset; otherwise the caller owns the iterator's one reference.
decklink_driver::Iterator* CreateDeckLinkIteratorInstance() {
  auto devices = decklink_standin::Registry::get().devices();
  if (!devices) return nullptr;
  return new decklink_standin::IteratorImpl(std::move(*devices));
}
