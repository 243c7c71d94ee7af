// The loopback runtime's calls: thin wrappers over its objects, with the test control's counters
// and injected failures. They reach the NDIlib_* names through the table of calls (calls.h).

#include <string>

#include "calls.h"
#include "finder.h"
#include "ptz_xml.h"
#include "receiver.h"
#include "routing.h"
#include "runtime_common.h"
#include "sender.h"
#include "test_control.h"

using namespace ndi_loopback;
using test::Call;
using test::Kind;

namespace {

// A handle is the object pointer itself, cast to the opaque NDI type. It is valid only if it came
// from the matching create call here and has not been destroyed yet.
Finder* as_finder(NDIlib_find_instance_t p) { return reinterpret_cast<Finder*>(p); }
Receiver* as_receiver(NDIlib_recv_instance_t p) { return reinterpret_cast<Receiver*>(p); }
Sender* as_sender(NDIlib_send_instance_t p) { return reinterpret_cast<Sender*>(p); }
Routing* as_routing(NDIlib_routing_instance_t p) { return reinterpret_cast<Routing*>(p); }

// Every PTZ command counts under the single RecvPtzCommand counter, and the count happens before
// the null check. The command name and values are turned into XML by ptz_xml and sent through the
// receiver; a null receiver gives false.
bool ptz(NDIlib_recv_instance_t recv, std::string_view command, std::initializer_list<PtzValue> values) {
  control::count(Call::RecvPtzCommand);
  if (!recv) return false;
  return as_receiver(recv)->send_ptz(ptz_xml(command, values));
}

}  // namespace

namespace ndi_loopback::api {

bool initialize(void) {
  // Counted first, so a test sees the call even when it injects a failure.
  control::count(Call::Initialize);
  return !control::initialize_fails();
}

// Releases nothing. Each instance is freed by its own destroy call.
void destroy(void) {}

const char* version(void) { return "Quarn NDI loopback runtime 1.0"; }

// --- finder ---------------------------------------------------------------------------------

NDIlib_find_instance_t find_create_v2(const NDIlib_find_create_t* settings) {
  control::count(Call::FindCreate);
  // The requested settings are recorded before any injected failure, so a test can check what was
  // asked even when creation is made to fail.
  if (settings) control::finder_created(*settings);
  if (control::create_fails(Kind::Finder)) return nullptr;
  // Used when settings is null: the flag true and both text fields null.
  NDIlib_find_create_t defaults{true, nullptr, nullptr};
  auto* finder = new Finder(settings ? *settings : defaults);
  // Counted only after the object exists. find_destroy takes the count back only for a non-null
  // handle, so created and destroyed counts stay paired.
  control::instance_created(Kind::Finder);
  return reinterpret_cast<NDIlib_find_instance_t>(finder);
}

void find_destroy(NDIlib_find_instance_t finder) {
  control::count(Call::FindDestroy);
  if (!finder) return;
  delete as_finder(finder);
  control::instance_destroyed(Kind::Finder);
}

bool find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeout_ms) {
  control::count(Call::FindWaitForSources);
  // A null finder returns false at once, without waiting for the timeout.
  return finder && as_finder(finder)->wait_for_sources(timeout_ms);
}

const NDIlib_source_t* find_get_current_sources(NDIlib_find_instance_t finder, uint32_t* no_sources) {
  control::count(Call::FindGetCurrentSources);
  if (!finder) {
    // The caller's count is zeroed for a null finder, so it never reads an uninitialised value.
    if (no_sources) *no_sources = 0;
    return nullptr;
  }
  return as_finder(finder)->current_sources(no_sources);
}

// --- receiver -------------------------------------------------------------------------------

NDIlib_recv_instance_t recv_create_v3(const NDIlib_recv_create_v3_t* settings) {
  control::count(Call::RecvCreate);
  if (settings) control::receiver_created(*settings);
  if (control::create_fails(Kind::Receiver)) return nullptr;
  // Used when settings is null: an empty source (both texts null), RGBX_RGBA colour, highest
  // bandwidth, the flag false and no receiver name.
  NDIlib_recv_create_v3_t defaults{{nullptr, nullptr}, NDIlib_recv_color_format_RGBX_RGBA,
                                   NDIlib_recv_bandwidth_highest, false, nullptr};
  auto receiver = Receiver::create(settings ? *settings : defaults);
  // Receiver::create can fail even without an injected failure. The call then returns null and no
  // instance is counted.
  if (!receiver) return nullptr;
  control::instance_created(Kind::Receiver);
  // Ownership passes to the caller through the handle; recv_destroy deletes it.
  return reinterpret_cast<NDIlib_recv_instance_t>(receiver.release());
}

void recv_destroy(NDIlib_recv_instance_t recv) {
  control::count(Call::RecvDestroy);
  if (!recv) return;
  delete as_receiver(recv);
  control::instance_destroyed(Kind::Receiver);
}

void recv_connect(NDIlib_recv_instance_t recv, const NDIlib_source_t* source) {
  control::count(Call::RecvConnect);
  if (recv) as_receiver(recv)->connect(source);
}

NDIlib_frame_type_e recv_capture_v2(NDIlib_recv_instance_t recv, NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v2_t* audio, NDIlib_metadata_frame_t* metadata,
                                           uint32_t timeout_ms) {
  control::count(Call::RecvCapture);
  // The timeout is recorded before the null check, so a test sees it even for a null receiver.
  control::capture_called(timeout_ms);
  if (!recv) return NDIlib_frame_type_error;
  return as_receiver(recv)->capture(video, audio, metadata, timeout_ms);
}

void recv_free_video_v2(NDIlib_recv_instance_t recv, const NDIlib_video_frame_v2_t* video) {
  control::count(Call::RecvFreeVideo);
  if (!recv || !video) return;
  // free_frame is keyed by the pointer the capture filled in. That is the pixel data, or the
  // metadata text when the frame has no data.
  as_receiver(recv)->free_frame(video->data ? static_cast<const void*>(video->data) : video->metadata);
}

void recv_free_audio_v2(NDIlib_recv_instance_t recv, const NDIlib_audio_frame_v2_t* audio) {
  control::count(Call::RecvFreeAudio);
  if (!recv || !audio) return;
  // Same rule as video: the sample data is the key, or the metadata text when data is null.
  as_receiver(recv)->free_frame(audio->data ? static_cast<const void*>(audio->data) : audio->metadata);
}

void recv_free_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata) {
  control::count(Call::RecvFreeMetadata);
  if (!recv || !metadata) return;
  as_receiver(recv)->free_frame(metadata->data);
}

bool recv_send_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata) {
  // Not counted by the test control. A frame without text is refused with false and nothing is
  // sent.
  if (!recv || !metadata || !metadata->data) return false;
  return as_receiver(recv)->send_metadata(metadata_text(metadata));
}

bool recv_set_tally(NDIlib_recv_instance_t recv, const NDIlib_tally_t* tally) {
  if (!recv || !tally) return false;
  return as_receiver(recv)->set_tally(*tally);
}

void recv_get_performance(NDIlib_recv_instance_t recv, NDIlib_recv_performance_t* total,
                                 NDIlib_recv_performance_t* dropped) {
  control::count(Call::RecvGetPerformance);
  if (!recv) {
    // For a null receiver both outputs are zeroed, so the caller still gets defined statistics.
    if (total) *total = NDIlib_recv_performance_t{};
    if (dropped) *dropped = NDIlib_recv_performance_t{};
    return;
  }
  as_receiver(recv)->performance(total, dropped);
}

// Not counted. A null receiver reports zero connections.
int recv_get_no_connections(NDIlib_recv_instance_t recv) { return recv ? as_receiver(recv)->connections() : 0; }

bool recv_ptz_is_supported(NDIlib_recv_instance_t recv) {
  control::count(Call::RecvPtzIsSupported);
  // A null receiver reports PTZ as unsupported.
  return recv && as_receiver(recv)->ptz_supported();
}

bool recv_ptz_pan_tilt(NDIlib_recv_instance_t recv, float pan, float tilt) {
  return ptz(recv, "ptz_pan_tilt", {{"pan", pan}, {"tilt", tilt}});
}
bool recv_ptz_pan_tilt_speed(NDIlib_recv_instance_t recv, float pan_speed, float tilt_speed) {
  return ptz(recv, "ptz_pan_tilt_speed", {{"pan_speed", pan_speed}, {"tilt_speed", tilt_speed}});
}
bool recv_ptz_zoom(NDIlib_recv_instance_t recv, float zoom_value) {
  return ptz(recv, "ptz_zoom", {{"zoom", zoom_value}});
}
bool recv_ptz_zoom_speed(NDIlib_recv_instance_t recv, float zoom_speed) {
  return ptz(recv, "ptz_zoom_speed", {{"zoom_speed", zoom_speed}});
}
bool recv_ptz_auto_focus(NDIlib_recv_instance_t recv) { return ptz(recv, "ptz_auto_focus", {}); }
bool recv_ptz_focus(NDIlib_recv_instance_t recv, float focus_value) {
  return ptz(recv, "ptz_focus", {{"focus", focus_value}});
}
bool recv_ptz_focus_speed(NDIlib_recv_instance_t recv, float focus_speed) {
  return ptz(recv, "ptz_focus_speed", {{"focus_speed", focus_speed}});
}
bool recv_ptz_recall_preset(NDIlib_recv_instance_t recv, int preset_no, float speed) {
  // The preset number is converted to unsigned before it is formatted, so a negative number wraps;
  // for example, -1 becomes 4294967295.
  return ptz(recv, "ptz_recall_preset", {{"index", static_cast<uint32_t>(preset_no)}, {"speed", speed}});
}
bool recv_ptz_store_preset(NDIlib_recv_instance_t recv, int preset_no) {
  // Same unsigned conversion of the preset number as in recv_ptz_recall_preset.
  return ptz(recv, "ptz_store_preset", {{"index", static_cast<uint32_t>(preset_no)}});
}
bool recv_ptz_white_balance_auto(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_auto", {});
}
bool recv_ptz_white_balance_indoor(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_indoor", {});
}
bool recv_ptz_white_balance_outdoor(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_outdoor", {});
}
bool recv_ptz_white_balance_oneshot(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_oneshot", {});
}
bool recv_ptz_white_balance_manual(NDIlib_recv_instance_t recv, float red, float blue) {
  return ptz(recv, "ptz_white_balance_manual", {{"red", red}, {"blue", blue}});
}
bool recv_ptz_exposure_auto(NDIlib_recv_instance_t recv) { return ptz(recv, "ptz_exposure_auto", {}); }
bool recv_ptz_exposure_manual(NDIlib_recv_instance_t recv, float exposure_level) {
  return ptz(recv, "ptz_exposure_manual", {{"level", exposure_level}});
}
bool recv_ptz_exposure_manual_v2(NDIlib_recv_instance_t recv, float iris, float gain, float shutter) {
  return ptz(recv, "ptz_exposure_manual_v2", {{"iris", iris}, {"gain", gain}, {"shutter", shutter}});
}

// --- sender ---------------------------------------------------------------------------------

NDIlib_send_instance_t send_create(const NDIlib_send_create_t* settings) {
  control::count(Call::SendCreate);
  // Unlike the finder and receiver calls, null settings get no defaults: the call returns null.
  // The call is still counted, and no settings are recorded.
  if (!settings || control::create_fails(Kind::Sender)) return nullptr;
  auto sender = Sender::create(*settings);
  if (!sender) return nullptr;
  control::instance_created(Kind::Sender);
  // The handle owns the sender until send_destroy deletes it.
  return reinterpret_cast<NDIlib_send_instance_t>(sender.release());
}

void send_destroy(NDIlib_send_instance_t send) {
  control::count(Call::SendDestroy);
  if (!send) return;
  delete as_sender(send);
  control::instance_destroyed(Kind::Sender);
}

void send_send_video_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video) {
  // The synchronous form ignores a null frame.
  if (send && video) as_sender(send)->send_video(video, false);
}

void send_send_video_async_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video) {
  // The asynchronous form passes a null frame on to send_video rather than dropping it.
  if (send) as_sender(send)->send_video(video, true);
}

void send_send_audio_v2(NDIlib_send_instance_t send, const NDIlib_audio_frame_v2_t* audio) {
  if (send && audio) as_sender(send)->send_audio(*audio);
}

void util_send_send_audio_interleaved_32f(NDIlib_send_instance_t send,
                                                 const NDIlib_audio_frame_interleaved_32f_t* audio) {
  if (send && audio) as_sender(send)->send_audio_interleaved(*audio);
}

void send_send_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  // Metadata without text is ignored; otherwise its text is sent.
  if (!send || !metadata || !metadata->data) return;
  as_sender(send)->send_metadata(metadata_text(metadata));
}

NDIlib_frame_type_e send_capture(NDIlib_send_instance_t send, NDIlib_metadata_frame_t* metadata,
                                        uint32_t timeout_ms) {
  if (!send) return NDIlib_frame_type_error;
  return as_sender(send)->capture(metadata, timeout_ms);
}

void send_free_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  // The metadata pointer is passed on unchecked, null included.
  if (send) as_sender(send)->free_metadata(metadata);
}

bool send_get_tally(NDIlib_send_instance_t send, NDIlib_tally_t* tally, uint32_t timeout_ms) {
  if (!send) return false;
  // A null sender gives false without waiting for the timeout.
  return as_sender(send)->get_tally(tally, timeout_ms);
}

int send_get_no_connections(NDIlib_send_instance_t send, uint32_t timeout_ms) {
  return send ? as_sender(send)->connections(timeout_ms) : 0;
}

void send_clear_connection_metadata(NDIlib_send_instance_t send) {
  if (send) as_sender(send)->clear_connection_metadata();
}

void send_add_connection_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  // Only metadata that has text is added.
  if (send && metadata && metadata->data) as_sender(send)->add_connection_metadata(metadata_text(metadata));
}

const NDIlib_source_t* send_get_source_name(NDIlib_send_instance_t send) {
  return send ? as_sender(send)->source() : nullptr;
}

// --- routing --------------------------------------------------------------------------------

NDIlib_routing_instance_t routing_create(const NDIlib_routing_create_t* settings) {
  control::count(Call::RoutingCreate);
  // Null settings give null, as in send_create.
  if (!settings || control::create_fails(Kind::Routing)) return nullptr;
  auto routing = Routing::create(*settings);
  if (!routing) return nullptr;
  control::instance_created(Kind::Routing);
  return reinterpret_cast<NDIlib_routing_instance_t>(routing.release());
}

void routing_destroy(NDIlib_routing_instance_t routing) {
  control::count(Call::RoutingDestroy);
  if (!routing) return;
  delete as_routing(routing);
  control::instance_destroyed(Kind::Routing);
}

bool routing_change(NDIlib_routing_instance_t routing, const NDIlib_source_t* source) {
  control::count(Call::RoutingChange);
  // An injected failure returns false before the source is looked at.
  if (!routing || control::routing_change_fails()) return false;
  // No source, or a source whose name and url are both null or empty, clears the route. For
  // example, name "" with url null clears. Name "A" with url null routes to "A" with an empty url.
  if (!source || ((!source->name || !*source->name) && (!source->url || !*source->url))) {
    as_routing(routing)->clear();
    return true;
  }
  // Null texts become empty strings before they reach Routing, so change() never sees a null
  // pointer.
  as_routing(routing)->change(text_or_empty(source->name), text_or_empty(source->url));
  return true;
}

bool routing_clear(NDIlib_routing_instance_t routing) {
  control::count(Call::RoutingClear);
  if (!routing) return false;
  as_routing(routing)->clear();
  return true;
}

int routing_get_no_connections(NDIlib_routing_instance_t routing, uint32_t timeout_ms) {
  // A null routing handle reports zero connections and does not wait.
  return routing ? as_routing(routing)->connections(timeout_ms) : 0;
}

const NDIlib_source_t* routing_get_source_name(NDIlib_routing_instance_t routing) {
  return routing ? as_routing(routing)->source() : nullptr;
}

}  // namespace ndi_loopback::api

namespace ndi_runtime {

const Calls& loopback_calls() {
// Each entry in NDI_RUNTIME_CALLS expands to the address of the function of the same name in
// ndi_loopback::api. Because the entries come in the same order as the fields of Calls, the
// positional initializer lines each pointer up with its field. Any new entry needs a function of
// exactly that name and signature here, or this will not compile.
#define NDI_RUNTIME_LOOPBACK_CALL(result, name, params, args) &ndi_loopback::api::name,
  // A function-local static is built once, on first use; C++ makes that first initialisation
  // thread-safe. Every caller gets the same table.
  static const Calls calls{NDI_RUNTIME_CALLS(NDI_RUNTIME_LOOPBACK_CALL)};
#undef NDI_RUNTIME_LOOPBACK_CALL
  return calls;
}

}  // namespace ndi_runtime
