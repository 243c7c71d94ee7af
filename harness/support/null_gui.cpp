/*
 * Runs headless toolkit frames for tests over real fonts, a texture registry whose backend keeps
 * nothing, and a shell context built on them. Input is staged by key, poll, lose_focus, mouse_move
 * and click. Each frame turns the staged presses and at most one queued input frame into toolkit
 * state and the shell's input log. It then runs the body between NewFrame and Render, with the
 * shell current only meanwhile.
 */
#include "support/null_gui.h"

#include <stdexcept>

namespace ovrex::test {

NullGui::NullGui(float width, float height) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  // Without fonts no frame can be drawn: the test (or benchmark) fails here, saying why.
  const auto fail = [this](const std::string& why) {
    ImGui::DestroyContext(context_);
    throw std::runtime_error(why);
  };
  auto fonts = framework::Fonts::open(framework::FontFiles::system());
  if (!fonts) fail("The fonts could not be loaded: " + fonts.error());
  fonts_ = std::move(fonts).value();
  const Status built = fonts_->build(*io.Fonts);
  if (!built) fail("The fonts could not be built: " + built.error());
  auto backend = std::make_unique<framework::NullTextureBackend>();
  backend_ = backend.get();
  textures_ = std::make_unique<framework::TextureRegistry>(std::move(backend));
  // Gives the key a held duration above zero, so the toolkit no longer reads it as newly pressed.
  input_.hide_from_toolkit = [](int key) { ImGui::GetIO().KeysDownDuration[key] = 1e-4f; };
  shell_ = std::make_unique<framework::ShellContext>(*fonts_, *textures_, input_);
}

NullGui::~NullGui() {
  // The shell goes before the registry and the context, as it was built over the fonts, textures
  // and input log.
  framework::set_current_shell(nullptr);
  shell_.reset();
  textures_.reset();
  ImGui::DestroyContext(context_);
}

void NullGui::frame(const std::function<void()>& body) {
  ImGui::SetCurrentContext(context_);
  framework::set_current_shell(shell_.get());
  ImGuiIO& io = ImGui::GetIO();
  // Keys pressed through key() stay down for one frame only: they are released here, at the start
  // of the next frame.
  for (int key : held_keys_) io.KeysDown[key] = false;
  held_keys_.clear();
  framework::Modifiers held;
  for (const auto& e : pending_) {
    if (e.toolkit_key >= 0) {
      io.KeysDown[e.toolkit_key] = true;
      held_keys_.push_back(e.toolkit_key);
    }
    // The last pending press sets the modifiers; with none pending they stay default-constructed.
    held = e.modifiers;
  }
  std::vector<framework::InputEvent> logged = std::move(pending_);
  pending_.clear();
  bool focus_lost = false;
  // At most one queued input frame is taken per frame; its modifiers replace those of the presses,
  // and its log events follow theirs in the log.
  if (!queue_.empty()) {
    const framework::InputFrame taken = queue_.next_frame();
    feed_.apply(taken, io);
    held = taken.modifiers;
    focus_lost = taken.focus_lost;
    for (auto& e : taken.log_events()) logged.push_back(std::move(e));
  } else {
    io.KeyCtrl = held.ctrl;
    io.KeyShift = held.shift;
    io.KeyAlt = held.alt;
  }
  input_.begin_frame(std::move(logged), held, focus_lost);
  ImGui::NewFrame();
  popups_.begin_frame(input_);
  body();
  popups_.end_frame();
  ImGui::Render();
  shell_->finish_frame();
  framework::set_current_shell(nullptr);
}

void NullGui::key(framework::Key key, framework::Modifiers modifiers, bool repeat) {
  pending_.push_back(framework::make_key_event(key, modifiers, repeat, static_cast<int>(key), ""));
}

void NullGui::poll(std::vector<framework::QueuedInput> events) {
  ImGui::SetCurrentContext(context_);
  framework::map_window_keys(ImGui::GetIO());
  for (auto& e : events) queue_.push(std::move(e));
}

void NullGui::lose_focus() {
  framework::QueuedInput lost;
  lost.kind = framework::QueuedInput::Kind::FocusLost;
  queue_.push(lost);
}

void NullGui::mouse_move(float x, float y) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = ImVec2(x, y);
}

void NullGui::click(float x, float y, const std::function<void()>& body) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  // The button starts up so that the second frame sees a press and the third a release.
  io.MouseDown[0] = false;
  frame(body);
  io.MouseDown[0] = true;
  frame(body);
  io.MouseDown[0] = false;
  frame(body);
}

}  // namespace ovrex::test
