/* Compiles the public header as C, and pins the binary layout of every record and code that
 * crosses into an NDI runtime library: any change that would make the installed runtime read our
 * records differently stops the build. The figures are those of 64-bit Linux (x86-64, aarch64). */
#include <stddef.h>

#include "ndi_runtime.h"

/* Elsewhere the same member order and types give the platform's own C layout, unpinned. */
#if defined(__x86_64__) || defined(__aarch64__)

#define PIN(type, member, offset) _Static_assert(offsetof(type, member) == (offset), #type "." #member)
/* SIZE stops the build, naming the type, when sizeof differs; PIN does the same for one member's
   offset, so a reordered or retyped member shows up by name. */
#define SIZE(type, bytes) _Static_assert(sizeof(type) == (bytes), "size of " #type)

/* Codes: 32-bit enumerations with the runtime's values. */
SIZE(NDIlib_frame_type_e, 4);
SIZE(NDIlib_FourCC_video_type_e, 4);
SIZE(NDIlib_frame_format_type_e, 4);
SIZE(NDIlib_recv_bandwidth_e, 4);
SIZE(NDIlib_recv_color_format_e, 4);
/* The enumerator values are checked exactly as given; any change to one stops the build. */
_Static_assert(NDIlib_FourCC_video_type_UYVY == 0x59565955, "UYVY");
_Static_assert(NDIlib_FourCC_video_type_UYVA == 0x41565955, "UYVA");
_Static_assert(NDIlib_FourCC_video_type_P216 == 0x36313250, "P216");
_Static_assert(NDIlib_FourCC_video_type_PA16 == 0x36314150, "PA16");
_Static_assert(NDIlib_FourCC_video_type_BGRA == 0x41524742, "BGRA");
_Static_assert(NDIlib_FourCC_video_type_BGRX == 0x58524742, "BGRX");
_Static_assert(NDIlib_FourCC_video_type_RGBA == 0x41424752, "RGBA");
_Static_assert(NDIlib_FourCC_video_type_RGBX == 0x58424752, "RGBX");
/* Only a few values of these codes are checked; the values between them are not pinned here. */
_Static_assert(NDIlib_frame_type_status_change == 100 && NDIlib_frame_type_source_change == 101, "frame types");
_Static_assert(NDIlib_frame_format_type_progressive == 1 && NDIlib_frame_format_type_field_1 == 3, "formats");
/* One bandwidth code is negative, so this enumeration must hold signed values within the 4 bytes
   pinned above. */
_Static_assert(NDIlib_recv_bandwidth_metadata_only == -10 && NDIlib_recv_bandwidth_audio_only == 10 &&
                   NDIlib_recv_bandwidth_lowest == 0 && NDIlib_recv_bandwidth_highest == 100,
               "bandwidths");
_Static_assert(NDIlib_recv_color_format_UYVY_RGBA == 3 && NDIlib_recv_color_format_fastest == 100 &&
                   NDIlib_recv_color_format_best == 101,
               "colour formats");

/* Two pointers of 8 bytes each, with no padding between them. */
SIZE(NDIlib_source_t, 16);
PIN(NDIlib_source_t, name, 0);
PIN(NDIlib_source_t, url, 8);

/* frame_format_type is a 4-byte code at 24, so bytes 28 to 32 are padding before the
   8-byte-aligned timecode. */
SIZE(NDIlib_video_frame_v2_t, 72);
PIN(NDIlib_video_frame_v2_t, xres, 0);
PIN(NDIlib_video_frame_v2_t, yres, 4);
PIN(NDIlib_video_frame_v2_t, fourcc, 8);
PIN(NDIlib_video_frame_v2_t, frame_rate_N, 12);
PIN(NDIlib_video_frame_v2_t, frame_rate_D, 16);
PIN(NDIlib_video_frame_v2_t, picture_aspect_ratio, 20);
PIN(NDIlib_video_frame_v2_t, frame_format_type, 24);
PIN(NDIlib_video_frame_v2_t, timecode, 32);
PIN(NDIlib_video_frame_v2_t, data, 40);
PIN(NDIlib_video_frame_v2_t, line_stride_in_bytes, 48);
PIN(NDIlib_video_frame_v2_t, metadata, 56);
PIN(NDIlib_video_frame_v2_t, timestamp, 64);

SIZE(NDIlib_audio_frame_v2_t, 56);
PIN(NDIlib_audio_frame_v2_t, sample_rate, 0);
PIN(NDIlib_audio_frame_v2_t, no_channels, 4);
PIN(NDIlib_audio_frame_v2_t, no_samples, 8);
PIN(NDIlib_audio_frame_v2_t, timecode, 16);
PIN(NDIlib_audio_frame_v2_t, data, 24);
PIN(NDIlib_audio_frame_v2_t, channel_stride_in_bytes, 32);
PIN(NDIlib_audio_frame_v2_t, metadata, 40);
PIN(NDIlib_audio_frame_v2_t, timestamp, 48);

/* The first five offsets match NDIlib_audio_frame_v2_t; this record has no channel stride,
   metadata or timestamp. */
SIZE(NDIlib_audio_frame_interleaved_32f_t, 32);
PIN(NDIlib_audio_frame_interleaved_32f_t, sample_rate, 0);
PIN(NDIlib_audio_frame_interleaved_32f_t, no_channels, 4);
PIN(NDIlib_audio_frame_interleaved_32f_t, no_samples, 8);
PIN(NDIlib_audio_frame_interleaved_32f_t, timecode, 16);
PIN(NDIlib_audio_frame_interleaved_32f_t, data, 24);

SIZE(NDIlib_metadata_frame_t, 24);
PIN(NDIlib_metadata_frame_t, length, 0);
PIN(NDIlib_metadata_frame_t, timecode, 8);
PIN(NDIlib_metadata_frame_t, data, 16);

/* Two one-byte flags with no padding, so each flag must be a single byte here. */
SIZE(NDIlib_tally_t, 2);
PIN(NDIlib_tally_t, on_program, 0);
PIN(NDIlib_tally_t, on_preview, 1);

/* Each counter takes 8 bytes. */
SIZE(NDIlib_recv_performance_t, 24);
PIN(NDIlib_recv_performance_t, video_frames, 0);
PIN(NDIlib_recv_performance_t, audio_frames, 8);
PIN(NDIlib_recv_performance_t, metadata_frames, 16);

SIZE(NDIlib_find_create_t, 24);
PIN(NDIlib_find_create_t, show_local_sources, 0);
PIN(NDIlib_find_create_t, groups, 8);
PIN(NDIlib_find_create_t, extra_ips, 16);

/* A whole 16-byte NDIlib_source_t is embedded at offset 0, so color_format starts at 16. */
SIZE(NDIlib_recv_create_v3_t, 40);
PIN(NDIlib_recv_create_v3_t, source_to_connect_to, 0);
PIN(NDIlib_recv_create_v3_t, color_format, 16);
PIN(NDIlib_recv_create_v3_t, bandwidth, 20);
PIN(NDIlib_recv_create_v3_t, allow_video_fields, 24);
PIN(NDIlib_recv_create_v3_t, recv_name, 32);

/* The two clock flags sit in adjacent bytes 16 and 17, so each is one byte. */
SIZE(NDIlib_send_create_t, 24);
PIN(NDIlib_send_create_t, ndi_name, 0);
PIN(NDIlib_send_create_t, groups, 8);
PIN(NDIlib_send_create_t, clock_video, 16);
PIN(NDIlib_send_create_t, clock_audio, 17);

SIZE(NDIlib_routing_create_t, 16);
PIN(NDIlib_routing_create_t, ndi_name, 0);
PIN(NDIlib_routing_create_t, groups, 8);

#endif

/* Keeps the translation unit non-empty. */
const int ndi_runtime_layout_checked = 1;
