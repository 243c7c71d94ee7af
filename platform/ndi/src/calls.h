// The table of NDI calls: one pointer per NDIlib_* call, filled either from the loopback runtime
// built into this library or from an NDI runtime library loaded at start-up.
#pragma once

#include "ndi_runtime.h"

// Every call of ndi_runtime.h, once: X(result type, name without "NDIlib_", parameter list,
// argument list). The table, the exported C names and the loading by name are all made from this.
#define NDI_RUNTIME_CALLS(X)                                                                                   \
  X(bool, initialize, (void), ())                                                                              \
  X(void, destroy, (void), ())                                                                                 \
  X(const char*, version, (void), ())                                                                          \
  X(NDIlib_find_instance_t, find_create_v2, (const NDIlib_find_create_t* settings), (settings))                \
  X(void, find_destroy, (NDIlib_find_instance_t finder), (finder))                                             \
  X(bool, find_wait_for_sources, (NDIlib_find_instance_t finder, uint32_t timeout_ms), (finder, timeout_ms))   \
  X(const NDIlib_source_t*, find_get_current_sources, (NDIlib_find_instance_t finder, uint32_t* no_sources),  \
    (finder, no_sources))                                                                                      \
  X(NDIlib_recv_instance_t, recv_create_v3, (const NDIlib_recv_create_v3_t* settings), (settings))             \
  X(void, recv_destroy, (NDIlib_recv_instance_t recv), (recv))                                                 \
  X(void, recv_connect, (NDIlib_recv_instance_t recv, const NDIlib_source_t* source), (recv, source))          \
  X(NDIlib_frame_type_e, recv_capture_v2,                                                                      \
    (NDIlib_recv_instance_t recv, NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,             \
     NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms),                                                  \
    (recv, video, audio, metadata, timeout_ms))                                                                \
  X(void, recv_free_video_v2, (NDIlib_recv_instance_t recv, const NDIlib_video_frame_v2_t* video),            \
    (recv, video))                                                                                             \
  X(void, recv_free_audio_v2, (NDIlib_recv_instance_t recv, const NDIlib_audio_frame_v2_t* audio),            \
    (recv, audio))                                                                                             \
  X(void, recv_free_metadata, (NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata),         \
    (recv, metadata))                                                                                          \
  X(bool, recv_send_metadata, (NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata),         \
    (recv, metadata))                                                                                          \
  X(bool, recv_set_tally, (NDIlib_recv_instance_t recv, const NDIlib_tally_t* tally), (recv, tally))           \
  X(void, recv_get_performance,                                                                                \
    (NDIlib_recv_instance_t recv, NDIlib_recv_performance_t* total, NDIlib_recv_performance_t* dropped),      \
    (recv, total, dropped))                                                                                    \
  X(int, recv_get_no_connections, (NDIlib_recv_instance_t recv), (recv))                                       \
  X(bool, recv_ptz_is_supported, (NDIlib_recv_instance_t recv), (recv))                                        \
  X(bool, recv_ptz_pan_tilt, (NDIlib_recv_instance_t recv, float pan, float tilt), (recv, pan, tilt))          \
  X(bool, recv_ptz_pan_tilt_speed, (NDIlib_recv_instance_t recv, float pan_speed, float tilt_speed),          \
    (recv, pan_speed, tilt_speed))                                                                             \
  X(bool, recv_ptz_zoom, (NDIlib_recv_instance_t recv, float zoom_value), (recv, zoom_value))                  \
  X(bool, recv_ptz_zoom_speed, (NDIlib_recv_instance_t recv, float zoom_speed), (recv, zoom_speed))            \
  X(bool, recv_ptz_auto_focus, (NDIlib_recv_instance_t recv), (recv))                                          \
  X(bool, recv_ptz_focus, (NDIlib_recv_instance_t recv, float focus_value), (recv, focus_value))               \
  X(bool, recv_ptz_focus_speed, (NDIlib_recv_instance_t recv, float focus_speed), (recv, focus_speed))         \
  X(bool, recv_ptz_recall_preset, (NDIlib_recv_instance_t recv, int preset_no, float speed),                   \
    (recv, preset_no, speed))                                                                                  \
  X(bool, recv_ptz_store_preset, (NDIlib_recv_instance_t recv, int preset_no), (recv, preset_no))              \
  X(bool, recv_ptz_white_balance_auto, (NDIlib_recv_instance_t recv), (recv))                                  \
  X(bool, recv_ptz_white_balance_indoor, (NDIlib_recv_instance_t recv), (recv))                                \
  X(bool, recv_ptz_white_balance_outdoor, (NDIlib_recv_instance_t recv), (recv))                               \
  X(bool, recv_ptz_white_balance_oneshot, (NDIlib_recv_instance_t recv), (recv))                               \
  X(bool, recv_ptz_white_balance_manual, (NDIlib_recv_instance_t recv, float red, float blue),                 \
    (recv, red, blue))                                                                                         \
  X(bool, recv_ptz_exposure_auto, (NDIlib_recv_instance_t recv), (recv))                                       \
  X(bool, recv_ptz_exposure_manual, (NDIlib_recv_instance_t recv, float exposure_level),                       \
    (recv, exposure_level))                                                                                    \
  X(bool, recv_ptz_exposure_manual_v2, (NDIlib_recv_instance_t recv, float iris, float gain, float shutter),  \
    (recv, iris, gain, shutter))                                                                               \
  X(NDIlib_send_instance_t, send_create, (const NDIlib_send_create_t* settings), (settings))                   \
  X(void, send_destroy, (NDIlib_send_instance_t send), (send))                                                 \
  X(void, send_send_video_v2, (NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video),            \
    (send, video))                                                                                             \
  X(void, send_send_video_async_v2, (NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video),      \
    (send, video))                                                                                             \
  X(void, send_send_audio_v2, (NDIlib_send_instance_t send, const NDIlib_audio_frame_v2_t* audio),            \
    (send, audio))                                                                                             \
  X(void, util_send_send_audio_interleaved_32f,                                                                \
    (NDIlib_send_instance_t send, const NDIlib_audio_frame_interleaved_32f_t* audio), (send, audio))          \
  X(void, send_send_metadata, (NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata),         \
    (send, metadata))                                                                                          \
  X(NDIlib_frame_type_e, send_capture,                                                                         \
    (NDIlib_send_instance_t send, NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms),                    \
    (send, metadata, timeout_ms))                                                                              \
  X(void, send_free_metadata, (NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata),         \
    (send, metadata))                                                                                          \
  X(bool, send_get_tally, (NDIlib_send_instance_t send, NDIlib_tally_t* tally, uint32_t timeout_ms),           \
    (send, tally, timeout_ms))                                                                                 \
  X(int, send_get_no_connections, (NDIlib_send_instance_t send, uint32_t timeout_ms), (send, timeout_ms))      \
  X(void, send_clear_connection_metadata, (NDIlib_send_instance_t send), (send))                               \
  X(void, send_add_connection_metadata, (NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata),\
    (send, metadata))                                                                                          \
  X(const NDIlib_source_t*, send_get_source_name, (NDIlib_send_instance_t send), (send))                       \
  X(NDIlib_routing_instance_t, routing_create, (const NDIlib_routing_create_t* settings), (settings))          \
  X(void, routing_destroy, (NDIlib_routing_instance_t routing), (routing))                                     \
  X(bool, routing_change, (NDIlib_routing_instance_t routing, const NDIlib_source_t* source),                  \
    (routing, source))                                                                                         \
  X(bool, routing_clear, (NDIlib_routing_instance_t routing), (routing))                                       \
  X(int, routing_get_no_connections, (NDIlib_routing_instance_t routing, uint32_t timeout_ms),                 \
    (routing, timeout_ms))                                                                                     \
  X(const NDIlib_source_t*, routing_get_source_name, (NDIlib_routing_instance_t routing), (routing))

namespace ndi_runtime {

// One pointer per call, named as the call without "NDIlib_".
struct Calls {
// Declares one function-pointer field per entry. For example, the find_wait_for_sources entry
// becomes bool (*find_wait_for_sources)(NDIlib_find_instance_t finder, uint32_t timeout_ms); the
// argument list is not used here.
#define NDI_RUNTIME_CALL_FIELD(result, name, params, args) result(*name) params;
  // Fields come in the order of NDI_RUNTIME_CALLS. Positional initializers such as the one in
  // loopback_calls depend on that order, so entries must be reordered only in the list itself,
  // never by hand here.
  NDI_RUNTIME_CALLS(NDI_RUNTIME_CALL_FIELD)
#undef NDI_RUNTIME_CALL_FIELD
};

// The calls of the loopback runtime built into this library (api.cpp).
const Calls& loopback_calls();

// The table the NDIlib_* names go to now (exported_calls.cpp forwards through it). In the static
// library it is the loopback's until the loader installs another; in the shared loopback library it
// is always the loopback's.
const Calls& current_calls();

}  // namespace ndi_runtime
