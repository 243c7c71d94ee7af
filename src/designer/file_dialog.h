#pragma once
// Native file dialogs: pick an existing file to open, or a file name to save to, with one named
// filter of extensions.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

  std::string filter_name;
  std::vector<std::string> extensions;
  bool save = false;                              // a name to save to (the file may not exist yet)
  std::optional<std::filesystem::path> start_dir;  // folder shown first
  std::optional<std::string> suggested_name;      // file name offered (save only)
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen file, or none when the user cancelled or no dialog could be shown. Blocks until
  // the dialog closes.
  virtual std::optional<std::filesystem::path> choose(const FileRequest& request) = 0;

  // An existing file to open.
  std::optional<std::filesystem::path> pick_file(const std::string& filter_name,
                                                 const std::vector<std::string>& extensions) {
    return choose(FileRequest::open(filter_name, extensions));
  }
};

// Starts the dialog program `program` with `args` (an argument vector, never through a shell) and
// reads what it prints: the chosen path without its line end. None when cancelled (a non-zero
// exit), when nothing was printed, or when it cannot start: that is logged as
// "<log_prefix> cannot start <program> for the <what>".
std::optional<std::string> run_dialog_program(const std::string& program, std::vector<std::string> args,
                                              const std::string& log_prefix, const std::string& what);

// The dialog of zenity, started with an argument vector (never through a shell).
class ZenityFileDialog : public FileDialog {
 public:
  explicit ZenityFileDialog(std::string program = "zenity") : program_(std::move(program)) {}
  std::optional<std::filesystem::path> choose(const FileRequest& request) override;

  // The arguments after the program name.
  static std::vector<std::string> arguments(const FileRequest& request);

 private:
  std::string program_;
};

}  // namespace ovrex::designer
