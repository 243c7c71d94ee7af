#include "framework/update/update_manager.h"

#include "common/fatal.h"
#include "common/version.h"

namespace ovrex::framework::update {
namespace {

// The product's update service and signing key.
constexpr const char* kEndpoints[] = {
    "https://updates.quarn-ovrex.com/ovrex/{{target}}-{{arch}}/{{current_version}}",
};
constexpr const char* kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODQ2MzFFRkM3ODE3MTlEMQpSV1RSR1JkNC9CNWpoRmlIbEExcVpqdUxxMm55R3lpa05lK1VOancvT2RGRlZuckh6RzhRSU5kNAo=";

}  // namespace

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
          status = UpdateStatus::failed(UpdateState::CheckFailed, std::move(*text));
        } else {
          status = UpdateStatus::available(std::get<UpdateInfo>(std::move(*result)));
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
      install_receiver.reset();
      status = finished->ok() ? UpdateStatus::of(UpdateState::Installed)
                              : UpdateStatus::failed(UpdateState::InstallFailed, finished->error());
    } else if (disconnected) {
      install_receiver.reset();
      status = UpdateStatus::failed(UpdateState::InstallFailed, kWorkerEndedText);
    }
  }
}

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

void UpdateManager::install_now() {
  if (status.state != UpdateState::Available || !status.info) return;
  UpdateInfo info = *status.info;
  status = UpdateStatus::installing(InstallProgress{0, 0, std::nullopt, std::nullopt});
  install_receiver.reset();
  install_receiver.emplace(start_install(info));
}

UpdateManager make_update_manager(UpdaterConfig config) {
  UpdateManager m;
  m.config = std::move(config);
  m.workers = std::make_shared<Updater>();
  Updater* workers = m.workers.get();
  m.start_check = [workers](const UpdaterConfig& c) { return workers->spawn_check(c); };
  m.start_install = [workers](const UpdateInfo& i) { return workers->spawn_install(i); };
  return m;
}

UpdateManager build_update_manager() {
  UpdaterConfig config;
  for (const char* e : kEndpoints) config.endpoints.emplace_back(e);
  config.pubkey = kPublicKey;
  if (config.endpoints.empty() || config.pubkey.empty()) fatal_exit("missing updater config for product");
  config.current_version = kProgramVersion;
  return make_update_manager(std::move(config));
}

}  // namespace ovrex::framework::update
