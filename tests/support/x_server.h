#pragma once
// A virtual X server (Xvfb, 1920x1080, 24-bit, no TCP) on a free display for tests of real
// windows, optionally with a small window manager, and the X tools run against it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace ovrex::test {

// A window as xwininfo reports it; position -1 and size 0 where it printed none.
struct WindowGeometry {
  int x = -1, y = -1;  // absolute upper-left corner
  int width = 0, height = 0;
  std::string map_state;  // "IsViewable", "IsUnMapped", ...
};

class XServer {
 public:
  explicit XServer(bool window_manager = false);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Runs an X tool from /usr/bin (xwininfo, xprop) against this display; its standard output.
  std::string tool(const std::string& program, const std::vector<std::string>& args) const;
  // The id of the first window titled exactly `title` ("0x..."), or empty.
  std::string window_id(const std::string& title) const;
  // The id of the first window whose title starts with `start` and ends with `end`, or empty
  // (what lies between may be printed escaped, as xwininfo does with "®").
  std::string window_id(const std::string& start, const std::string& end) const;
  // Position, size and map state of the window with this id.
  WindowGeometry geometry(const std::string& id) const;
  // Asks a window to close as a window manager does for the user (the WM_DELETE_WINDOW message).
  bool close_window(const std::string& id) const;
  // Sends a press and release of the key with this X keysym name ("1", "Escape") to a window,
  // as the keyboard would; `state` holds the modifier mask held with it (ControlMask = 4).
  bool type_key(const std::string& id, const std::string& keysym, unsigned state = 0) const;
  // A click of pointer button `button` (1 left, 3 right) at (x, y) inside a window: the window
  // takes the input focus, the pointer moves there, and a press and a release are sent to it.
  bool click(const std::string& id, int x, int y, unsigned button) const;
  // Writes what the screen shows in the rectangle (x, y, width, height) as an RGBA PNG; false when
  // it cannot be read or written. Without a rectangle: the whole screen.
  bool screenshot(const std::filesystem::path& png, int x = 0, int y = 0, int width = 0, int height = 0) const;

 private:
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::string display_;
};

}  // namespace ovrex::test
