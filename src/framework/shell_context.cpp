/*
 * Records what a frame asks of the shell, holds the frame's current-shell pointer and decodes
 * window icons. The request methods only set fields, and nothing acts on them during the frame.
 * The shell collects them later with take_requests, which resets the one-shot requests. The
 * repaint deadline stays until the shell calls clear_repaint_at.
 */
#include "framework/shell.h"

#include <stb_image.h>

namespace ovrex::framework {

namespace {
ShellContext* g_current = nullptr;  // main thread only
}

ShellContext* current_shell() { return g_current; }
void set_current_shell(ShellContext* shell) { g_current = shell; }

ShellContext::ShellContext(Fonts& fonts, TextureRegistry& textures, InputLog& input)
    : fonts_(fonts), textures_(textures), input_(input) {}

void ShellContext::request_repaint() { repaint_now_ = true; }

void ShellContext::request_repaint_after(std::chrono::milliseconds delay) {
  const auto at = Clock::now() + delay;
  // Keeps the earlier deadline. If one is pending at now+500 ms, a 100 ms request moves it to
  // now+100 ms, while a 1000 ms request leaves it.
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void ShellContext::set_visible(bool visible) { visible_request_ = visible; }
void ShellContext::set_fullscreen(bool fullscreen) { fullscreen_request_ = fullscreen; }
void ShellContext::close() { close_ = true; }

ShellContext::Requests ShellContext::take_requests() {
  Requests r;
  r.repaint_now = repaint_now_;
  r.repaint_at = repaint_at_;
  r.visible = visible_request_;
  r.fullscreen = fullscreen_request_;
  // close_ is not reset here, so every later call still reports the close request.
  r.close = close_;
  repaint_now_ = false;
  visible_request_.reset();
  fullscreen_request_.reset();
  return r;
}

Result<Icon> decode_icon(std::string_view bytes) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    // stbi_failure_reason may give null, hence the fixed fallback text.
    return make_error(reason ? reason : "unknown image format");
  }
  Icon icon;
  icon.width = width;
  icon.height = height;
  // Casting to size_t before multiplying keeps the byte count from overflowing int. The stb buffer
  // is freed only after the copy.
  icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return icon;
}

}  // namespace ovrex::framework
