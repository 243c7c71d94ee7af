/*
 * The NDI calls the program makes, with the records and codes they take.
 *
 * Every declaration here is ours, written to match the binary interface of the NDI SDK's C calls on
 * 64-bit Linux (x86-64 and aarch64): record members in the same order with the same types, the
 * same enumeration values and FourCC codes, the same call signatures. So the installed NDI runtime
 * (libndi.so.6) and the project's own loopback runtime are interchangeable behind these names;
 * ndi_runtime_loader.h picks one at start-up. platform/ndi/src/layout_check.c pins every record's
 * size and member offsets at compile time.
 *
 * The comments describe what the program relies on, and how the loopback runtime behaves: it is a
 * transport restricted to one machine. Its sources announce themselves in a rendezvous directory
 * (NDI_LOOPBACK_DIR; default $XDG_RUNTIME_DIR/ndi-loopback, else /tmp/ndi-loopback-<uid>), and
 * frames travel over TCP on 127.0.0.1 only.
 *
 * Threading: every call may be made from any thread. One instance may be used by several threads
 * at once (for example a capture thread calling NDIlib_recv_capture_v2 while the main thread sends
 * PTZ commands on the same receiver), except that an instance must not be used during or after its
 * own destroy call.
 */
#ifndef NDI_RUNTIME_H
#define NDI_RUNTIME_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Codes
 * ------------------------------------------------------------------------------------------- */

/* A FourCC code: the four characters in memory order (the first character is the lowest byte). */
#define NDIlib_FOURCC(a, b, c, d)                                                       \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

/* Pixel formats of video frames.
 *   UYVY  4:2:2, 2 bytes per pixel: U Y0 V Y1 for each pair of pixels; rows of line_stride bytes.
 *   UYVA  a UYVY plane (rows of line_stride bytes) followed at once by an alpha plane of one byte
 *         per pixel, rows of xres bytes.
 *   P216  16-bit 4:2:2, a Y plane then an interleaved UV plane, both of line_stride bytes per row.
 *   PA16  P216 followed by a 16-bit alpha plane of line_stride bytes per row.
 *   BGRA, BGRX, RGBA, RGBX  4 bytes per pixel in the order of the name; X is not alpha.
 * The transport carries every one of them; receivers convert the 8-bit ones (UYVY, UYVA and the
 * four RGB orders) to the colour format they asked for, and hand the 16-bit ones on unchanged. */
typedef enum NDIlib_FourCC_video_type_e {
  NDIlib_FourCC_video_type_UYVY = (int)NDIlib_FOURCC('U', 'Y', 'V', 'Y'),
  NDIlib_FourCC_video_type_UYVA = (int)NDIlib_FOURCC('U', 'Y', 'V', 'A'),
  NDIlib_FourCC_video_type_P216 = (int)NDIlib_FOURCC('P', '2', '1', '6'),
  NDIlib_FourCC_video_type_PA16 = (int)NDIlib_FOURCC('P', 'A', '1', '6'),
  NDIlib_FourCC_video_type_BGRA = (int)NDIlib_FOURCC('B', 'G', 'R', 'A'),
  NDIlib_FourCC_video_type_BGRX = (int)NDIlib_FOURCC('B', 'G', 'R', 'X'),
  NDIlib_FourCC_video_type_RGBA = (int)NDIlib_FOURCC('R', 'G', 'B', 'A'),
  NDIlib_FourCC_video_type_RGBX = (int)NDIlib_FOURCC('R', 'G', 'B', 'X'),
  /* Keeps the type 32 bits wide, as in the SDK. */
  NDIlib_FourCC_video_type_max = 0x7fffffff
} NDIlib_FourCC_video_type_e;

/* What NDIlib_recv_capture_v2 (and NDIlib_send_capture) found. */
typedef enum NDIlib_frame_type_e {
  NDIlib_frame_type_none = 0,
  NDIlib_frame_type_video = 1,
  NDIlib_frame_type_audio = 2,
  NDIlib_frame_type_metadata = 3,
  NDIlib_frame_type_error = 4,
  /* The connection, or what the source offers (PTZ), changed. */
  NDIlib_frame_type_status_change = 100,
  /* The source a receiver is connected to changed (the installed runtime only). */
  NDIlib_frame_type_source_change = 101,
  NDIlib_frame_type_max = 0x7fffffff
} NDIlib_frame_type_e;

typedef enum NDIlib_frame_format_type_e {
  NDIlib_frame_format_type_interleaved = 0,
  NDIlib_frame_format_type_progressive = 1,
  NDIlib_frame_format_type_field_0 = 2,
  NDIlib_frame_format_type_field_1 = 3,
  NDIlib_frame_format_type_max = 0x7fffffff
} NDIlib_frame_format_type_e;

/* What a receiver asks to be sent. */
typedef enum NDIlib_recv_bandwidth_e {
  NDIlib_recv_bandwidth_metadata_only = -10,
  NDIlib_recv_bandwidth_audio_only = 10,
  NDIlib_recv_bandwidth_lowest = 0,   /* video as a proxy picture 640 pixels wide */
  NDIlib_recv_bandwidth_highest = 100, /* video at full size */
  NDIlib_recv_bandwidth_max = 0x7fffffff
} NDIlib_recv_bandwidth_e;

/* The pixel format a receiver hands out.
 *   BGRX_BGRA  frames without alpha as BGRX (alpha byte 255), frames with alpha as BGRA.
 *   UYVY_BGRA  frames without alpha as UYVY, frames with alpha as BGRA.
 *   RGBX_RGBA  as BGRX_BGRA in R, G, B order.
 *   UYVY_RGBA  as UYVY_BGRA in R, G, B order.
 *   fastest, best  the sender's own format, unchanged. */
typedef enum NDIlib_recv_color_format_e {
  NDIlib_recv_color_format_BGRX_BGRA = 0,
  NDIlib_recv_color_format_UYVY_BGRA = 1,
  NDIlib_recv_color_format_RGBX_RGBA = 2,
  NDIlib_recv_color_format_UYVY_RGBA = 3,
  NDIlib_recv_color_format_fastest = 100,
  NDIlib_recv_color_format_best = 101,
  NDIlib_recv_color_format_max = 0x7fffffff
} NDIlib_recv_color_format_e;

/* A timecode that asks the runtime to make one up from the clock (100 ns units since 1970). */
#define NDIlib_send_timecode_synthesize INT64_MAX

/* ---------------------------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------------------------- */

/* A source: its NDI name, "HOST (name)", and its address, "127.0.0.1:port". Either may be NULL. */
typedef struct NDIlib_source_t {
  const char* name;
  const char* url;
} NDIlib_source_t;

typedef struct NDIlib_video_frame_v2_t {
  int xres;
  int yres;
  NDIlib_FourCC_video_type_e fourcc;
  int frame_rate_N;
  int frame_rate_D;
  float picture_aspect_ratio; /* 0: xres / yres */
  NDIlib_frame_format_type_e frame_format_type;
  int64_t timecode; /* 100 ns units; NDIlib_send_timecode_synthesize on sending */
  uint8_t* data;
  int line_stride_in_bytes; /* 0 on sending: the tight stride of the format */
  const char* metadata;     /* NUL-terminated XML text, or NULL */
  int64_t timestamp;        /* set by the sender's runtime: 100 ns units since 1970 */
} NDIlib_video_frame_v2_t;

/* Planar float audio: channel c starts channel_stride_in_bytes * c bytes after data. */
typedef struct NDIlib_audio_frame_v2_t {
  int sample_rate;
  int no_channels;
  int no_samples; /* per channel */
  int64_t timecode;
  float* data;
  int channel_stride_in_bytes; /* 0 on sending: no_samples * 4 */
  const char* metadata;
  int64_t timestamp;
} NDIlib_audio_frame_v2_t;

/* Interleaved float audio: sample s of channel c is data[s * no_channels + c]. */
typedef struct NDIlib_audio_frame_interleaved_32f_t {
  int sample_rate;
  int no_channels;
  int no_samples; /* per channel */
  int64_t timecode;
  float* data;
} NDIlib_audio_frame_interleaved_32f_t;

/* An XML text. length counts the bytes of data including its terminating NUL; 0 on sending means
 * "data is NUL-terminated, measure it". */
typedef struct NDIlib_metadata_frame_t {
  int length;
  int64_t timecode;
  char* data;
} NDIlib_metadata_frame_t;

typedef struct NDIlib_tally_t {
  bool on_program;
  bool on_preview;
} NDIlib_tally_t;

/* Frame counters of a receiver, one record for the totals and one for the dropped frames. */
typedef struct NDIlib_recv_performance_t {
  int64_t video_frames;
  int64_t audio_frames;
  int64_t metadata_frames;
} NDIlib_recv_performance_t;

typedef struct NDIlib_find_create_t {
  /* false hides the sources published by the calling process itself. */
  bool show_local_sources;
  /* Comma-separated group names (case-insensitive); NULL or empty means the group "public". */
  const char* groups;
  /* Further addresses to search; accepted and unused, as every source is on this machine. */
  const char* extra_ips;
} NDIlib_find_create_t;

typedef struct NDIlib_recv_create_v3_t {
  NDIlib_source_t source_to_connect_to; /* name and url NULL: connect later */
  NDIlib_recv_color_format_e color_format;
  NDIlib_recv_bandwidth_e bandwidth;
  bool allow_video_fields; /* accepted; frames are handed on as they were sent */
  const char* recv_name;   /* NULL: "Receiver" */
} NDIlib_recv_create_v3_t;

typedef struct NDIlib_send_create_t {
  const char* ndi_name; /* the name inside "HOST (name)"; must not be NULL or empty */
  const char* groups;   /* NULL or empty: "public" */
  bool clock_video;     /* true: video sends wait for the frame rate of the frames sent */
  bool clock_audio;     /* accepted; audio sends never wait */
} NDIlib_send_create_t;

typedef struct NDIlib_routing_create_t {
  const char* ndi_name; /* the name inside "HOST (name)"; must not be NULL or empty */
  const char* groups;   /* NULL or empty: "public" */
} NDIlib_routing_create_t;

typedef struct NDIlib_find_instance_type* NDIlib_find_instance_t;
typedef struct NDIlib_recv_instance_type* NDIlib_recv_instance_t;
typedef struct NDIlib_send_instance_type* NDIlib_send_instance_t;
typedef struct NDIlib_routing_instance_type* NDIlib_routing_instance_t;

/* ---------------------------------------------------------------------------------------------
 * Runtime
 * ------------------------------------------------------------------------------------------- */

/* True when the runtime can be used. Calling it more than once is harmless. The program calls it
 * once per process and never calls NDIlib_destroy. */
bool NDIlib_initialize(void);
/* Nothing to release; present for symmetry. */
void NDIlib_destroy(void);
/* A text naming the runtime and its version; owned by the runtime. */
const char* NDIlib_version(void);

/* ---------------------------------------------------------------------------------------------
 * Finder
 * ------------------------------------------------------------------------------------------- */

/* NULL settings: local sources shown, group "public". Returns NULL on failure. */
NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* settings);
void NDIlib_find_destroy(NDIlib_find_instance_t finder);
/* Waits until the list of sources differs from the list this finder returned last (from either
 * call), or until the time-out. True when the list changed. */
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeout_ms);
/* The sources seen now, sorted by name; owned by the finder, valid until the next call on it.
 * Never blocks. *no_sources receives the count (0 with a NULL or empty result). */
const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t finder,
                                                       uint32_t* no_sources);

/* ---------------------------------------------------------------------------------------------
 * Receiver
 * ------------------------------------------------------------------------------------------- */

/* NULL settings: no source, RGBX_RGBA, highest bandwidth. Returns NULL on failure. */
NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings);
/* Frames still held by the caller become invalid. */
void NDIlib_recv_destroy(NDIlib_recv_instance_t recv);
/* Connects to the source (by its URL, else by its name in the rendezvous directory) and keeps
 * reconnecting, also when the sender comes back under the same name on another port. NULL or a
 * source without name and URL disconnects. */
void NDIlib_recv_connect(NDIlib_recv_instance_t recv, const NDIlib_source_t* source);

/* Waits up to timeout_ms for the next frame and fills the record of its kind (the records given as
 * NULL are not wanted: frames of those kinds are skipped and released). A filled record holds
 * memory of the runtime until it is handed back to the matching free call. */
NDIlib_frame_type_e NDIlib_recv_capture_v2(NDIlib_recv_instance_t recv,
                                           NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v2_t* audio,
                                           NDIlib_metadata_frame_t* metadata,
                                           uint32_t timeout_ms);
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t recv, const NDIlib_video_frame_v2_t* video);
void NDIlib_recv_free_audio_v2(NDIlib_recv_instance_t recv, const NDIlib_audio_frame_v2_t* audio);
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata);
/* Copies the string frame to the connected sender. False when not connected. */
bool NDIlib_recv_send_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata);
/* Tells the sender this receiver's tally; kept and sent again after every reconnection. */
bool NDIlib_recv_set_tally(NDIlib_recv_instance_t recv, const NDIlib_tally_t* tally);
/* Frames offered to this receiver since it was created, and those of them it lost (dropped at
 * the sender because this receiver was slow, or in its own queue because nobody captured them).
 * Either pointer may be NULL. */
void NDIlib_recv_get_performance(NDIlib_recv_instance_t recv, NDIlib_recv_performance_t* total,
                                 NDIlib_recv_performance_t* dropped);
/* 1 while connected to a sender, else 0. */
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t recv);

/* PTZ. A command is sent to the source as one XML element with its values as attributes, for
 * example <ptz_recall_preset index="3" speed="0.5"/>; numbers in their shortest exact form.
 * Element names: ptz_pan_tilt (pan, tilt), ptz_pan_tilt_speed (pan_speed, tilt_speed), ptz_zoom
 * (zoom), ptz_zoom_speed (zoom_speed), ptz_auto_focus, ptz_focus (focus), ptz_focus_speed
 * (focus_speed), ptz_recall_preset (index, speed), ptz_store_preset (index),
 * ptz_white_balance_auto, ptz_white_balance_indoor, ptz_white_balance_outdoor,
 * ptz_white_balance_oneshot, ptz_white_balance_manual (red, blue), ptz_exposure_auto,
 * ptz_exposure_manual (level), ptz_exposure_manual_v2 (iris, gain, shutter).
 * A source offers PTZ by sending <ndi_capabilities ptz="true"/> as connection metadata.
 * Every call returns false, sending nothing, while the source does not offer PTZ. */
bool NDIlib_recv_ptz_is_supported(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_pan_tilt(NDIlib_recv_instance_t recv, float pan, float tilt);
bool NDIlib_recv_ptz_pan_tilt_speed(NDIlib_recv_instance_t recv, float pan_speed, float tilt_speed);
bool NDIlib_recv_ptz_zoom(NDIlib_recv_instance_t recv, float zoom_value);
bool NDIlib_recv_ptz_zoom_speed(NDIlib_recv_instance_t recv, float zoom_speed);
bool NDIlib_recv_ptz_auto_focus(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_focus(NDIlib_recv_instance_t recv, float focus_value);
bool NDIlib_recv_ptz_focus_speed(NDIlib_recv_instance_t recv, float focus_speed);
bool NDIlib_recv_ptz_recall_preset(NDIlib_recv_instance_t recv, int preset_no, float speed);
bool NDIlib_recv_ptz_store_preset(NDIlib_recv_instance_t recv, int preset_no);
bool NDIlib_recv_ptz_white_balance_auto(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_white_balance_indoor(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_white_balance_outdoor(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_white_balance_oneshot(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_white_balance_manual(NDIlib_recv_instance_t recv, float red, float blue);
bool NDIlib_recv_ptz_exposure_auto(NDIlib_recv_instance_t recv);
bool NDIlib_recv_ptz_exposure_manual(NDIlib_recv_instance_t recv, float exposure_level);
bool NDIlib_recv_ptz_exposure_manual_v2(NDIlib_recv_instance_t recv, float iris, float gain,
                                        float shutter);

/* ---------------------------------------------------------------------------------------------
 * Sender
 * ------------------------------------------------------------------------------------------- */

/* Publishes "HOST (ndi_name)". Returns NULL on failure. */
NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings);
/* Flushes a pending asynchronous frame, withdraws the source and closes its connections. */
void NDIlib_send_destroy(NDIlib_send_instance_t send);
/* Sends a copy of the frame; the caller's buffer is free again when the call returns. */
void NDIlib_send_send_video_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video);
/* Hands the frame over and returns at once. The runtime reads the caller's buffer until the next
 * video send on this sender, or until a call with NULL, which waits for the pending frame. */
void NDIlib_send_send_video_async_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video);
void NDIlib_send_send_audio_v2(NDIlib_send_instance_t send, const NDIlib_audio_frame_v2_t* audio);
void NDIlib_util_send_send_audio_interleaved_32f(NDIlib_send_instance_t send,
                                                 const NDIlib_audio_frame_interleaved_32f_t* audio);
/* To every connected receiver. */
void NDIlib_send_send_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata);
/* Waits up to timeout_ms for a metadata frame sent by a receiver (PTZ commands and any text given
 * to NDIlib_recv_send_metadata; tally goes to NDIlib_send_get_tally instead). Returns
 * NDIlib_frame_type_metadata with the record filled (hand it back to NDIlib_send_free_metadata),
 * or NDIlib_frame_type_none. */
NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t send, NDIlib_metadata_frame_t* metadata,
                                        uint32_t timeout_ms);
void NDIlib_send_free_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata);
/* The tally of all connected receivers together (on program when any one is). Waits up to
 * timeout_ms for a change; true when it changed since the previous call. */
bool NDIlib_send_get_tally(NDIlib_send_instance_t send, NDIlib_tally_t* tally, uint32_t timeout_ms);
/* Receivers connected now; waits up to timeout_ms for the first one. */
int NDIlib_send_get_no_connections(NDIlib_send_instance_t send, uint32_t timeout_ms);
/* Connection metadata: sent to every receiver when it connects (and at once to the connected
 * ones when added). */
void NDIlib_send_clear_connection_metadata(NDIlib_send_instance_t send);
void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata);
/* The published name and URL; owned by the sender. */
const NDIlib_source_t* NDIlib_send_get_source_name(NDIlib_send_instance_t send);

/* ---------------------------------------------------------------------------------------------
 * Routing: a published source that forwards its receivers to another source
 * ------------------------------------------------------------------------------------------- */

NDIlib_routing_instance_t NDIlib_routing_create(const NDIlib_routing_create_t* settings);
void NDIlib_routing_destroy(NDIlib_routing_instance_t routing);
/* Forwards every receiver of this routing source to the given source (its URL, else its name). */
bool NDIlib_routing_change(NDIlib_routing_instance_t routing, const NDIlib_source_t* source);
/* Stops forwarding: its receivers get nothing until the next change. */
bool NDIlib_routing_clear(NDIlib_routing_instance_t routing);
/* Receivers connected to the routing source now; waits up to timeout_ms for the first one. */
int NDIlib_routing_get_no_connections(NDIlib_routing_instance_t routing, uint32_t timeout_ms);
const NDIlib_source_t* NDIlib_routing_get_source_name(NDIlib_routing_instance_t routing);

#ifdef __cplusplus
}
#endif

#endif /* NDI_RUNTIME_H */
