#pragma once
// A dialog window over the toolkit that keeps inside the window it opens in: a body that scrolls
// when the window is too short for it and a fixed footer below it holding the action buttons. The
// size and place follow the rules of dialog_fit.h: as tall as the content (measured in the frame
// before) while the window has room, centred when it opens, or a cascade step further down and
// right for each other dialog shown then (unless the options place it otherwise), and kept inside
// the window afterwards (also when the user drags or resizes it or the window shrinks).
//
//   framework::DialogWindow dialog(title, &open, {.width = 420});
//   if (dialog.shown()) {
//     ...body...
//     dialog.footer();   // what follows stays visible below the body (framework::dialog_footer()
//                        // does the same from code that draws the body and has no `dialog`)
//     ...buttons...
//   }
//
// A dialog never seen before is measured in its first frame without being shown (as the toolkit
// does for windows that fit their content).
//
// Threading: main thread only.

#include <optional>
#include <string>
#include <string_view>

struct ImGuiWindow;

namespace ovrex::framework {

struct DialogOptions {
  float width = 400;         // wanted width in points (narrower only when the window is)
  float height = 0;          // a fixed height; 0: as tall as the content
  bool title_bar = true;
  bool resizable = false;    // the user may resize it, within the window (`width` x `height`, or
                             // the content's height, is the first size)
  bool fixed_centre = false; // kept at the window's centre, not movable
  bool toolkit_position = false;  // opens where the toolkit puts a new window (and where it was
                                  // left when shown again), not centred; kept inside
  bool collapsible = false;  // a collapse arrow in the title bar
  bool take_focus = false;   // brought to the front every frame (a confirmation over a page)
};

class DialogWindow {
 public:
  // `title` as the toolkit takes it (an id after "###" allowed); `open`: the title bar's close
  // control clears it (null: no close control).
  DialogWindow(std::string_view title, bool* open, const DialogOptions& options = {});
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Whether the contents are drawn in this frame (draw the body only then).
  bool shown() const { return shown_; }
  // Ends the scrolling body: what is drawn after it is the footer.
  void footer();

 private:
  friend void dialog_footer();
  void end_body();
  std::string title_;
  bool shown_ = false;
  enum class Part { None, Body, Footer } part_ = Part::None;
  ImGuiWindow* window_ = nullptr;
  ImGuiWindow* body_window_ = nullptr;
  float body_top_ = 0, body_bottom_ = 0, body_content_ = 0;
  float footer_top_ = 0;
  DialogWindow* outer_ = nullptr;  // the dialog being drawn when this one began
};

// The footer of the innermost dialog being drawn, when called in its body; nothing elsewhere (so a
// body drawn in another window keeps its buttons in place).
void dialog_footer();

// Where a dialog was in the last frame it was drawn (screen points), for checks that its buttons
// can be reached.
struct DialogRects {
  float x = 0, y = 0, width = 0, height = 0;  // the window
  bool has_footer = false;
  float footer_min_x = 0, footer_min_y = 0, footer_max_x = 0, footer_max_y = 0;
};
std::optional<DialogRects> last_dialog_rects(std::string_view title);

}  // namespace ovrex::framework
