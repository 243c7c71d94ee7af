#pragma once
// A window application's self-update state, advanced on the main thread once or twice per
// frame. Workers report over channels that poll() drains without waiting.
//
// Threading: every member is read and written on the main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "framework/update/updater.h"

namespace ovrex::framework::update {

enum class UpdateState { Idle, Checking, Available, UpToDate, CheckFailed, Installing, Installed, InstallFailed };

// The state with its payload; replacing the state discards the old payload.
struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::optional<UpdateInfo> info;  // Available
  std::string error;               // CheckFailed, InstallFailed
  InstallProgress progress;        // Installing

  static UpdateStatus of(UpdateState s) { return UpdateStatus{s, std::nullopt, {}, {}}; }
  static UpdateStatus available(UpdateInfo i) { return UpdateStatus{UpdateState::Available, std::move(i), {}, {}}; }
  static UpdateStatus failed(UpdateState s, std::string e) { return UpdateStatus{s, std::nullopt, std::move(e), {}}; }
  static UpdateStatus installing(InstallProgress p) { return UpdateStatus{UpdateState::Installing, std::nullopt, {}, p}; }
};

// Text the check or install worker leaves when it ends without its result.
inline constexpr const char* kWorkerEndedText = "update worker ended unexpectedly";

struct UpdateManager {
  UpdaterConfig config;
  UpdateStatus status;
  std::optional<ChannelReceiver<CheckResult>> check_receiver;
  std::optional<ChannelReceiver<UpdateInstallEvent>> install_receiver;
  bool manual_check = true;
  bool window_open = false;
  bool startup_check_pending = false;

  // How workers start; the product's start threads owned by `workers`, tests script them.
  std::function<ChannelReceiver<CheckResult>(const UpdaterConfig&)> start_check;
  std::function<ChannelReceiver<UpdateInstallEvent>(const UpdateInfo&)> start_install;
  std::shared_ptr<Updater> workers;

  void poll();
  void maybe_startup_check();
  void check_now();
  // "Install Update": only in Available.
  void install_now();
};

// The environment's replacement of the compiled-in update endpoints. When OVREX_UPDATE_ENDPOINTS
// is set, its comma-separated URL templates are the endpoints; set but empty means none, so a
// check fails at once and contacts nobody. OVREX_UPDATE_CA_FILE, honoured only together with it,
// names the certificate authorities those endpoints and their downloads are checked against
// instead of the system's. The signing key is always the compiled-in one, so another endpoint can
// offer nothing that installs unless the product's key signed it.
inline constexpr const char* kEndpointsVariable = "OVREX_UPDATE_ENDPOINTS";
inline constexpr const char* kCaFileVariable = "OVREX_UPDATE_CA_FILE";

// The entries of a comma-separated endpoint list, blanks around each removed; empty entries are
// skipped. Entries are not judged here: the check refuses what is not a URL before any request.
std::vector<std::string> split_endpoint_list(std::string_view text);

// The product's update configuration: the compiled-in endpoints and key and the program's
// version; `endpoints_variable` (the value of OVREX_UPDATE_ENDPOINTS, nullptr when unset)
// replaces the endpoints, and `ca_file_variable` (OVREX_UPDATE_CA_FILE) then becomes the
// certificate authorities' file.
UpdaterConfig product_update_config(const char* endpoints_variable, const char* ca_file_variable);

// A manager with real workers for `config`.
UpdateManager make_update_manager(UpdaterConfig config);

// The product's manager from the compiled-in update configuration (endpoints replaced from the
// environment as above); stops the program with "missing updater config for product" when the
// compiled-in configuration is incomplete.
UpdateManager build_update_manager();

}  // namespace ovrex::framework::update
