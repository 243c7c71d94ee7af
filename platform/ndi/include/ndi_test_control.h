// Test control of the loopback NDI runtime, for unit tests in the same process: failures on
// demand, scripted capture results and counters of the calls made. Not part of the NDI calls;
// the program itself never includes this header. It acts on the loopback runtime built into this
// library only: while the NDI calls go to a loaded runtime library (ndi_runtime_loader.h), the
// settings here change nothing and the counters stay still.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ndi_runtime.h"

namespace ndi_loopback::test {

// Everything back to normal behaviour; the counters back to zero; scripts emptied.
void reset();

// NDIlib_initialize returns false while set.
void set_initialize_fails(bool fails);

enum class Kind { Finder, Receiver, Sender, Routing };
// The create call of that kind returns NULL while set.
void set_create_fails(Kind kind, bool fails);

// NDIlib_routing_change returns false (and changes nothing) while set.
void set_routing_change_fails(bool fails);

enum class Call {
  Initialize,
  FindCreate,
  FindWaitForSources,
  FindGetCurrentSources,
  FindDestroy,
  RecvCreate,
  RecvConnect,
  RecvCapture,
  RecvFreeVideo,
  RecvFreeAudio,
  RecvFreeMetadata,
  RecvGetPerformance,
  RecvPtzIsSupported,
  RecvPtzCommand,  // any of the PTZ commands
  RecvDestroy,
  SendCreate,
  SendDestroy,
  RoutingCreate,
  RoutingChange,
  RoutingClear,
  RoutingDestroy,
};
// How often the call was made since the last reset (failed calls included).
uint64_t call_count(Call call);

// The settings of one NDIlib_find_create_v2 call; a NULL text stays absent.
struct FinderSettings {
  bool show_local_sources = false;
  std::optional<std::string> groups;
  std::optional<std::string> extra_ips;
};
// The settings of every NDIlib_find_create_v2 call with settings since the last reset, oldest
// first (failed calls included).
std::vector<FinderSettings> finders_created();

// The settings of one NDIlib_recv_create_v3 call (a NULL text as the empty text).
struct ReceiverSettings {
  std::string source_name;
  std::string source_url;
  int color_format = 0;
  int bandwidth = 0;
  bool allow_video_fields = false;
  std::string recv_name;
};
// The settings of every NDIlib_recv_create_v3 call with settings since the last reset, oldest
// first (failed calls included).
std::vector<ReceiverSettings> receivers_created();

// The time-out of the latest NDIlib_recv_capture_v2 call of any receiver (0 before the first).
uint32_t last_capture_timeout();

// Instances that exist now.
int live_instances(Kind kind);
// Frames handed out by NDIlib_recv_capture_v2 and not yet freed, over all receivers.
int64_t frames_held();

// One result for NDIlib_recv_capture_v2 to return. The runtime copies the data, so the test's
// buffers may go away once scripted.
struct ScriptedFrame {
  NDIlib_frame_type_e type = NDIlib_frame_type_none;

  // Video: the record as delivered, with `data` replaced by a copy of video_data (or NULL when
  // video_data_null is set).
  NDIlib_video_frame_v2_t video{};
  std::vector<uint8_t> video_data;
  bool video_data_null = false;

  // Audio: the record as delivered, `data` a copy of audio_data (or NULL); the channel stride is
  // kept as given, so padding between channels can be scripted.
  NDIlib_audio_frame_v2_t audio{};
  std::vector<float> audio_data;
  bool audio_data_null = false;

  // Metadata: the text (NULL data pointer when absent).
  std::optional<std::string> metadata;

  static ScriptedFrame none() { return ScriptedFrame{}; }
  static ScriptedFrame error();
  static ScriptedFrame status_change();
  static ScriptedFrame video_frame(int xres, int yres, NDIlib_FourCC_video_type_e fourcc, int line_stride,
                                   std::vector<uint8_t> data);
  static ScriptedFrame audio_frame(int sample_rate, int channels, int samples, int channel_stride_bytes,
                                   std::vector<float> data);
  static ScriptedFrame metadata_frame(std::optional<std::string> text);
};

// Appends a result for the receivers connected to the source of this name (the name given to
// NDIlib_recv_create_v3 or NDIlib_recv_connect). While the script of a receiver's source is not
// empty, each capture call returns its next entry at once, before any received frame; a record
// given as NULL to the capture call skips the entry.
void script_capture(const std::string& source_name, ScriptedFrame frame);
// Entries not yet returned.
size_t scripted_left(const std::string& source_name);

// NDIlib_recv_get_performance of receivers of that source returns these counters instead of
// their own (nullopt: their own again).
struct Performance {
  NDIlib_recv_performance_t total{};
  NDIlib_recv_performance_t dropped{};
};
void set_performance(const std::string& source_name, std::optional<Performance> performance);

// NDIlib_recv_ptz_is_supported of receivers of that source returns this (nullopt: what the source
// says). A scripted true also lets the PTZ commands succeed; their texts go to ptz_commands().
void set_ptz_supported(const std::string& source_name, std::optional<bool> supported);
// PTZ texts sent to scripted sources, oldest first (the list is emptied by the call).
std::vector<std::string> take_ptz_commands(const std::string& source_name);

// NDIlib_recv_get_no_connections of receivers of that source returns this (nullopt: their own
// count again).
void set_connections(const std::string& source_name, std::optional<int> connections);

// Limits of the transport. Tests shorten them to see a limit act quickly; reset() brings back
// the defaults.
struct Limits {
  uint64_t max_message_bytes = uint64_t{1} << 31;  // the largest message a receiver accepts
  uint64_t max_queued_bytes = uint64_t{1} << 30;   // frame data a receiver keeps for capture
  uint32_t stall_timeout_ms = 5000;  // a message that makes no progress this long ends its connection
  uint32_t hello_timeout_ms = 5000;  // a connection that has not said hello by then is closed
  int max_connections = 64;          // receivers one sender or routing source serves at a time
};
void set_limits(const Limits& limits);
Limits limits();

// The most frame data one receiver kept at any time since the last reset: frames waiting for
// capture, frames handed out and not yet freed, and blocks kept for reuse, video and audio
// together (as measured each time a frame is queued or a block kept).
uint64_t receiver_kept_bytes_peak();

// Starting a connection's thread fails while set (as when the system has no threads left).
void set_thread_start_fails(bool fails);

// A simulated clock for the waits of receivers before they dial their source again. While set,
// such a wait is not slept: it is added to the simulated time and the dial follows at once; a
// wait that would take the simulated time past `until` is not made at all (that receiver then
// waits until it is connected elsewhere or destroyed). nullopt: real waits again.
void set_simulated_redial_clock(std::optional<std::chrono::milliseconds> until);
// The waits simulated since the clock was set, in order.
std::vector<std::chrono::milliseconds> simulated_redial_waits();
// True once a receiver met the end of the simulated time.
bool simulated_redial_time_used_up();

// The machine's part of source names ("HOST" in "HOST (name)").
std::string host_label();

}  // namespace ndi_loopback::test
