/*
 * Starts Xvfb on the first free display in a range derived from the process id, optionally adds a
 * window manager, and drives windows on that display for tests. Queries run X tools through
 * tool(), which sets DISPLAY, and parse their text output. Key presses, clicks, close requests and
 * screenshots open their own Xlib connection for each call and close it before returning. ok()
 * stays false when no server came up or the window manager never announced itself, so tests must
 * check it first.
 */
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/wait.h"

namespace ovrex::test {
namespace fs = std::filesystem;

namespace {
// A display counts as this server's only when its lock file holds the child's pid; a server that
// took the same number in a race fails this check.
bool owns_lock(int display, pid_t pid) {
  std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
  long owner = 0;
  return static_cast<bool>(lock >> owner) && owner == pid;
}
}  // namespace

XServer::XServer(bool window_manager) {
  // Start at 200 plus pid mod 500 and try 40 numbers, so parallel test processes spread over
  // displays 200 to 738; pid 1234 starts at 434.
  const int first = 200 + static_cast<int>(::getpid() % 500);
  for (int n = first; n < first + 40; ++n) {
    // An existing lock file means the number is taken, stale or not; it is skipped, not removed.
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    ProcessOptions options;
    options.args = {":" + std::to_string(n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
    options.env = base_env({});
    auto server = std::make_unique<ChildProcess>("/usr/bin/Xvfb", options);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const pid_t pid = server->pid();
    // If the socket and lock do not appear in time, the next number is tried; display_ stays empty
    // unless one succeeds.
    if (!eventually([&] { return fs::exists(socket) && owns_lock(n, pid); }, kHangTimeout)) continue;
    xvfb_ = std::move(server);
    display_ = ":" + std::to_string(n);
    break;
  }
  // Without a server no window manager is started, and ok() stays false.
  if (!ok() || !window_manager) return;
  ProcessOptions options;
  options.args = {"-fn", "fixed"};
  options.env = base_env({{"DISPLAY", display_}});
  window_manager_ = std::make_unique<ChildProcess>("/usr/bin/evilwm", options);
  // _NET_SUPPORTING_WM_CHECK on the root appears once the window manager runs, and xprop then
  // prints a window id. If it never appears, clearing display_ makes ok() false while the children
  // live on until destruction.
  if (!eventually([&] { return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
                  kHangTimeout)) {
    display_.clear();
  }
}

XServer::~XServer() {
  // SIGTERM lets the server remove its lock file and socket.
  for (auto* child : {window_manager_.get(), xvfb_.get()}) {
    if (!child) continue;
    child->signal(SIGTERM);
    child->wait(kHangTimeout);
  }
}

std::string XServer::tool(const std::string& program, const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.args = args;
  // A UTF-8 locale, so that the tools print window names that are not ASCII.
  options.env = base_env({{"DISPLAY", display_}, {"LC_ALL", "C.UTF-8"}});
  // A hanging tool is bounded by kHangTimeout, and only its standard output is returned.
  options.timeout = kHangTimeout;
  return run_process("/usr/bin/" + program, options).out;
}

namespace {

// The id of the first window of xwininfo's tree whose line holds every one of `parts`.
std::string first_window_with(const std::string& tree, const std::vector<std::string>& parts) {
  // A line of xwininfo's tree starts with the window id, so its first word is taken; no matching
  // line gives an empty string.
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    bool all = true;
    // Every part must occur somewhere in the line; order and position are not checked.
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (!all) continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    return id;
  }
  return {};
}

// Opens the display, gives `send` it and the window `id` (as xwininfo prints it), then flushes and
// closes; false when the display cannot be opened, else what `send` answers.
template <class Send>
bool send_to_window(const std::string& display_name, const std::string& id, Send send) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  // Base 0 lets stoul read the "0x..." hex id that xwininfo prints; an id that is not a number
  // throws.
  const bool sent = send(display, static_cast<Window>(std::stoul(id, nullptr, 0)));
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

// The fields a key and a button event share: sent to `window` now, not through a child window.
template <class Event>
void address_input_event(Event& event, int type, Display* display, Window window) {
  event.type = type;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.subwindow = None;
  event.time = CurrentTime;
  event.same_screen = True;
}

}  // namespace

std::string XServer::window_id(const std::string& title) const {
  // The quote before and the quote-colon after make the match exact, so "Viewer" does not match a
  // window titled "Viewer 2".
  return first_window_with(tool("xwininfo", {"-root", "-tree"}), {"\"" + title + "\":"});
}

std::string XServer::window_id(const std::string& start, const std::string& end) const {
  // start and end are only checked as substrings of the same line, so the middle of the title may
  // hold anything, escaped or not.
  return first_window_with(tool("xwininfo", {"-root", "-tree"}), {"\"" + start, end + "\":"});
}

WindowGeometry XServer::geometry(const std::string& id) const {
  std::istringstream info(tool("xwininfo", {"-id", id}));
  WindowGeometry g;
  for (std::string line; std::getline(info, line);) {
    // Splitting at the first colon keeps values that contain colons whole; keys keep xwininfo's
    // two-space indent and must match it exactly.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const std::string value = line.substr(colon + 1);
    // stoi skips the value's leading spaces; keys that never appear leave the defaults of -1 and
    // 0.
    if (key == "  Absolute upper-left X") g.x = std::stoi(value);
    if (key == "  Absolute upper-left Y") g.y = std::stoi(value);
    if (key == "  Width") g.width = std::stoi(value);
    if (key == "  Height") g.height = std::stoi(value);
    if (key == "  Map State") {
      const std::size_t start = value.find_first_not_of(' ');
      // An all-blank map state becomes an empty string.
      g.map_state = start == std::string::npos ? std::string() : value.substr(start);
    }
  }
  return g;
}

bool XServer::type_key(const std::string& id, const std::string& keysym, unsigned state) const {
  return send_to_window(display_, id, [&](Display* display, Window window) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    // An unknown keysym name, or one with no keycode on this keyboard, gives code 0, and then
    // nothing is sent.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    bool sent = code != 0;
    // Press then release; a failed press skips the release.
    for (int type : {KeyPress, KeyRelease}) {
      if (!sent) break;
      XEvent event{};
      address_input_event(event.xkey, type, display, window);
      event.xkey.keycode = code;
      event.xkey.state = state;
      // With propagate True, the event moves up to an ancestor that selects the mask if this
      // window does not.
      sent = XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0;
    }
    return sent;
  });
}

bool XServer::close_window(const std::string& id) const {
  return send_to_window(display_, id, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // A WM_PROTOCOLS message names its protocol by the atom in data.l[0]; an empty event mask
    // sends it to the client that created the window.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(display, window, False, NoEventMask, &event) != 0;
  });
}

bool XServer::click(const std::string& id, int x, int y, unsigned button) const {
  return send_to_window(display_, id, [&](Display* display, Window window) {
    // Focus and the real pointer are moved and synced first, so the window also sees the pointer
    // where the synthetic click lands.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    bool sent = true;
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent event{};
      address_input_event(event.xbutton, type, display, window);
      event.xbutton.x = x;
      event.xbutton.y = y;
      event.xbutton.button = button;
      // The release carries its own button in the state, as a real release does: button 3 gives
      // Button1Mask << 2; the press carries no buttons.
      event.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
      // After a failed send, && skips the following XSendEvent.
      sent = sent && XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                                &event) != 0;
    }
    return sent;
  });
}

bool XServer::screenshot(const std::filesystem::path& png, int x, int y, int width, int height) const {
  Display* display = XOpenDisplay(display_.c_str());
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  // A width or height of zero or less captures the whole root window, whatever x and y were
  // passed.
  if (width <= 0 || height <= 0) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    x = y = 0;
    width = attributes.width;
    height = attributes.height;
  }
  XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  bool written = false;
  if (image) {
    // Four bytes per pixel, rows packed from the top.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(image->width) * image->height * 4);
    unsigned char* out = rgba.data();
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        // The fixed shifts take red from bits 16 to 23 and green from bits 8 to 15; alpha is
        // always opaque.
        const unsigned long pixel = XGetPixel(image, x, y);
        *out++ = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
        *out++ = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
        *out++ = static_cast<unsigned char>(pixel & image->blue_mask);
        *out++ = 255;
      }
    }
    // Top row first: the flag is global, and a shell run in this process turns it on for its own
    // screenshots (read bottom row first from the graphics).
    stbi_flip_vertically_on_write(0);
    // The row stride is width × 4 because the rows are packed.
    written = stbi_write_png(png.c_str(), image->width, image->height, 4, rgba.data(), image->width * 4) != 0;
    XDestroyImage(image);
  }
  // The display is closed on every path after it was opened, including when XGetImage fails.
  XCloseDisplay(display);
  return written;
}

}  // namespace ovrex::test
