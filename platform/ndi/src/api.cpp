// The C calls: thin wrappers over the runtime's objects, with the test control's counters and
// injected failures.

#include <string>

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

Finder* as_finder(NDIlib_find_instance_t p) { return reinterpret_cast<Finder*>(p); }
Receiver* as_receiver(NDIlib_recv_instance_t p) { return reinterpret_cast<Receiver*>(p); }
Sender* as_sender(NDIlib_send_instance_t p) { return reinterpret_cast<Sender*>(p); }
Routing* as_routing(NDIlib_routing_instance_t p) { return reinterpret_cast<Routing*>(p); }

bool ptz(NDIlib_recv_instance_t recv, std::string_view command, std::initializer_list<PtzValue> values) {
  control::count(Call::RecvPtzCommand);
  if (!recv) return false;
  return as_receiver(recv)->send_ptz(ptz_xml(command, values));
}

}  // namespace

extern "C" {

bool NDIlib_initialize(void) {
  control::count(Call::Initialize);
  return !control::initialize_fails();
}

void NDIlib_destroy(void) {}

const char* NDIlib_version(void) { return "Quarn NDI loopback runtime 1.0"; }

// --- finder ---------------------------------------------------------------------------------

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* settings) {
  control::count(Call::FindCreate);
  if (settings) control::finder_created(*settings);
  if (control::create_fails(Kind::Finder)) return nullptr;
  NDIlib_find_create_t defaults{true, nullptr, nullptr};
  auto* finder = new Finder(settings ? *settings : defaults);
  control::instance_created(Kind::Finder);
  return reinterpret_cast<NDIlib_find_instance_t>(finder);
}

void NDIlib_find_destroy(NDIlib_find_instance_t finder) {
  control::count(Call::FindDestroy);
  if (!finder) return;
  delete as_finder(finder);
  control::instance_destroyed(Kind::Finder);
}

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeout_ms) {
  control::count(Call::FindWaitForSources);
  return finder && as_finder(finder)->wait_for_sources(timeout_ms);
}

const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t finder, uint32_t* no_sources) {
  control::count(Call::FindGetCurrentSources);
  if (!finder) {
    if (no_sources) *no_sources = 0;
    return nullptr;
  }
  return as_finder(finder)->current_sources(no_sources);
}

// --- receiver -------------------------------------------------------------------------------

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings) {
  control::count(Call::RecvCreate);
  if (settings) control::receiver_created(*settings);
  if (control::create_fails(Kind::Receiver)) return nullptr;
  NDIlib_recv_create_v3_t defaults{{nullptr, nullptr}, NDIlib_recv_color_format_RGBX_RGBA,
                                   NDIlib_recv_bandwidth_highest, false, nullptr};
  auto receiver = Receiver::create(settings ? *settings : defaults);
  if (!receiver) return nullptr;
  control::instance_created(Kind::Receiver);
  return reinterpret_cast<NDIlib_recv_instance_t>(receiver.release());
}

void NDIlib_recv_destroy(NDIlib_recv_instance_t recv) {
  control::count(Call::RecvDestroy);
  if (!recv) return;
  delete as_receiver(recv);
  control::instance_destroyed(Kind::Receiver);
}

void NDIlib_recv_connect(NDIlib_recv_instance_t recv, const NDIlib_source_t* source) {
  control::count(Call::RecvConnect);
  if (recv) as_receiver(recv)->connect(source);
}

NDIlib_frame_type_e NDIlib_recv_capture_v2(NDIlib_recv_instance_t recv, NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v2_t* audio, NDIlib_metadata_frame_t* metadata,
                                           uint32_t timeout_ms) {
  control::count(Call::RecvCapture);
  control::capture_called(timeout_ms);
  if (!recv) return NDIlib_frame_type_error;
  return as_receiver(recv)->capture(video, audio, metadata, timeout_ms);
}

void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t recv, const NDIlib_video_frame_v2_t* video) {
  control::count(Call::RecvFreeVideo);
  if (!recv || !video) return;
  as_receiver(recv)->free_frame(video->data ? static_cast<const void*>(video->data) : video->metadata);
}

void NDIlib_recv_free_audio_v2(NDIlib_recv_instance_t recv, const NDIlib_audio_frame_v2_t* audio) {
  control::count(Call::RecvFreeAudio);
  if (!recv || !audio) return;
  as_receiver(recv)->free_frame(audio->data ? static_cast<const void*>(audio->data) : audio->metadata);
}

void NDIlib_recv_free_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata) {
  control::count(Call::RecvFreeMetadata);
  if (!recv || !metadata) return;
  as_receiver(recv)->free_frame(metadata->data);
}

bool NDIlib_recv_send_metadata(NDIlib_recv_instance_t recv, const NDIlib_metadata_frame_t* metadata) {
  if (!recv || !metadata || !metadata->data) return false;
  return as_receiver(recv)->send_metadata(metadata_text(metadata));
}

bool NDIlib_recv_set_tally(NDIlib_recv_instance_t recv, const NDIlib_tally_t* tally) {
  if (!recv || !tally) return false;
  return as_receiver(recv)->set_tally(*tally);
}

void NDIlib_recv_get_performance(NDIlib_recv_instance_t recv, NDIlib_recv_performance_t* total,
                                 NDIlib_recv_performance_t* dropped) {
  control::count(Call::RecvGetPerformance);
  if (!recv) {
    if (total) *total = NDIlib_recv_performance_t{};
    if (dropped) *dropped = NDIlib_recv_performance_t{};
    return;
  }
  as_receiver(recv)->performance(total, dropped);
}

int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t recv) { return recv ? as_receiver(recv)->connections() : 0; }

bool NDIlib_recv_ptz_is_supported(NDIlib_recv_instance_t recv) {
  control::count(Call::RecvPtzIsSupported);
  return recv && as_receiver(recv)->ptz_supported();
}

bool NDIlib_recv_ptz_pan_tilt(NDIlib_recv_instance_t recv, float pan, float tilt) {
  return ptz(recv, "ptz_pan_tilt", {{"pan", pan}, {"tilt", tilt}});
}
bool NDIlib_recv_ptz_pan_tilt_speed(NDIlib_recv_instance_t recv, float pan_speed, float tilt_speed) {
  return ptz(recv, "ptz_pan_tilt_speed", {{"pan_speed", pan_speed}, {"tilt_speed", tilt_speed}});
}
bool NDIlib_recv_ptz_zoom(NDIlib_recv_instance_t recv, float zoom_value) {
  return ptz(recv, "ptz_zoom", {{"zoom", zoom_value}});
}
bool NDIlib_recv_ptz_zoom_speed(NDIlib_recv_instance_t recv, float zoom_speed) {
  return ptz(recv, "ptz_zoom_speed", {{"zoom_speed", zoom_speed}});
}
bool NDIlib_recv_ptz_auto_focus(NDIlib_recv_instance_t recv) { return ptz(recv, "ptz_auto_focus", {}); }
bool NDIlib_recv_ptz_focus(NDIlib_recv_instance_t recv, float focus_value) {
  return ptz(recv, "ptz_focus", {{"focus", focus_value}});
}
bool NDIlib_recv_ptz_focus_speed(NDIlib_recv_instance_t recv, float focus_speed) {
  return ptz(recv, "ptz_focus_speed", {{"focus_speed", focus_speed}});
}
bool NDIlib_recv_ptz_recall_preset(NDIlib_recv_instance_t recv, uint32_t preset_no, float speed) {
  return ptz(recv, "ptz_recall_preset", {{"index", preset_no}, {"speed", speed}});
}
bool NDIlib_recv_ptz_store_preset(NDIlib_recv_instance_t recv, uint32_t preset_no) {
  return ptz(recv, "ptz_store_preset", {{"index", preset_no}});
}
bool NDIlib_recv_ptz_white_balance_auto(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_auto", {});
}
bool NDIlib_recv_ptz_white_balance_indoor(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_indoor", {});
}
bool NDIlib_recv_ptz_white_balance_outdoor(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_outdoor", {});
}
bool NDIlib_recv_ptz_white_balance_oneshot(NDIlib_recv_instance_t recv) {
  return ptz(recv, "ptz_white_balance_oneshot", {});
}
bool NDIlib_recv_ptz_white_balance_manual(NDIlib_recv_instance_t recv, float red, float blue) {
  return ptz(recv, "ptz_white_balance_manual", {{"red", red}, {"blue", blue}});
}
bool NDIlib_recv_ptz_exposure_auto(NDIlib_recv_instance_t recv) { return ptz(recv, "ptz_exposure_auto", {}); }
bool NDIlib_recv_ptz_exposure_manual(NDIlib_recv_instance_t recv, float exposure_level) {
  return ptz(recv, "ptz_exposure_manual", {{"level", exposure_level}});
}
bool NDIlib_recv_ptz_exposure_manual_v2(NDIlib_recv_instance_t recv, float iris, float gain, float shutter) {
  return ptz(recv, "ptz_exposure_manual_v2", {{"iris", iris}, {"gain", gain}, {"shutter", shutter}});
}

// --- sender ---------------------------------------------------------------------------------

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings) {
  control::count(Call::SendCreate);
  if (!settings || control::create_fails(Kind::Sender)) return nullptr;
  auto sender = Sender::create(*settings);
  if (!sender) return nullptr;
  control::instance_created(Kind::Sender);
  return reinterpret_cast<NDIlib_send_instance_t>(sender.release());
}

void NDIlib_send_destroy(NDIlib_send_instance_t send) {
  control::count(Call::SendDestroy);
  if (!send) return;
  delete as_sender(send);
  control::instance_destroyed(Kind::Sender);
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video) {
  if (send && video) as_sender(send)->send_video(video, false);
}

void NDIlib_send_send_video_async_v2(NDIlib_send_instance_t send, const NDIlib_video_frame_v2_t* video) {
  if (send) as_sender(send)->send_video(video, true);
}

void NDIlib_send_send_audio_v2(NDIlib_send_instance_t send, const NDIlib_audio_frame_v2_t* audio) {
  if (send && audio) as_sender(send)->send_audio(*audio);
}

void NDIlib_util_send_send_audio_interleaved_32f(NDIlib_send_instance_t send,
                                                 const NDIlib_audio_frame_interleaved_32f_t* audio) {
  if (send && audio) as_sender(send)->send_audio_interleaved(*audio);
}

bool NDIlib_send_send_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  if (!send || !metadata || !metadata->data) return false;
  return as_sender(send)->send_metadata(metadata_text(metadata));
}

NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t send, NDIlib_metadata_frame_t* metadata,
                                        uint32_t timeout_ms) {
  if (!send) return NDIlib_frame_type_error;
  return as_sender(send)->capture(metadata, timeout_ms);
}

void NDIlib_send_free_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  if (send) as_sender(send)->free_metadata(metadata);
}

bool NDIlib_send_get_tally(NDIlib_send_instance_t send, NDIlib_tally_t* tally, uint32_t timeout_ms) {
  if (!send) return false;
  return as_sender(send)->get_tally(tally, timeout_ms);
}

int NDIlib_send_get_no_connections(NDIlib_send_instance_t send, uint32_t timeout_ms) {
  return send ? as_sender(send)->connections(timeout_ms) : 0;
}

void NDIlib_send_clear_connection_metadata(NDIlib_send_instance_t send) {
  if (send) as_sender(send)->clear_connection_metadata();
}

void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t send, const NDIlib_metadata_frame_t* metadata) {
  if (send && metadata && metadata->data) as_sender(send)->add_connection_metadata(metadata_text(metadata));
}

const NDIlib_source_t* NDIlib_send_get_source_name(NDIlib_send_instance_t send) {
  return send ? as_sender(send)->source() : nullptr;
}

// --- routing --------------------------------------------------------------------------------

NDIlib_routing_instance_t NDIlib_routing_create(const NDIlib_routing_create_t* settings) {
  control::count(Call::RoutingCreate);
  if (!settings || control::create_fails(Kind::Routing)) return nullptr;
  auto routing = Routing::create(*settings);
  if (!routing) return nullptr;
  control::instance_created(Kind::Routing);
  return reinterpret_cast<NDIlib_routing_instance_t>(routing.release());
}

void NDIlib_routing_destroy(NDIlib_routing_instance_t routing) {
  control::count(Call::RoutingDestroy);
  if (!routing) return;
  delete as_routing(routing);
  control::instance_destroyed(Kind::Routing);
}

bool NDIlib_routing_change(NDIlib_routing_instance_t routing, const NDIlib_source_t* source) {
  control::count(Call::RoutingChange);
  if (!routing || control::routing_change_fails()) return false;
  if (!source || ((!source->name || !*source->name) && (!source->url || !*source->url))) {
    as_routing(routing)->clear();
    return true;
  }
  as_routing(routing)->change(text_or_empty(source->name), text_or_empty(source->url));
  return true;
}

bool NDIlib_routing_clear(NDIlib_routing_instance_t routing) {
  control::count(Call::RoutingClear);
  if (!routing) return false;
  as_routing(routing)->clear();
  return true;
}

int NDIlib_routing_get_no_connections(NDIlib_routing_instance_t routing, uint32_t timeout_ms) {
  return routing ? as_routing(routing)->connections(timeout_ms) : 0;
}

const NDIlib_source_t* NDIlib_routing_get_source_name(NDIlib_routing_instance_t routing) {
  return routing ? as_routing(routing)->source() : nullptr;
}

}  // extern "C"
