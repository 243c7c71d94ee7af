#pragma once
// A file dialog that answers from a script and records what it was asked.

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

}  // namespace ovrex::designer::testing
