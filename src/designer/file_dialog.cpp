/*
 * Drives one non-blocking file dialog at a time: open records the request and starts a dialog
 * through show, collect polls progress and turns a closed dialog into an answer paired with its
 * request, and take_answer hands that answer only to the caller whose purpose matches. The zenity
 * dialog builds an argument vector, runs it as a child and reports the child's poll state as
 * Progress.
 */
#include "designer/file_dialog.h"

#include <cstdio>
#include <utility>

namespace ovrex::designer {

bool FileDialog::open(FileRequest request) {
  // Collecting first turns a dialog that has just closed into an answer, so a new open is not
  // refused because of it.
  collect();
  if (shown_) return false;
  // A pending answer that nobody took is discarded here.
  answer_.reset();
  if (!show(request)) {
    // A dialog that cannot be shown answers at once as cancelled, and shown_ stays empty.
    answer_ = FileAnswer{std::move(request), std::nullopt};
    return true;
  }
  shown_ = std::move(request);
  collect();  // a dialog that answers at once has its answer ready now
  return true;
}

void FileDialog::collect() {
  if (!shown_) return;
  Progress now = progress();
  if (!now.closed) return;
  answer_ = FileAnswer{std::move(*shown_), std::move(now.file)};
  shown_.reset();
}

std::optional<FileAnswer> FileDialog::take_answer(std::string_view purpose) {
  collect();
  // An answer for another purpose stays in place for its own caller.
  if (!answer_ || answer_->request.purpose != purpose) return std::nullopt;
  return std::exchange(answer_, std::nullopt);
}

bool FileDialog::showing() {
  collect();
  return shown_.has_value();
}

bool AnsweringFileDialog::show(const FileRequest& request) {
  chosen_ = choose(request);
  return true;
}

std::vector<std::string> ZenityFileDialog::arguments(const FileRequest& request) {
  if (request.folder) {
    std::vector<std::string> args = {"--file-selection", "--directory"};
    if (request.start_dir) {
      std::string dir = request.start_dir->string();
      // The trailing slash makes the path name a folder to open rather than a file.
      if (dir.empty() || dir.back() != '/') dir += '/';
      args.push_back("--filename=" + dir);
    }
    return args;
  }
  // The filter reads as the name, a bar, then each extension as a glob, such as Layouts | *.json.
  std::string filter = request.filter_name + " |";
  for (const auto& e : request.extensions) filter += " *." + e;
  std::vector<std::string> args = {"--file-selection", "--file-filter=" + filter};
  if (request.save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // zenity opens the folder of --filename and, when saving, offers its last part as the name.
  if (request.save && request.suggested_name) {
    args.push_back("--filename=" + *request.suggested_name);
  } else if (request.start_dir) {
    std::string dir = request.start_dir->string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    args.push_back("--filename=" + dir);
  }
  return args;
}

bool ZenityFileDialog::show(const FileRequest& request) {
  std::vector<std::string> argv = arguments(request);
  argv.insert(argv.begin(), program_);
  auto started = framework::DialogChild::start(argv);
  if (!started) {
    std::fprintf(stderr, "%s cannot start %s for the %s\n", log_prefix_.c_str(), program_.c_str(),
                 request.folder ? "folder dialog" : "file dialog");
    return false;
  }
  child_.emplace(std::move(started).value());
  return true;
}

FileDialog::Progress ZenityFileDialog::progress() {
  // With no child started, the dialog counts as closed with no file.
  if (!child_) return Progress{true, std::nullopt};
  const framework::DialogChild::State state = child_->poll();
  if (state == framework::DialogChild::State::Open) return Progress{};
  // Any state other than Open ends as closed, with a file only when Answered, and the child is
  // released either way.
  Progress done{true, std::nullopt};
  if (state == framework::DialogChild::State::Answered) done.file = std::filesystem::path(child_->answer());
  child_.reset();
  return done;
}

}  // namespace ovrex::designer
