/*
 * Drives update checks and installs through UpdateManager, whose workers report over channels that
 * poll drains on each call. check_now and maybe_startup_check start a check, and both refuse while
 * a check or install is running. install_now starts installing the found release only when one is
 * Available. poll turns what it receives into the shown status. The free functions build the
 * product configuration from built-in endpoints and key, or from environment variables.
 */
#include "framework/update/update_manager.h"

#include <cstdlib>
#include <iterator>

#include "common/fatal.h"
#include "common/log.h"
#include "common/version.h"

namespace ovrex::framework::update {
namespace {

constexpr std::string_view kLogPrefix = "[Update] ";

// The product's update service and signing key. The key is a placeholder whose secret key nobody
// holds: it refuses every release until the maker's own public key replaces it (README, "Update
// service").
constexpr const char* kEndpoints[] = {
    "https://updates.quarn-ovrex.com/ovrex/{{target}}-{{arch}}/{{current_version}}",
};
constexpr const char* kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODQ2MzFFRkM3ODE3MTlEMQpSV1RSR1JkNC9CNWpoRmlIbEExcVpqdUxxMm55R3lpa05lK1VOancvT2RGRlZuckh6RzhRSU5kNAo=";

}  // namespace

// Takes at most one check result per call but drains every queued install event, so status shows
// the latest progress; an InstallFinished read in the same call wins over a disconnect that
// follows it.
void UpdateManager::poll() {
  if (check_receiver) {
    std::optional<CheckResult> result;
    switch (check_receiver->try_recv(result)) {
      case ChannelPoll::Empty:
        break;
      case ChannelPoll::Disconnected:
        // The worker ended without its result: report it instead of staying in Checking.
        check_receiver.reset();
        status = UpdateStatus::failed(UpdateState::CheckFailed, kWorkerEndedText);
        break;
      case ChannelPoll::Value:
        check_receiver.reset();
        if (std::holds_alternative<NoNewerRelease>(*result)) {
          status = UpdateStatus::of(UpdateState::UpToDate);
        } else if (auto* text = std::get_if<std::string>(&*result)) {
          log_line(kLogPrefix, "Update check failed: " + *text);
          status = UpdateStatus::failed(UpdateState::CheckFailed, std::move(*text));
        } else {
          status = UpdateStatus::available(std::get<UpdateInfo>(std::move(*result)));
          log_line(kLogPrefix, "Update available: " + status.info->version);
          // A manual check opened the window already in check_now; only an automatic check opens
          // it here, when it finds a release.
          if (!manual_check) window_open = true;
        }
        break;
    }
  }
  if (install_receiver) {
    std::optional<Status> finished;
    bool disconnected = false;
    while (true) {
      std::optional<UpdateInstallEvent> event;
      ChannelPoll got = install_receiver->try_recv(event);
      if (got == ChannelPoll::Empty) break;
      if (got == ChannelPoll::Disconnected) {
        disconnected = true;
        break;
      }
      if (auto* p = std::get_if<InstallProgress>(&*event)) {
        status = UpdateStatus::installing(*p);
      } else {
        finished = std::get<InstallFinished>(std::move(*event)).outcome;
      }
    }
    if (finished) {
      log_line(kLogPrefix, finished->ok() ? std::string("Update installed") : "Update install failed: " + finished->error());
      install_receiver.reset();
      status = finished->ok() ? UpdateStatus::of(UpdateState::Installed)
                              : UpdateStatus::failed(UpdateState::InstallFailed, finished->error());
    } else if (disconnected) {
      install_receiver.reset();
      status = UpdateStatus::failed(UpdateState::InstallFailed, kWorkerEndedText);
    }
  }
}

// Stays pending while a check or install runs, so the startup check starts on the first call after
// they end.
void UpdateManager::maybe_startup_check() {
  if (!startup_check_pending) return;
  if (status.state == UpdateState::Checking || status.state == UpdateState::Installing) return;
  startup_check_pending = false;
  status = UpdateStatus::of(UpdateState::Checking);
  manual_check = false;
  check_receiver.reset();
  check_receiver.emplace(start_check(config));
}

void UpdateManager::check_now() {
  if (status.state == UpdateState::Checking || status.state == UpdateState::Installing) return;
  status = UpdateStatus::of(UpdateState::Checking);
  manual_check = true;
  check_receiver.reset();
  check_receiver.emplace(start_check(config));
  window_open = true;
}

// Copies the info before status is replaced, since the installing status no longer holds it; does
// nothing unless a release is Available.
void UpdateManager::install_now() {
  if (status.state != UpdateState::Available || !status.info) return;
  UpdateInfo info = *status.info;
  status = UpdateStatus::installing(InstallProgress{0, 0, std::nullopt, std::nullopt});
  install_receiver.reset();
  install_receiver.emplace(start_install(info));
}

// The start lambdas capture a raw pointer to the Updater, valid only while the manager, or a copy
// sharing workers, is alive.
UpdateManager make_update_manager(UpdaterConfig config) {
  UpdateManager m;
  m.config = std::move(config);
  m.workers = std::make_shared<Updater>();
  Updater* workers = m.workers.get();
  m.start_check = [workers](const UpdaterConfig& c) { return workers->spawn_check(c); };
  m.start_install = [workers](const UpdateInfo& i) { return workers->spawn_install(i); };
  return m;
}

// Splits on commas and trims each entry, skipping blank ones: ' a , ,b' gives ['a','b'], and empty
// text gives none.
std::vector<std::string> split_endpoint_list(std::string_view text) {
  std::vector<std::string> out;
  const char* blanks = " \t\r\n\v\f";
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    const std::size_t b = entry.find_first_not_of(blanks);
    if (b != std::string_view::npos) out.emplace_back(entry.substr(b, entry.find_last_not_of(blanks) - b + 1));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// An endpoints variable replaces the built-in endpoints, and only then is the CA file variable
// used; the key and current version are always the built-in ones.
UpdaterConfig product_update_config(const char* endpoints_variable, const char* ca_file_variable) {
  UpdaterConfig config;
  if (endpoints_variable) {
    config.endpoints = split_endpoint_list(endpoints_variable);
    if (ca_file_variable) config.test_ca_file = ca_file_variable;
  } else {
    for (const char* e : kEndpoints) config.endpoints.emplace_back(e);
  }
  config.pubkey = kPublicKey;
  config.current_version = kProgramVersion;
  return config;
}

// Exits the process if the built-in endpoint list or key is empty, before any environment variable
// is read.
UpdateManager build_update_manager() {
  if (std::size(kEndpoints) == 0 || std::string_view(kPublicKey).empty()) {
    fatal_exit("missing updater config for product");
  }
  return make_update_manager(product_update_config(std::getenv(kEndpointsVariable), std::getenv(kCaFileVariable)));
}

}  // namespace ovrex::framework::update
