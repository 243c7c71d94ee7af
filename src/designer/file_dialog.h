#pragma once
// Native file dialogs: pick an existing file to open, a file name to save to (with one named
// filter of extensions), or a folder. A dialog never holds the frame: `open` shows it and returns
// at once, and the frames that follow ask for its answer with `take_answer` until it has closed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/dialog_child.h"

namespace ovrex::designer {

// What a file dialog asks for.
struct FileRequest {
  // An existing file to open, with one filter.
  static FileRequest open(std::string filter_name, std::vector<std::string> extensions) {
    FileRequest r;
    r.filter_name = std::move(filter_name);
    r.extensions = std::move(extensions);
    return r;
  }
  // A folder.
  static FileRequest pick_folder() {
    FileRequest r;
    r.folder = true;
    return r;
  }

  std::string filter_name;
  std::vector<std::string> extensions;
  bool save = false;                              // a name to save to (the file may not exist yet)
  bool folder = false;                            // a folder instead of a file (no filter)
  std::optional<std::filesystem::path> start_dir;  // folder shown first
  std::optional<std::string> suggested_name;      // file name offered (save only)
  // What the caller will do with the answer: handed back with it, so that one dialog can serve
  // several callers, each taking only its own answers. Never shown.
  std::string purpose;
};

// The answer of a closed dialog.
struct FileAnswer {
  FileRequest request;                        // what it was opened for
  std::optional<std::filesystem::path> file;  // none: cancelled, or no dialog could be shown
};

// One dialog at a time: a second `open` while one is shown is refused.
//
// Threading: the window thread only.
class FileDialog {
 public:
  virtual ~FileDialog() = default;

  // Shows a dialog for `request` and returns without waiting for it. False, with nothing else
  // changed, while a dialog is still shown. An answer no caller took is dropped.
  bool open(FileRequest request);
  // Never waits: the answer of the dialog once it has closed, when it was opened for `purpose`;
  // handed out once. None while it is shown, when it answers another purpose, or when none was
  // opened.
  std::optional<FileAnswer> take_answer(std::string_view purpose);
  // Whether a dialog is shown now (never waits).
  bool showing();

 protected:
  // The outcome of a shown dialog, asked without waiting.
  struct Progress {
    bool closed = false;
    std::optional<std::filesystem::path> file;  // the choice, once closed
  };
  // Shows the dialog; false when it cannot be shown (then it counts as cancelled).
  virtual bool show(const FileRequest& request) = 0;
  virtual Progress progress() = 0;

 private:
  void collect();

  std::optional<FileRequest> shown_;  // the request of the dialog shown now
  std::optional<FileAnswer> answer_;  // the answer of the last dialog, until taken
};

// A dialog that answers as soon as it is opened, from `choose` (scripted answers in tests and
// anything else that needs no window); the frame that opened it can take the answer at once.
class AnsweringFileDialog : public FileDialog {
 public:
  // The chosen path, or none for a cancelled dialog.
  virtual std::optional<std::filesystem::path> choose(const FileRequest& request) = 0;

 protected:
  bool show(const FileRequest& request) override;
  Progress progress() override { return Progress{true, std::exchange(chosen_, std::nullopt)}; }

 private:
  std::optional<std::filesystem::path> chosen_;
};

// The dialog of zenity, started with an argument vector (never through a shell) as a child the
// frames poll; one still shown when the dialog object goes away is closed with it. A dialog
// that cannot be started is logged as "<log_prefix> cannot start <program> for the file dialog"
// (or "folder dialog") and answers as cancelled.
class ZenityFileDialog : public FileDialog {
 public:
  explicit ZenityFileDialog(std::string program = "zenity", std::string log_prefix = "[designer]")
      : program_(std::move(program)), log_prefix_(std::move(log_prefix)) {}

  // The arguments after the program name.
  static std::vector<std::string> arguments(const FileRequest& request);

 protected:
  bool show(const FileRequest& request) override;
  Progress progress() override;

 private:
  std::string program_;
  std::string log_prefix_;
  std::optional<framework::DialogChild> child_;
};

}  // namespace ovrex::designer
