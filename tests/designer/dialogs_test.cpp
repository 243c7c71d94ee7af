// The designer's dialogs and requests on a temporary database: Save Layout As, Unsaved Changes
// with every waiting action, Delete Layout, the Manage dialog's results and the window's close
// control; and the frame's keyboard commands without a window.
#include <gtest/gtest.h>
#include <imgui.h>

#include "designer_fixture.h"
#include "framework/dialog_window.h"
#include "support/null_gui.h"
#include "support/window_fit.h"

namespace ovrex::designer {
namespace {

using framework::Key;
using framework::Modifiers;
using Kind = PendingAction::Kind;

class DesignerDialogs : public testing::ProfileTest {
 protected:
  MVDesignerApp app;

  // A layout with two boxes and unsaved changes.
  void edit() {
    app.add_viewer_with_preset(3);
    app.add_clock_widget();
    ASSERT_TRUE(app.dirty);
  }
};

// save_as trims leading and trailing whitespace, tabs included, so "  Studio A \t" is stored as
// "Studio A". A successful save also renames the layout, sets the status, clears dirty and writes
// the same boxes to the database.
TEST_F(DesignerDialogs, SaveAsStoresUnderTheTrimmedName) {
  edit();
  EXPECT_TRUE(app.save_as("  Studio A \t"));
  EXPECT_EQ(app.layout.name, "Studio A");
  EXPECT_EQ(app.status, "☑ Saved layout 'Studio A'");
  EXPECT_FALSE(app.dirty);
  const auto saved = stored("Studio A");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->boxes, app.layout.boxes);
}

// A name that trims to nothing is rejected before any storage call. The status stays empty, the
// layout keeps its name and its changes, and no row is written.
TEST_F(DesignerDialogs, SaveAsWithABlankNameDoesNothing) {
  edit();
  EXPECT_FALSE(app.save_as("   "));
  EXPECT_EQ(app.layout.name, "New Layout");
  EXPECT_FALSE(app.status);
  EXPECT_TRUE(app.dirty);
  EXPECT_TRUE(stored_rows().empty());
}

// Saving under a name that already has a row replaces that row rather than adding a second one.
// The stored four boxes become the layout's two.
TEST_F(DesignerDialogs, SaveAsOverAStoredLayoutReplacesItsBoxes) {
  store("Mine", 4);
  edit();
  EXPECT_TRUE(app.save_as("Mine"));
  ASSERT_EQ(stored_rows().size(), 1u);
  EXPECT_EQ(stored("Mine")->boxes.size(), 2u);
}

// "2x2" is a built-in layout name. save_as returns false so the Save As dialog stays open, shows
// the error in the status, and leaves the name, the dirty flag and the database as they were.
TEST_F(DesignerDialogs, SaveAsUnderABuiltInNameIsRefusedAndTheDialogStays) {
  edit();
  EXPECT_FALSE(app.save_as("2x2"));
  EXPECT_EQ(app.status, "✗ Error saving: Cannot create a layout with a built-in name; choose a different name.");
  EXPECT_EQ(app.layout.name, "New Layout");
  EXPECT_TRUE(app.dirty);
  EXPECT_TRUE(stored_rows().empty());
}

// A database failure makes save_as return true, so the dialog closes. The layout still takes the
// new name, but it stays dirty because nothing was stored. rfind(prefix, 0) == 0 checks that the
// status starts with the error prefix.
TEST_F(DesignerDialogs, AFailedSaveAsClosesWithTheErrorAndKeepsTheChanges) {
  edit();
  break_database();
  EXPECT_TRUE(app.save_as("Studio B"));
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->rfind("✗ Error saving: ", 0), 0u) << *app.status;
  EXPECT_EQ(app.layout.name, "Studio B");
  EXPECT_TRUE(app.dirty);
}

// With dirty cleared, each request acts at once. Load opens the load dialog, New empties the
// layout, and Quit sets quit_now, all without the Unsaved Changes question.
TEST_F(DesignerDialogs, RequestsWithoutChangesActAtOnce) {
  app.add_viewer_with_preset(0);
  app.dirty = false;
  app.request_load();
  EXPECT_TRUE(app.show_load_dialog);
  app.request_new();
  EXPECT_TRUE(app.layout.boxes.empty());
  app.request_quit();
  EXPECT_TRUE(app.quit_now);
  EXPECT_FALSE(app.show_unsaved_dialog);
}

// With unsaved changes, a request only records the pending action and opens the question. Cancel
// clears both and leaves the two boxes in place.
TEST_F(DesignerDialogs, RequestsWithChangesAskFirst) {
  edit();
  app.request_new();
  EXPECT_TRUE(app.show_unsaved_dialog);
  EXPECT_EQ(app.pending_action, PendingAction::new_layout());
  EXPECT_EQ(app.layout.boxes.size(), 2u);
  app.unsaved_cancel();
  EXPECT_FALSE(app.show_unsaved_dialog);
  EXPECT_FALSE(app.pending_action);
  EXPECT_EQ(app.layout.boxes.size(), 2u);
}

// Save or Discard in "Unsaved Changes" with each waiting action.
TEST_F(DesignerDialogs, UnsavedChangesCarriesOutTheWaitingAction) {
  // Each case gives an action, whether Save or Discard is chosen, and the state expected after
  // that choice.
  struct Case {
    PendingAction action;
    bool save;
    std::string layout_name;  // afterwards
    std::size_t boxes;
    bool dirty, load_dialog, quit;
    std::optional<std::string> status;
  };
  // A save before New leaves no status because resetting to a new layout clears it. Discard before
  // Load or Quit keeps dirty because the layout stays on screen. load_named clears dirty either
  // way. A missing name ("Gone") keeps the old layout and its changes. create_named("Fresh") gives
  // an empty, still-dirty layout.
  const Case cases[] = {
      {PendingAction::new_layout(), true, "New Layout", 0, false, false, false, std::nullopt},
      {PendingAction::new_layout(), false, "New Layout", 0, false, false, false, std::nullopt},
      {PendingAction::load(), true, "New Layout", 2, false, true, false, "☑ Saved layout 'New Layout'"},
      {PendingAction::load(), false, "New Layout", 2, true, true, false, std::nullopt},
      {PendingAction::quit(), true, "New Layout", 2, false, false, true, "☑ Saved layout 'New Layout'"},
      {PendingAction::quit(), false, "New Layout", 2, true, false, true, std::nullopt},
      {PendingAction::load_named("Mine"), true, "Mine", 3, false, false, false, "☑ Loaded layout 'Mine'"},
      {PendingAction::load_named("Mine"), false, "Mine", 3, false, false, false, "☑ Loaded layout 'Mine'"},
      {PendingAction::load_named("Gone"), false, "New Layout", 2, true, false, false, "✗ Layout 'Gone' not found"},
      {PendingAction::create_named("Fresh"), true, "Fresh", 0, true, false, false, std::nullopt},
      {PendingAction::create_named("Fresh"), false, "Fresh", 0, true, false, false, std::nullopt},
  };
  // "Mine" is stored once for every case, with three boxes; "Gone" is never stored.
  store("Mine", 3);
  for (const Case& c : cases) {
    // The kind is traced as an integer, together with Save or Discard, so a failing case can be
    // identified.
    SCOPED_TRACE(static_cast<int>(c.action.kind));
    SCOPED_TRACE(c.save ? "Save" : "Discard");
    // Each case starts from a fresh designer with two boxes and unsaved changes. The database is
    // shared, so each Save overwrites the same "New Layout" row.
    MVDesignerApp a;
    a.add_viewer_with_preset(3);
    a.add_clock_widget();
    // Because a is dirty, request() only opens the question; the chosen button then carries out
    // the waiting action.
    a.request(c.action);
    ASSERT_TRUE(a.show_unsaved_dialog);
    if (c.save) a.unsaved_save(); else a.unsaved_discard();
    EXPECT_FALSE(a.show_unsaved_dialog);
    EXPECT_FALSE(a.pending_action);
    EXPECT_EQ(a.layout.name, c.layout_name);
    EXPECT_EQ(a.layout.boxes.size(), c.boxes);
    EXPECT_EQ(a.dirty, c.dirty);
    EXPECT_EQ(a.show_load_dialog, c.load_dialog);
    EXPECT_EQ(a.quit_now, c.quit);
    EXPECT_EQ(a.status, c.status);
  }
  // Saving a layout never named stored it as "New Layout".
  EXPECT_EQ(stored("New Layout")->boxes.size(), 2u);
}

// For every waiting action, a failed save keeps the question open with the same pending action and
// shows the error. The one-box layout, its name and its dirty flag stay as they were, and the app
// does not quit.
TEST_F(DesignerDialogs, AFailedSaveKeepsTheQuestionOpenAndTheWork) {
  for (PendingAction action : {PendingAction::new_layout(), PendingAction::quit(), PendingAction::load_named("Mine"),
                               PendingAction::create_named("Fresh")}) {
    MVDesignerApp a;
    a.add_viewer_with_preset(3);
    a.request(action);
    // storage.save_layout is a replaceable callable. This one fails every save, and its message
    // appears after "✗ Error saving: ".
    a.storage.save_layout = [](const config::CustomLayout&) -> Status {
      return make_error("Failed to save layout: disk I/O error");
    };
    a.unsaved_save();
    EXPECT_TRUE(a.show_unsaved_dialog);
    EXPECT_EQ(a.pending_action, action);
    EXPECT_EQ(a.status, "✗ Error saving: Failed to save layout: disk I/O error");
    EXPECT_EQ(a.layout.boxes.size(), 1u);
    EXPECT_EQ(a.layout.name, "New Layout");
    EXPECT_FALSE(a.quit_now);
    EXPECT_TRUE(a.dirty);
  }
}

// A real open failure behaves like the injected one: the question stays open and quit_now stays
// false. Discard does not need the database, so it still quits.
TEST_F(DesignerDialogs, AFailedSaveOnABrokenDatabaseKeepsTheQuestionOpen) {
  edit();
  app.request_quit();
  // The database is broken only after the request, because asking the question does not touch
  // storage.
  break_database();
  app.unsaved_save();
  EXPECT_TRUE(app.show_unsaved_dialog);
  EXPECT_FALSE(app.quit_now);
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->rfind("✗ Error saving: Failed to open database", 0), 0u) << *app.status;
  // Discard still carries it out.
  app.unsaved_discard();
  EXPECT_TRUE(app.quit_now);
}

// A successful delete clears pending_delete and removes the row. Deleting the same name again
// reports "Layout not found", and a built-in name is refused with its own message.
TEST_F(DesignerDialogs, DeleteReportsItsOutcome) {
  store("Mine", 1);
  app.pending_delete = "Mine";
  app.confirm_delete();
  EXPECT_EQ(app.status, "☑ Deleted layout 'Mine'");
  EXPECT_FALSE(app.pending_delete);
  EXPECT_FALSE(stored("Mine"));
  app.pending_delete = "Mine";
  app.confirm_delete();
  EXPECT_EQ(app.status, "✗ Error deleting: Layout not found");
  app.pending_delete = "2x2";
  app.confirm_delete();
  EXPECT_EQ(app.status, "✗ Error deleting: Cannot delete built-in layout");
}

// take_manage_results consumes load_request and created, resetting both to empty, and routes them
// through the same rule as the other requests.
TEST_F(DesignerDialogs, ManageResultsFollowTheRequestRule) {
  store("Mine", 3);
  // Without changes: a load replaces the layout, a creation starts an empty one under its name.
  app.manage_layouts.load_request = "Mine";
  // Nothing is unsaved, so the load happens at once and leaves the layout clean.
  app.take_manage_results();
  EXPECT_EQ(app.layout.name, "Mine");
  EXPECT_EQ(app.status, "☑ Loaded layout 'Mine'");
  EXPECT_FALSE(app.dirty);
  // A created layout starts empty under its name and is dirty, because it exists only in the
  // editor.
  app.manage_layouts.created = "Fresh";
  app.take_manage_results();
  EXPECT_EQ(app.layout.name, "Fresh");
  EXPECT_TRUE(app.layout.boxes.empty());
  EXPECT_TRUE(app.dirty);
  EXPECT_FALSE(app.manage_layouts.created);
  EXPECT_FALSE(app.manage_layouts.load_request);

  // With changes: the question first, the layout untouched.
  app.add_viewer_with_preset(0);
  // The added viewer makes the layout dirty, so this load is held as load_named("Mine") and
  // "Fresh" stays on screen.
  app.manage_layouts.load_request = "Mine";
  app.take_manage_results();
  EXPECT_TRUE(app.show_unsaved_dialog);
  EXPECT_EQ(app.pending_action, PendingAction::load_named("Mine"));
  EXPECT_EQ(app.layout.name, "Fresh");
  EXPECT_EQ(app.layout.boxes.size(), 1u);
  // Cancel closes the question so that the next Manage result can open it again with its own
  // pending action.
  app.unsaved_cancel();
  app.manage_layouts.created = "Other";
  app.take_manage_results();
  EXPECT_EQ(app.pending_action, PendingAction::create_named("Other"));
  EXPECT_EQ(app.layout.name, "Fresh");
}

// close_requested returns true when the window may close. An unchanged designer closes at once. A
// dirty one returns false and queues a quit question. Once Discard has set quit_now, the next
// close is allowed.
TEST_F(DesignerDialogs, TheCloseControlAsksLikeQuit) {
  // NullGui supplies a shell, and later frames, without a real window.
  test::NullGui gui;
  {
    MVDesignerApp unchanged;
    EXPECT_TRUE(unchanged.close_requested(gui.shell()));
  }
  edit();
  EXPECT_FALSE(app.close_requested(gui.shell()));
  EXPECT_TRUE(app.show_unsaved_dialog);
  EXPECT_EQ(app.pending_action, PendingAction::quit());
  app.unsaved_discard();
  EXPECT_TRUE(app.quit_now);
  EXPECT_TRUE(app.close_requested(gui.shell()));
}

// ---- The whole frame without a window ----

class DesignerFrame : public DesignerDialogs {
 protected:
  // The frame fixture draws at 1280×800.
  test::NullGui gui{1280, 800};
  // Runs one complete designer ui pass inside a NullGui frame, which handles the keys queued with
  // gui.key.
  void frame() {
    gui.frame([&] { app.ui(gui.shell()); });
  }
};

// The designer's dialogs, a long layout name in the Load list among them, drawn by the designer's
// own frame at both window sizes: each lies inside the window with its buttons, and no row of the
// Load list reaches past its right edge (every delete button can be reached).
TEST_F(DesignerDialogs, EveryDialogAndItsButtonsLieInsideTheWindowWithALongLayoutName) {
  // The long name is stored so that the Load list must shorten a row, and Delete Layout shows it
  // in full text.
  const std::string long_name =
      "Studio A evening news with the regional opt-out and the weather wall, second revision";
  store(long_name, 5);
  store("Short", 2);
  // The check runs at 1280×720 and at 1920×1080.
  for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
    test::NullGui gui(w, h);
    MVDesignerApp designer;
    // All five dialogs are opened at once, so each must fit while the others are also drawn.
    designer.show_load_dialog = true;
    designer.show_save_as = true;
    designer.pending_delete = long_name;
    designer.show_unsaved_dialog = true;
    designer.pending_action = PendingAction::new_layout();
    designer.manage_layouts.show(designer.storage);
    for (int i = 0; i < 5; ++i) gui.frame([&] { designer.ui(gui.shell()); });
    for (const char* title :
         {"Load Custom Layout", "Save Layout As", "Delete Layout", "Unsaved Changes", "Manage Custom Layouts"}) {
      // last_dialog_rects gives the rectangles that the titled dialog recorded when it was last
      // drawn, or nothing if it was not drawn.
      const std::optional<framework::DialogRects> r = framework::last_dialog_rects(title);
      ASSERT_TRUE(r) << title << " was not drawn";
      EXPECT_GE(r->x, 0) << title;
      EXPECT_GE(r->y, 0) << title;
      EXPECT_LE(r->x + r->width, w) << title;
      EXPECT_LE(r->y + r->height, h) << title;
      // Each dialog must report a footer row of buttons, and its extent must stay inside the
      // dialog's rectangle, which in turn lies inside the window.
      ASSERT_TRUE(r->has_footer) << title;
      EXPECT_GE(r->footer_min_x, r->x) << title;
      EXPECT_LE(r->footer_max_x, r->x + r->width) << title << " buttons past the right edge";
      EXPECT_LE(r->footer_max_y, r->y + r->height) << title << " buttons below the bottom edge";
    }
    // content_overflow measures how far the Load dialog's body child extends past its right edge.
    // Up to half a pixel is tolerated.
    EXPECT_LE(test::content_overflow("Load Custom Layout/##dialog_body"), 0.5f)
        << "a row of the Load list reaches past the dialog's right edge";
  }
}

// ten_per_character counts 10 for each UTF-8 code point. Bytes of the form 10xxxxxx are
// continuation bytes and are skipped, so the three-byte ellipsis U+2026 also counts 10.
TEST(DesignerLayoutEntry, ALongNameEndsInAnEllipsisAndKeepsItsCount) {
  const auto ten_per_character = [](std::string_view text) {
    float n = 0;
    for (char c : text)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 10;
    return n;
  };
  // Five default boxes give the suffix "(5 viewers)".
  const config::CustomLayout layout{"Evening news", std::vector<config::ViewerBox>(5)};
  // "Evening news (5 viewers)": 24 characters.
  EXPECT_EQ(layout_entry_caption(layout, 240, ten_per_character),
            (framework::FittedText{"Evening news (5 viewers)", false}));
  // The full caption is 24 characters, so at 240 it fits untruncated. At 190 only 19 fit: 6
  // characters of the name, the ellipsis and the 12-character " (5 viewers)".
  EXPECT_EQ(layout_entry_caption(layout, 190, ten_per_character),
            (framework::FittedText{"Evenin\u2026 (5 viewers)", true}));
  // At 130 only the ellipsis and the count suffix remain (1 + 12 = 13). The suffix is never
  // shortened.
  EXPECT_EQ(layout_entry_caption(layout, 130, ten_per_character),
            (framework::FittedText{"\u2026 (5 viewers)", true}));
}

// Five command shortcuts are queued and handled in one frame, and every event must be marked
// consumed. Save As opens with the layout's name filled in, and the pending action ends as quit
// without quitting.
TEST_F(DesignerFrame, CommandShortcutsAreConsumed) {
  edit();
  for (Key k : {Key::S, Key::O, Key::N, Key::Q}) gui.key(k, Modifiers::cmd());
  gui.key(Key::Q, Modifiers::cmd_shift());
  frame();
  for (const auto& e : gui.shell().input().events()) EXPECT_TRUE(e.consumed) << static_cast<int>(e.key);
  EXPECT_TRUE(app.show_save_as);
  EXPECT_EQ(app.save_as_name, "New Layout");
  EXPECT_TRUE(app.show_unsaved_dialog);
  EXPECT_EQ(app.pending_action, PendingAction::quit());
  EXPECT_FALSE(app.quit_now);
}

// The first digit reaches the designer and adds a box, because no field has focus. Once the Save
// As field has focus, the same digit and Backspace go only to the text field.
TEST_F(DesignerFrame, ADigitTypedIntoTheSaveAsFieldAddsNoBox) {
  gui.key(Key::Num2);
  frame();
  ASSERT_EQ(app.layout.boxes.size(), 1u);  // the digit adds a Half box while no field has focus
  EXPECT_EQ(app.layout.boxes[0].width, 0.5f);

  gui.key(Key::S, Modifiers::cmd());
  frame();
  frame();
  frame();
  // save_as_name_id is set only after the Save As field has been drawn and focused, which is why
  // three frames run first.
  ASSERT_TRUE(app.save_as_name_id);
  gui.key(Key::Num2);
  // ImGui::GetIO works on the current context, so the NullGui context must be current before the
  // typed character is fed in.
  ImGui::SetCurrentContext(gui.context());
  ImGui::GetIO().AddInputCharacter('2');
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 1u);
  ASSERT_FALSE(app.save_as_name.empty());
  EXPECT_EQ(app.save_as_name.back(), '2');
  // Backspace goes to the field too, not to the selection.
  gui.key(Key::Backspace);
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 1u);
  // Ctrl+S while the dialog is open puts the layout's name back into the field.
  gui.key(Key::S, Modifiers::cmd());
  frame();
  frame();
  frame();
  EXPECT_EQ(app.save_as_name, "New Layout");
  // After Ctrl+S resets the field, a typed digit still goes to the field and adds no box.
  gui.key(Key::Num7);
  ImGui::GetIO().AddInputCharacter('7');
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 1u);

  // Enter saves under the typed name and closes the dialog.
  const std::string typed = app.save_as_name;
  // Enter saves under the typed text, closes the dialog, forgets the field's id and writes a row
  // under that name.
  gui.key(Key::Enter);
  frame();
  EXPECT_FALSE(app.show_save_as);
  EXPECT_FALSE(app.save_as_name_id);
  EXPECT_TRUE(stored(typed)) << typed;
}

// The Manage dialog's new-name field also captures digits and Backspace. new_name becomes "2", no
// box is added or deleted, and the sub-dialog stays open.
TEST_F(DesignerFrame, TypingANewLayoutNameInTheManageDialogAddsNoBox) {
  app.add_viewer_with_preset(3);
  app.manage_layouts.show(app.storage);
  app.manage_layouts.new_dialog_open = true;
  frame();
  frame();
  gui.key(Key::Num2);
  ImGui::GetIO().AddInputCharacter('2');
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 1u);
  EXPECT_EQ(app.manage_layouts.new_name, "2");
  gui.key(Key::Backspace);
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 1u);
  EXPECT_TRUE(app.manage_layouts.new_dialog_open);
}

// Copy and paste in the same frame duplicate box 0. The copy takes the next row slot at x 0.5 and
// the next free number, 3, and the selection moves to it.
TEST_F(DesignerFrame, BackspaceDeletesTheSelectionAndCopyPasteWorkInOneFrame) {
  app.add_viewer_with_preset(3);
  app.add_viewer_with_preset(3);
  app.selected = {0};
  gui.key(Key::C, Modifiers::cmd());
  gui.key(Key::V, Modifiers::cmd());
  frame();
  ASSERT_EQ(app.layout.boxes.size(), 3u);
  EXPECT_EQ(app.selected, (std::set<std::size_t>{2}));
  EXPECT_EQ(app.layout.boxes[2].x, 0.5f);
  EXPECT_EQ(app.layout.boxes[2].viewer_number, 3u);

  // Backspace without modifiers deletes the selection, which is now only the pasted viewer #3.
  gui.key(Key::Backspace);
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 2u);
  EXPECT_EQ(app.status, "☑ Deleted viewer #3");
  // With Ctrl held Backspace is not the delete command.
  gui.key(Key::Backspace, Modifiers::cmd());
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 2u);
}

// Thirty-one viewers leave room for one more. Of the three copies, one is numbered 32 and
// selected, and the other two are reported as skipped. The layout is dirty again even though it
// was clean before the paste.
TEST_F(DesignerFrame, PasteBeyondTheViewerLimitSaysHowManyWereSkipped) {
  for (int i = 0; i < 31; ++i) app.add_viewer_with_preset(5);
  app.clipboard = {app.layout.boxes[0], app.layout.boxes[1], app.layout.boxes[2]};
  app.dirty = false;
  gui.key(Key::V, Modifiers::cmd());
  frame();
  EXPECT_EQ(app.layout.boxes.size(), 32u);
  EXPECT_EQ(app.layout.boxes.back().viewer_number, 32u);
  EXPECT_EQ(app.selected, (std::set<std::size_t>{31}));
  EXPECT_EQ(app.status, "⚠ Pasted with limit: skipped 2 viewer(s) (32 max).");
  EXPECT_TRUE(app.dirty);
}

// A plain arrow needs canvas focus and does nothing here. Shift moves by 0.05 regardless: 0.68 +
// 0.05 = 0.73, clamped to 1 − 0.3 = 0.7.
TEST_F(DesignerFrame, ShiftArrowsMoveTheSelectionWithoutCanvasFocus) {
  app.add_viewer_with_preset(3);
  app.layout.boxes[0].x = 0.68f;
  app.layout.boxes[0].width = 0.3f;
  app.dirty = false;
  gui.key(Key::ArrowRight);
  frame();
  EXPECT_EQ(app.layout.boxes[0].x, 0.68f);  // without Shift and without canvas focus: nothing
  EXPECT_FALSE(app.dirty);
  gui.key(Key::ArrowRight, {.shift = true});
  frame();
  EXPECT_FLOAT_EQ(app.layout.boxes[0].x, 0.7f);
  EXPECT_TRUE(app.dirty);
}

}  // namespace
}  // namespace ovrex::designer
