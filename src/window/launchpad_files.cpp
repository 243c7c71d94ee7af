#include "window/launchpad_files.h"


#include <algorithm>
#include <utility>

#include "common/fs.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/launchpad.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {

std::string proposed_export_name(const std::string& launchpad_name) {
  std::string name = launchpad_name;
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  if (name.empty()) name = "_";
  return name + ".ovrexlaunchpad";
}

std::optional<std::string> export_target(const ManageLaunchpadsUi& ui, const std::optional<std::string>& active,
                                         const std::vector<config::MultiviewerLaunchpad>& launchpads) {
  const std::optional<std::string>& target = ui.selected ? ui.selected : active;
  if (!target) return std::nullopt;
  const bool listed = std::any_of(launchpads.begin(), launchpads.end(),
                                  [&](const config::MultiviewerLaunchpad& l) { return l.name == *target; });
  if (!listed) return std::nullopt;
  return target;
}

bool import_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs) {
  designer::FileRequest request = designer::FileRequest::open(kLaunchpadFilterName, kImportExtensions);
  request.start_dir = config::MultiviewerConfig::launchpads_dir();
  request.purpose = kImportLaunchpadChoice;
  dialogs.open(std::move(request));
  return take_launchpad_file_answers(engine, ui, dialogs);
}

bool take_launchpad_file_answers(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs) {
  if (auto answer = dialogs.take_answer(kExportLaunchpadChoice)) {
    const std::optional<std::string> target = std::exchange(ui.export_choice, std::nullopt);
    if (answer->file && target) export_launchpad_file(engine, *target, *answer->file);
  }
  const std::optional<designer::FileAnswer> answer = dialogs.take_answer(kImportLaunchpadChoice);
  if (!answer || !answer->file) return false;
  import_launchpad_file(engine, ui, *answer->file);
  return true;
}

void import_launchpad_file(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::filesystem::path& file) {
  auto text = read_file(file, kSettingsFileMaxBytes);
  if (!text) {
    set_status(engine, "Failed to read file: " + text.error());
    return;
  }
  if (!*text) {
    set_status(engine, "Failed to read file: " + file.string() + " does not exist");
    return;
  }
  auto launchpad = config::decode_launchpad_file(**text);
  if (!launchpad) {
    set_status(engine, "Invalid launchpad JSON: " + launchpad.error());
    return;
  }
  const std::string trimmed(trim_unicode_whitespace(launchpad->name));
  // The empty name stands for "no launchpad" everywhere else: such a file is refused.
  if (trimmed.empty()) {
    set_status(engine, "Invalid launchpad JSON: empty name");
    return;
  }
  // The name is stored as the file gives it and becomes the program output's NDI name: the rule
  // of the API's rename keeps a name that output could not start under out of the store.
  if (std::optional<std::string> fault = config::launchpad_name_fault(launchpad->name)) {
    set_status(engine, *fault);
    return;
  }
  // What the viewers show goes to the launchpad active until now before the import is stored, so
  // importing over the active launchpad keeps the imported sources.
  engine.save_active_launchpad_sources();
  if (Status stored = engine.database.save_launchpad(launchpad->name, launchpad->layout, launchpad->quadrant_sources);
      !stored) {
    set_status(engine, stored.error());
    return;
  }
  clear_status(engine);
  ui.selected = trimmed;
  ui.reload(engine.database);
  // The previous launchpad's sources were saved above: nothing is saved over the import now.
  activate_stored_launchpad(engine, launchpad->name, false);
}

void export_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::string& target,
                      designer::FileDialog& dialogs) {
  designer::FileRequest request = designer::FileRequest::open(kLaunchpadFilterName, kExportExtensions);
  request.save = true;
  request.suggested_name = proposed_export_name(target);
  request.purpose = kExportLaunchpadChoice;
  if (dialogs.open(std::move(request))) ui.export_choice = target;
  take_launchpad_file_answers(engine, ui, dialogs);
}

void export_launchpad_file(core::MultiviewerApp& engine, const std::string& target, const std::filesystem::path& file) {
  const std::optional<config::MultiviewerLaunchpad> launchpad = engine.database.get_launchpad(target);
  if (!launchpad) {
    set_status(engine, "Launchpad not found");
    return;
  }
  const std::string text = config::encode_launchpad_file(*launchpad);
  if (Status written = write_file_atomic(file, text, 0644); !written) {
    set_status(engine, "Failed to write export file: " + written.error());
    return;
  }
  clear_status(engine);
}

}  // namespace ovrex::window
