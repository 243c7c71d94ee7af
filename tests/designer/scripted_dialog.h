#pragma once
// File dialogs for tests: one that answers from a script at once, one that stays shown until the
// test closes it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "designer/file_dialog.h"

namespace ovrex::designer::testing {

class ScriptedDialog : public AnsweringFileDialog {
 public:
  explicit ScriptedDialog(std::vector<std::optional<std::filesystem::path>> answers) : answers_(std::move(answers)) {}
  std::optional<std::filesystem::path> choose(const FileRequest& request) override {
    requests.push_back(request);
    filters.push_back(request.filter_name);
    last_extensions = request.extensions;
    if (answers_.empty()) return std::nullopt;
    auto a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  }
  std::vector<FileRequest> requests;
  std::vector<std::string> filters;
  std::vector<std::string> last_extensions;

 private:
  std::vector<std::optional<std::filesystem::path>> answers_;
};

// A file dialog that stays shown until the test closes it with `answer` (a path, or none for a
// cancelled dialog); it records what it was asked.
class HeldDialog : public FileDialog {
 public:
  void answer(std::optional<std::filesystem::path> file) { closing_ = std::move(file); }
  std::vector<FileRequest> requests;

 protected:
  bool show(const FileRequest& request) override {
    requests.push_back(request);
    return true;
  }
  Progress progress() override {
    if (!closing_) return Progress{};
    Progress done{true, std::move(*closing_)};
    closing_.reset();
    return done;
  }

 private:
  std::optional<std::optional<std::filesystem::path>> closing_;
};

}  // namespace ovrex::designer::testing
