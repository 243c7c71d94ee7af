/*
 * Turns a PTZ command into the single runtime call for its alternative on the receiver's handle.
 * std::visit picks the lambda that matches the type the variant holds. Each lambda passes that
 * type's fields through unchanged, and the runtime's answer becomes send's result.
 */
#include "ndi/ptz.h"

#include "common/overloaded.h"

namespace ovrex::ndi {

bool PtzHandle::send(const PtzCommand& command) const {
  // Checking detached first keeps commands off a receiver that has been let go. The shared
  // ownership in `receiver` keeps the handle alive for the length of the call.
  if (!receiver || receiver->detached()) return false;
  NDIlib_recv_instance_t r = receiver->instance();
  // The visit compiles only if some lambda accepts every alternative. A command added to
  // PtzCommand therefore needs its own call added here.
  return std::visit(
      Overloaded{
          [r](const ptz::PanTilt& c) { return NDIlib_recv_ptz_pan_tilt(r, c.pan, c.tilt); },
          [r](const ptz::PanTiltSpeed& c) {
            return NDIlib_recv_ptz_pan_tilt_speed(r, c.pan_speed, c.tilt_speed);
          },
          [r](const ptz::Zoom& c) { return NDIlib_recv_ptz_zoom(r, c.zoom); },
          [r](const ptz::ZoomSpeed& c) { return NDIlib_recv_ptz_zoom_speed(r, c.zoom_speed); },
          [r](const ptz::AutoFocus&) { return NDIlib_recv_ptz_auto_focus(r); },
          [r](const ptz::Focus& c) { return NDIlib_recv_ptz_focus(r, c.focus); },
          [r](const ptz::FocusSpeed& c) { return NDIlib_recv_ptz_focus_speed(r, c.focus_speed); },
          [r](const ptz::RecallPreset& c) { return NDIlib_recv_ptz_recall_preset(r, c.index, c.speed); },
          [r](const ptz::StorePreset& c) { return NDIlib_recv_ptz_store_preset(r, c.index); },
          [r](const ptz::WhiteBalanceAuto&) { return NDIlib_recv_ptz_white_balance_auto(r); },
          [r](const ptz::WhiteBalanceIndoor&) { return NDIlib_recv_ptz_white_balance_indoor(r); },
          [r](const ptz::WhiteBalanceOutdoor&) { return NDIlib_recv_ptz_white_balance_outdoor(r); },
          [r](const ptz::WhiteBalanceOneShot&) { return NDIlib_recv_ptz_white_balance_oneshot(r); },
          [r](const ptz::WhiteBalanceManual& c) {
            return NDIlib_recv_ptz_white_balance_manual(r, c.red, c.blue);
          },
          [r](const ptz::ExposureAuto&) { return NDIlib_recv_ptz_exposure_auto(r); },
          [r](const ptz::ExposureManual& c) { return NDIlib_recv_ptz_exposure_manual(r, c.level); },
          [r](const ptz::ExposureManualV2& c) {
            return NDIlib_recv_ptz_exposure_manual_v2(r, c.iris, c.gain, c.shutter);
          },
      },
      command);
}

}  // namespace ovrex::ndi
