#pragma once
// Native file dialogs: pick one existing file with one named filter of extensions.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovrex::designer {

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The picked file, or none when the user cancelled or no dialog could be shown. Blocks until
  // the dialog closes.
  virtual std::optional<std::filesystem::path> pick_file(const std::string& filter_name,
                                                         const std::vector<std::string>& extensions) = 0;
};

// The dialog of zenity, started with an argument vector (never through a shell).
class ZenityFileDialog : public FileDialog {
 public:
  explicit ZenityFileDialog(std::string program = "zenity") : program_(std::move(program)) {}
  std::optional<std::filesystem::path> pick_file(const std::string& filter_name,
                                                 const std::vector<std::string>& extensions) override;

  // The arguments after the program name.
  static std::vector<std::string> arguments(const std::string& filter_name, const std::vector<std::string>& extensions);

 private:
  std::string program_;
};

}  // namespace ovrex::designer
