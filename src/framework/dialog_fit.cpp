/*
 * Pure geometry for dialogs, with no toolkit calls. fit_dialog sizes a dialog within the window
 * less its margins. dialog_open_position picks a cascaded starting point from the centre and
 * passes it through keep_dialog_inside.
 */
#include "framework/dialog_fit.h"

#include <algorithm>

namespace ovrex::framework {

DialogFit fit_dialog(const DialogFitInput& in) {
  const float room_w = std::max(in.display_width - 2 * in.margin, 0.0f);
  const float room_h = std::max(in.display_height - 2 * in.margin, 0.0f);
  const float fixed = std::max(in.chrome_height, 0.0f) + std::max(in.footer_height, 0.0f);
  const float body = std::max(in.body_height, 0.0f);
  DialogFit fit;
  fit.width = in.wanted_width > 0 ? std::min(in.wanted_width, room_w) : room_w;
  const float natural = in.wanted_height > 0 ? in.wanted_height : fixed + body;
  // The floor at fixed may exceed room_h. With chrome 40, footer 30 and body 700 in a 600-high
  // window (room 584), the height is 584 and the body 514. In a 60-high window it is 70 and the
  // body 0.
  fit.height = std::max(std::min(natural, room_h), fixed);
  fit.body_height = std::max(fit.height - fixed, 0.0f);
  return fit;
}

DialogPoint keep_dialog_inside(DialogPoint p, float width, float height, float display_width, float display_height,
                               float margin) {
  p.x = std::min(p.x, display_width - margin - width);
  p.y = std::min(p.y, display_height - margin - height);
  // The lower bound is capped at width room. Display 500, width 520: min(8, 0) is 0, so x is 0.
  p.x = std::max(p.x, std::min(margin, std::max(display_width - width, 0.0f)));
  p.y = std::max(p.y, std::min(margin, std::max(display_height - height, 0.0f)));
  return p;
}

DialogPoint dialog_open_position(float width, float height, float display_width, float display_height,
                                 int slot, float margin) {
  const DialogPoint centre{(display_width - width) / 2, (display_height - height) / 2};
  // How many steps fit before the dialog would pass the right or bottom edge.
  const float room_x = display_width - margin - width - centre.x;
  const float room_y = display_height - margin - height - centre.y;
  const int fits = static_cast<int>(std::max(std::min(room_x, room_y), 0.0f) / kDialogCascadeStep);
  // Display 800x600, dialog 400x300: the centre is (200,150) and the rooms are 192 and 142. So
  // fits is 5, slot 7 takes 7 % 6 = 1 step, and the dialog opens at (228,178).
  const int steps = std::max(slot, 0) % (fits + 1);
  const DialogPoint moved{centre.x + steps * kDialogCascadeStep, centre.y + steps * kDialogCascadeStep};
  return keep_dialog_inside(moved, width, height, display_width, display_height, margin);
}

}  // namespace ovrex::framework
