#pragma once
// PTZ commands: one camera action with its arguments, sent as exactly one runtime call on the
// receiver that shows the camera.

#include <cstdint>
#include <memory>
#include <variant>

#include "ndi/receiver.h"

namespace ovrex::ndi {

namespace ptz {
struct PanTilt { float pan = 0, tilt = 0; };
struct PanTiltSpeed { float pan_speed = 0, tilt_speed = 0; };
struct Zoom { float zoom = 0; };
struct ZoomSpeed { float zoom_speed = 0; };
struct AutoFocus {};
struct Focus { float focus = 0; };
struct FocusSpeed { float focus_speed = 0; };
struct RecallPreset { std::uint32_t index = 0; float speed = 0; };
struct StorePreset { std::uint32_t index = 0; };
struct WhiteBalanceAuto {};
struct WhiteBalanceIndoor {};
struct WhiteBalanceOutdoor {};
struct WhiteBalanceOneShot {};
struct WhiteBalanceManual { float red = 0, blue = 0; };
struct ExposureAuto {};
struct ExposureManual { float level = 0; };
struct ExposureManualV2 { float iris = 0, gain = 0, shutter = 0; };
}  // namespace ptz

// One command; the alternative's index is the command's variant number (0 to 16).
using PtzCommand =
    std::variant<ptz::PanTilt, ptz::PanTiltSpeed, ptz::Zoom, ptz::ZoomSpeed, ptz::AutoFocus, ptz::Focus,
                 ptz::FocusSpeed, ptz::RecallPreset, ptz::StorePreset, ptz::WhiteBalanceAuto,
                 ptz::WhiteBalanceIndoor, ptz::WhiteBalanceOutdoor, ptz::WhiteBalanceOneShot,
                 ptz::WhiteBalanceManual, ptz::ExposureAuto, ptz::ExposureManual, ptz::ExposureManualV2>;

// A copyable reference to one receiver for PTZ. It shares ownership of the receiver, so a
// command that races a detach still finds a live handle.
struct PtzHandle {
  std::shared_ptr<NdiReceiver> receiver;

  // Makes the command's runtime call with the arguments unchanged and returns its result. False
  // without any call when there is no receiver or it was detached.
  bool send(const PtzCommand& command) const;
};

}  // namespace ovrex::ndi
