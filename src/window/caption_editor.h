#pragma once
// The caption editor: the "Caption / UMD" window in which a viewer's caption template (stored per
// source in the configuration) is written, with buttons inserting the variables, a live preview
// and OK, Clear and Cancel. The pure steps (open, insert, OK, Clear, Cancel) are functions on the
// editor state and the configuration; the window draws with them. Main thread only.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/multiviewer_app.h"

namespace ovrex::window {

struct CaptionEditorState {
  std::optional<std::size_t> caption_editor_viewer;  // the window is shown while set
  std::optional<std::string> caption_source;          // the source the caption belongs to
  std::string caption_text;                           // the template being edited
  bool caption_focus_pending = false;                 // the text field should take the focus
  // Where the text field puts its caret (a byte offset into caption_text) the next time it is
  // edited; set by a variable button so that typing continues after the inserted variable.
  std::optional<std::size_t> caption_caret;
};

inline constexpr std::array<std::string_view, 7> kCaptionVariables{"{source}", "{viewer}", "{time}", "{date}",
                                                                   "{tally}",  "{fps}",    "{res}"};

// Opens the editor on viewer `v` showing `source` (none: no source) with its stored template.
void open_caption_editor(CaptionEditorState& state, std::size_t v, std::optional<std::string> source,
                         const std::map<std::string, std::string>& captions);
// A variable button: appends the variable's text, asks for the focus and moves the caret to the
// end of the inserted text.
void insert_caption_variable(CaptionEditorState& state, std::string_view variable);

// What a button did to the stored captions: true when they changed and must be saved.
// OK: the trimmed text becomes the source's caption (empty: removed). Clear: removed. Both close.
bool caption_ok(CaptionEditorState& state, std::map<std::string, std::string>& captions);
bool caption_clear(CaptionEditorState& state, std::map<std::string, std::string>& captions);
void caption_cancel(CaptionEditorState& state);

// "Caption / UMD — Viewer {n}".
std::string caption_window_title(std::size_t v);

// The editor body (the window's content) for viewer `v`; saves the configuration on OK and Clear.
void caption_editor_body(core::MultiviewerApp& app, CaptionEditorState& state, std::size_t v);
// The "Caption / UMD" window while the editor is open; its close control closes the editor.
void show_caption_window(core::MultiviewerApp& app, CaptionEditorState& state);

}  // namespace ovrex::window
