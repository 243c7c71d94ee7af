// The DeckLink stand-in driver: virtual devices declared by an environment variable, which
// record what they are shown and can be told to fail or to wait.
//
// OVREX_DECKLINK_DEVICES lists the devices, separated by ";". Without the variable there is no
// driver (CreateDeckLinkIteratorInstance returns null); an empty value is a driver without
// devices. Each device is a list of fields separated by ",":
//   name=TEXT       the display name ("name=" alone, or no name field: a device without a name)
//   modes=LIST      its display modes, "+"-separated, in this order (default: hd). A mode is a
//                   preset name (1080p25, 1080p29.97, 720p50, PAL, 2160p60, ... see the table in
//                   standin_modes.cpp), a set (sd, hd: SD and HD modes, uhd: hd plus the UHD
//                   modes, all), or WIDTHxHEIGHT@N/D for a mode without a name (for example
//                   1280x720@50/1)
//   fail=LIST       "+"-separated calls that fail: output (no output interface), config (no
//                   configuration interface), name (the display name cannot be read), start
//                   (enabling video), link (setting the SDI link), prefs (writing preferences),
//                   bgra (8-bit BGRA reported unsupported), audio (enabling audio), frame
//                   (creating a frame), display (showing a frame), write (writing audio)
//   block=LIST      "+"-separated CALL:MILLISECONDS: open (getting the output interface), start,
//                   link, display; the call waits that long before it acts
// Example: OVREX_DECKLINK_DEVICES="name=Studio A,modes=hd;name=Edit,modes=1080p25+720p50,fail=link"
//
// The variable is read whenever an iterator is created; devices keep their records while the
// variable's value stays the same.
//
// The functions below are for tests in the same process; the program never uses them.
#pragma once

#include <cstdint>
#include <vector>

namespace decklink_standin::test {

// Forgets every device record and releases held calls.
void reset();

// What a device (by position) was told and shown.
struct DeviceRecord {
  bool exists = false;
  bool video_enabled = false;
  std::uint32_t video_mode = 0;  // mode code of the latest EnableVideoOutput
  int video_enables = 0;
  int video_disables = 0;
  bool audio_enabled = false;
  std::uint32_t audio_sample_rate = 0;
  std::uint32_t audio_sample_type = 0;
  std::uint32_t audio_channels = 0;
  std::uint32_t audio_stream_type = 0;
  int audio_disables = 0;
  std::int64_t link_value = 0;  // current SDI output link configuration
  int link_sets = 0;
  int preference_writes = 0;
  std::uint64_t frames_shown = 0;
  std::int32_t last_width = 0;
  std::int32_t last_height = 0;
  std::int32_t last_row_bytes = 0;
  std::uint32_t last_pixel_format = 0;
  std::vector<std::uint8_t> last_frame;  // bytes of the latest frame shown, row_bytes * height
  std::uint64_t audio_frames_written = 0;
  std::vector<std::int32_t> last_audio;  // the samples of the latest audio write
};
DeviceRecord record(int device);

// Calls that can be held: while held, such a call (on any device) waits until released.
enum class Call { Open, Start, Link, Display };
void hold(Call call);
void release(Call call);
// Calls waiting in a hold now, and calls of that kind made since the last reset.
int waiting(Call call);
std::uint64_t calls(Call call);

// Driver objects alive now (iterators, devices, interfaces, modes, frames, strings).
int live_objects();
// References the latest frame shown held on its buffer while it was being shown (the frame's
// own reference included).
std::uint32_t buffer_references_during_display();

}  // namespace decklink_standin::test
