// The DeckLink driver layer: the objects our `decklink_` C interface is written against.
//
// This is the one seam between the program and a DeckLink driver. It offers, with declarations
// of our own, what the C interface needs of a driver: device iteration, a device's display name,
// its output and configuration interfaces, display-mode lists, enabling video and audio output,
// frames that wrap a caller's buffer, synchronous display, synchronous audio writes and the SDI
// link setting. The objects are reference-counted interfaces: every object handed out carries
// one reference for the receiver, who releases it when done.
//
// The library linked in this build (decklink_standin) is a stand-in with virtual devices; see
// decklink_standin_control.h. A build for real cards links a library that implements these same
// declarations over the vendor's driver instead, and nothing above this layer changes.
//
// Threading: an object may be used from any thread, by one thread at a time, except that audio
// writes and synchronous display may run at the same time on one output.
#pragma once

#include <array>
#include <cstdint>

namespace decklink_driver {

// Result codes: 0 and 1 are success (1 meaning "nothing more", as at the end of an iteration);
// negative values (high bit set) are failures.
using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80000004u);
inline constexpr HResult kInvalidPointer = static_cast<HResult>(0x80000005u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr bool failed(HResult r) { return r < 0; }

// A four-character code, the first character in the highest byte.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

// Pixel formats, output conversions, flags and audio settings the C interface uses.
inline constexpr std::uint32_t kPixelFormat8BitBGRA = fourcc('B', 'G', 'R', 'A');
inline constexpr std::uint32_t kVideoConnectionUnspecified = 0;
inline constexpr std::uint32_t kNoVideoOutputConversion = fourcc('n', 'o', 'n', 'e');
inline constexpr std::uint32_t kVideoOutputFlagDefault = 0;
inline constexpr std::uint32_t kSupportedVideoModeDefault = 0;
inline constexpr std::uint32_t kFrameFlagDefault = 0;
inline constexpr std::uint32_t kAudioSampleRate48kHz = 48000;
inline constexpr std::uint32_t kAudioSampleType32BitInteger = 32;
inline constexpr std::uint32_t kAudioOutputStreamContinuous = 0;

// Configuration items and values of the SDI output link.
inline constexpr std::uint32_t kConfigSdiOutputLinkConfiguration = fourcc('s', 'o', 'l', 'c');
inline constexpr std::int64_t kLinkConfigurationSingleLink = fourcc('l', 'c', 's', 'l');
inline constexpr std::int64_t kLinkConfigurationDualLink = fourcc('l', 'c', 'd', 'l');
inline constexpr std::int64_t kLinkConfigurationQuadLink = fourcc('l', 'c', 'q', 'l');

// Interface identifiers for QueryInterface.
struct InterfaceId {
  std::array<std::uint8_t, 16> bytes;
  bool operator==(const InterfaceId&) const = default;
};
extern const InterfaceId kIidUnknown;
extern const InterfaceId kIidOutput;
extern const InterfaceId kIidConfiguration;
extern const InterfaceId kIidVideoBuffer;
extern const InterfaceId kIidVideoBufferV15_3_1;

class Unknown {
 public:
  // kInvalidPointer for a null `out`; kNoInterface (and *out null) for an interface the object
  // does not offer; else kOk with one reference added for the caller.
  virtual HResult QueryInterface(const InterfaceId& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

// A text handed out by the driver; release it with release_string.
struct DriverString;
// Bytes the UTF-8 form of the text needs at most, without a terminating NUL.
std::uint64_t string_max_utf8_bytes(const DriverString* text);
// Writes the UTF-8 form and a NUL into `out` (capacity bytes); false when it does not fit.
bool string_to_utf8(const DriverString* text, char* out, std::uint64_t capacity);
void release_string(DriverString* text);

// Storage of a video frame, provided by the caller of CreateVideoFrameWithBuffer.
class VideoBuffer : public Unknown {
 public:
  virtual HResult GetBytes(void** out) = 0;
  virtual HResult GetSize(std::uint64_t* out) = 0;
  virtual HResult StartAccess(std::uint32_t flags) = 0;
  virtual HResult EndAccess(std::uint32_t flags) = 0;
};

// The older form of the same storage interface, without GetSize.
class VideoBufferV15_3_1 : public Unknown {
 public:
  virtual HResult GetBytes(void** out) = 0;
  virtual HResult StartAccess(std::uint32_t flags) = 0;
  virtual HResult EndAccess(std::uint32_t flags) = 0;
};

class VideoFrame : public Unknown {};

class DisplayMode : public Unknown {
 public:
  virtual std::int64_t GetWidth() = 0;
  virtual std::int64_t GetHeight() = 0;
  virtual HResult GetFrameRate(std::int64_t* frame_duration, std::int64_t* time_scale) = 0;
  virtual std::uint32_t GetDisplayMode() = 0;
  // kOk with *out null when the mode has no name.
  virtual HResult GetName(DriverString** out) = 0;
};

class DisplayModeIterator : public Unknown {
 public:
  // kOk with the next mode, or kFalse (and *out null) after the last one.
  virtual HResult Next(DisplayMode** out) = 0;
};

class Output : public Unknown {
 public:
  virtual HResult GetDisplayModeIterator(DisplayModeIterator** out) = 0;
  virtual HResult DoesSupportVideoMode(std::uint32_t connection, std::uint32_t mode, std::uint32_t pixel_format,
                                       std::uint32_t conversion, std::uint32_t flags, std::uint32_t* actual_mode,
                                       bool* supported) = 0;
  virtual HResult EnableVideoOutput(std::uint32_t mode, std::uint32_t flags) = 0;
  virtual HResult DisableVideoOutput() = 0;
  virtual HResult EnableAudioOutput(std::uint32_t sample_rate, std::uint32_t sample_type, std::uint32_t channels,
                                    std::uint32_t stream_type) = 0;
  virtual HResult DisableAudioOutput() = 0;
  // The frame holds a reference to `buffer` for as long as it lives.
  virtual HResult CreateVideoFrameWithBuffer(std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                             std::uint32_t pixel_format, std::uint32_t flags, VideoBuffer* buffer,
                                             VideoFrame** out) = 0;
  // Returns when the device has taken the frame.
  virtual HResult DisplayVideoFrameSync(VideoFrame* frame) = 0;
  // Interleaved samples of the type and channel count enabled; returns when they are taken.
  virtual HResult WriteAudioSamplesSync(const void* samples, std::uint32_t sample_frames,
                                        std::uint32_t* written) = 0;
};

class Configuration : public Unknown {
 public:
  virtual HResult GetInt(std::uint32_t item, std::int64_t* value) = 0;
  virtual HResult SetInt(std::uint32_t item, std::int64_t value) = 0;
  virtual HResult WriteConfigurationToPreferences() = 0;
};

// A device; its output and configuration interfaces are reached through QueryInterface.
class Device : public Unknown {
 public:
  // kOk with *out null when the device has no name.
  virtual HResult GetDisplayName(DriverString** out) = 0;
};

class Iterator : public Unknown {
 public:
  // kOk with the next device, or kFalse (and *out null) after the last one.
  virtual HResult Next(Device** out) = 0;
};

}  // namespace decklink_driver

// The entry point: an iterator over the devices, or null when no driver is installed.
decklink_driver::Iterator* CreateDeckLinkIteratorInstance();
