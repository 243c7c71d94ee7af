#pragma once
// Menus, context menus and drop-down lists over a window's frame. The toolkit closes them only on
// a click elsewhere (its keyboard navigation is off); the shell also closes them
//  - on Escape pressed while one was shown: that press then does nothing else (it is taken from
//    the frame's input before the application reads it, and hidden from the toolkit's widgets);
//  - when the window has lost the input focus, so that a menu left open while another window was
//    in use does not take the first click after the user comes back.
// Modal popups are left alone.
//
// Threading: main thread only, around the application's part of each frame.

#include "framework/input_log.h"

namespace ovrex::framework {

class PopupCloser {
 public:
  // After the toolkit's new frame has begun, before the application's frame.
  void begin_frame(InputLog& input);
  // After the application's frame, before the toolkit renders it.
  void end_frame();
  // A menu or popup other than a modal one was shown in the last frame.
  bool shown_at_last_frame() const { return shown_; }

 private:
  bool shown_ = false;
};

// Whether a menu or popup other than a modal one is shown in the frame being drawn (a popup the
// frame no longer draws does not count).
bool closable_popup_shown();
// Closes every open menu and popup above the topmost modal one.
void close_popups();

}  // namespace ovrex::framework
