#pragma once
// Where a dialog goes and how big it is, as plain geometry: every dialog keeps inside the window it
// opens in, its action buttons sit in a fixed footer below a body that scrolls when the window is
// too short for all of it, and a dialog that opens while others are shown is moved down and right
// of the centre so that it does not cover them exactly.

namespace ovrex::framework {

// Points free between a dialog and every edge of the window it opens in.
inline constexpr float kDialogMargin = 8.0f;
// How far each further dialog is moved from the centre, right and down.
inline constexpr float kDialogCascadeStep = 28.0f;

struct DialogFitInput {
  float display_width = 0;   // the window the dialog opens in
  float display_height = 0;
  float margin = kDialogMargin;
  float wanted_width = 0;       // narrower only when the window is
  float wanted_height = 0;      // 0: as tall as its content
  float chrome_height = 0;      // title bar, paddings and the gap between body and footer
  float body_height = 0;        // the body's content height
  float footer_height = 0;      // the footer's content height (the action buttons)
};

struct DialogFit {
  float width = 0;
  float height = 0;
  // The shown part of the body; the body scrolls when this is less than its content.
  float body_height = 0;
  bool operator==(const DialogFit&) const = default;
};

// The dialog's size. The width is the wanted one, narrower when the window (less the margins) is.
// The height is the wanted one or the content's, lower when the window is, but never lower than
// the title bar with the footer: the body gives up its height first, down to nothing.
DialogFit fit_dialog(const DialogFitInput& in);

struct DialogPoint {
  float x = 0;
  float y = 0;
  bool operator==(const DialogPoint&) const = default;
};

// The position that keeps a dialog of width x height inside the window: moved left and up as far
// as needed to keep its right and bottom edges `margin` inside, then right and down to keep its
// left and top edges so (the top-left corner wins when the dialog is larger than the window).
DialogPoint keep_dialog_inside(DialogPoint position, float width, float height, float display_width,
                               float display_height, float margin = kDialogMargin);

// Where a dialog opens in cascade slot `slot` (0 when no other dialog is shown, else the lowest
// slot the shown ones leave free): the centre of the window, moved one cascade step right and down
// per slot (starting again from the centre when a step would push it past the window's edge),
// kept inside.
DialogPoint dialog_open_position(float width, float height, float display_width, float display_height, int slot,
                                 float margin = kDialogMargin);

}  // namespace ovrex::framework
