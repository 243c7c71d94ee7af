#include "framework/dialog_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/dialog_fit.h"

namespace ovrex::framework {
namespace {

// What a dialog keeps in its window's storage between frames.
enum Key : ImGuiID {
  kKind = 0x0D1A0001,  // 1: a dialog that takes a cascade slot; 2: one kept at the centre; 3: one
                       // the toolkit places
  kMeasured,           // 1 once the values below are known
  kPlaced,             // since it last appeared: 0 not placed, 1 placed once, 2 placed with its measured size
  kSlot,               // its cascade slot while placed
  kPlacedX,            // where it was placed
  kPlacedY,
  kBodyContent,
  kFooterHeight,
  kChromeHeight,
  kHasFooter,
  kFooterMinX,
  kFooterMinY,
  kFooterMaxX,
  kFooterMaxY,
  kSized,              // a resizable one, since it last appeared: frames given its first size
};

// The innermost dialog being drawn (main thread).
DialogWindow* g_current = nullptr;

// The lowest cascade slot no other shown dialog holds.
int free_cascade_slot(const ImGuiWindow* self) {
  std::vector<int> taken;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w == self || !(w->Active || w->WasActive)) continue;
    if (w->StateStorage.GetInt(kKind) == 1 && w->StateStorage.GetInt(kPlaced) > 0) {
      taken.push_back(w->StateStorage.GetInt(kSlot));
    }
  }
  int slot = 0;
  while (std::find(taken.begin(), taken.end(), slot) != taken.end()) ++slot;
  return slot;
}

}  // namespace

DialogWindow::DialogWindow(std::string_view title, bool* open, const DialogOptions& options)
    : title_(title) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A position or size the caller set for this window stands.
  const ImGuiNextWindowDataFlags given = ImGui::GetCurrentContext()->NextWindowData.Flags;
  const bool position_given = (given & ImGuiNextWindowDataFlags_HasPos) != 0;
  const bool size_given = (given & ImGuiNextWindowDataFlags_HasSize) != 0;
  ImGuiWindow* existing = ImGui::FindWindowByName(title_.c_str());
  const bool appearing = !existing || existing->LastFrameActive < ImGui::GetFrameCount() - 1;
  ImGuiStorage* store = existing ? &existing->StateStorage : nullptr;
  const bool measured = store && store->GetInt(kMeasured) == 1;
  if (store && appearing) {
    store->SetInt(kPlaced, 0);
    store->SetInt(kSized, 0);
  }

  DialogFitInput in;
  in.display_width = display.x;
  in.display_height = display.y;
  in.wanted_width = options.width;
  in.wanted_height = options.height;
  if (measured) {
    in.chrome_height = store->GetFloat(kChromeHeight);
    in.body_height = store->GetFloat(kBodyContent);
    in.footer_height = store->GetFloat(kFooterHeight);
  }
  // A resizable dialog takes its first size when it appears and in the next frame, when its
  // content is measured afresh; after that the user's size stands (kept within the window).
  const int sized = store ? store->GetInt(kSized) : 0;
  const bool sizing = !measured || sized < 2;
  if (options.resizable && existing && !sizing) {
    in.wanted_width = existing->SizeFull.x;
    in.wanted_height = existing->SizeFull.y;
  }
  const DialogFit fit = fit_dialog(in);
  const float room_w = std::max(display.x - 2 * kDialogMargin, 0.0f);
  const float room_h = std::max(display.y - 2 * kDialogMargin, 0.0f);
  int sized_now = 0;
  if (!size_given && options.resizable) {
    const float fixed = in.chrome_height + in.footer_height;
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(160.0f, room_w), std::min(fixed, room_h)),
                                        ImVec2(room_w, std::max(room_h, fixed)));
    // (Unmeasured and as tall as its content: the toolkit fits the height for one frame.)
    const float first_height = measured || options.height > 0 ? fit.height : 0.0f;
    if (sizing) ImGui::SetNextWindowSize(ImVec2(fit.width, first_height), ImGuiCond_Always);
    if (sizing && measured) sized_now = sized + 1;
  } else if (!size_given) {
    // Unmeasured: the width is set and the toolkit fits the height unseen for one frame.
    ImGui::SetNextWindowSize(ImVec2(fit.width, measured ? fit.height : 0.0f), ImGuiCond_Always);
  }

  // Placed when it appears, and once more in the next frame, when its size is measured afresh (a
  // dialog opened again may have other contents) unless it was moved meanwhile; then only kept
  // inside.
  int placed = 0, slot = 0;
  DialogPoint placed_at;
  const bool moved =
      store && (existing->Pos.x != store->GetFloat(kPlacedX) || existing->Pos.y != store->GetFloat(kPlacedY));
  if (store && store->GetInt(kPlaced) == 1 && moved) store->SetInt(kPlaced, 2);
  if (!position_given && options.fixed_centre) {
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  } else if (!position_given && measured && store->GetInt(kPlaced) < 2 && !options.toolkit_position) {
    placed = store->GetInt(kPlaced) + 1;
    slot = placed == 1 ? free_cascade_slot(existing) : store->GetInt(kSlot);
    placed_at = dialog_open_position(fit.width, fit.height, display.x, display.y, slot);
    ImGui::SetNextWindowPos(ImVec2(placed_at.x, placed_at.y), ImGuiCond_Always);
  } else if (!position_given && measured) {
    const DialogPoint p = keep_dialog_inside({existing->Pos.x, existing->Pos.y}, fit.width, fit.height, display.x,
                                             display.y);
    if (p.x != existing->Pos.x || p.y != existing->Pos.y) ImGui::SetNextWindowPos(ImVec2(p.x, p.y), ImGuiCond_Always);
  }
  if (options.take_focus) ImGui::SetNextWindowFocus();

  ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
  if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
  if (!options.title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
  if (options.fixed_centre) flags |= ImGuiWindowFlags_NoMove;
  shown_ = ImGui::Begin(title_.c_str(), open, flags);
  window_ = ImGui::GetCurrentWindow();
  window_->StateStorage.SetInt(kKind, options.fixed_centre ? 2 : options.toolkit_position ? 3 : 1);
  if (sized_now > 0) window_->StateStorage.SetInt(kSized, sized_now);
  if (placed > 0) {
    window_->StateStorage.SetInt(kPlaced, placed);
    window_->StateStorage.SetInt(kSlot, slot);
    window_->StateStorage.SetFloat(kPlacedX, window_->Pos.x);
    window_->StateStorage.SetFloat(kPlacedY, window_->Pos.y);
  }
  outer_ = g_current;
  g_current = this;
  if (!shown_) return;

  // The body's shown height: the window's less what is not body (unmeasured: less a row of buttons).
  float body_height = std::max(ImGui::GetWindowHeight() - in.chrome_height - in.footer_height, 0.0f);
  if (!measured) {
    body_height = std::max(ImGui::GetWindowHeight() - ImGui::GetCursorPosY() - 2 * ImGui::GetFrameHeightWithSpacing(),
                           0.0f);
  }
  body_top_ = ImGui::GetCursorScreenPos().y;
  // (A height of 0 would make the toolkit fill the window with it.)
  ImGui::BeginChild("##dialog_body", ImVec2(0.0f, std::max(std::floor(body_height), 1.0f)), false);
  body_window_ = ImGui::GetCurrentWindow();
  part_ = Part::Body;
}

void DialogWindow::end_body() {
  body_content_ = body_window_->DC.CursorMaxPos.y - body_window_->DC.CursorStartPos.y;
  body_bottom_ = body_top_ + body_window_->Size.y;
  ImGui::EndChild();
}

void DialogWindow::footer() {
  if (part_ != Part::Body) return;
  end_body();
  footer_top_ = ImGui::GetCursorScreenPos().y;
  ImGui::BeginGroup();
  part_ = Part::Footer;
}

DialogWindow::~DialogWindow() {
  if (shown_) {
    if (part_ == Part::Body) end_body();
    ImGuiStorage& store = window_->StateStorage;
    const bool has_footer = part_ == Part::Footer;
    float footer_height = 0;
    if (has_footer) {
      ImGui::EndGroup();
      const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
      footer_height = max.y - footer_top_;
      store.SetFloat(kFooterMinX, min.x);
      store.SetFloat(kFooterMinY, min.y);
      store.SetFloat(kFooterMaxX, max.x);
      store.SetFloat(kFooterMaxY, max.y);
    }
    const float chrome = (body_top_ - window_->Pos.y) + (has_footer ? footer_top_ - body_bottom_ : 0.0f) +
                         ImGui::GetStyle().WindowPadding.y;
    store.SetInt(kHasFooter, has_footer ? 1 : 0);
    store.SetFloat(kBodyContent, std::ceil(body_content_));
    store.SetFloat(kFooterHeight, std::ceil(footer_height));
    store.SetFloat(kChromeHeight, std::ceil(chrome));
    store.SetInt(kMeasured, 1);
  }
  ImGui::End();
  g_current = outer_;
}

void dialog_footer() {
  // Only from the dialog's own body, not from a window opened inside it.
  if (g_current && g_current->part_ == DialogWindow::Part::Body &&
      ImGui::GetCurrentWindow() == g_current->body_window_) {
    g_current->footer();
  }
}

std::optional<DialogRects> last_dialog_rects(std::string_view title) {
  const std::string name(title);
  ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  if (!window || window->StateStorage.GetInt(kMeasured) != 1) return std::nullopt;
  const ImGuiStorage& store = window->StateStorage;
  DialogRects r;
  r.x = window->Pos.x;
  r.y = window->Pos.y;
  r.width = window->Size.x;
  r.height = window->Size.y;
  r.has_footer = store.GetInt(kHasFooter) == 1;
  r.footer_min_x = store.GetFloat(kFooterMinX);
  r.footer_min_y = store.GetFloat(kFooterMinY);
  r.footer_max_x = store.GetFloat(kFooterMaxX);
  r.footer_max_y = store.GetFloat(kFooterMaxY);
  return r;
}

}  // namespace ovrex::framework
