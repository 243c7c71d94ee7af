#pragma once
// The self-update worker side: the configuration, the offered release, the install events, and
// the two workers that run a check and an installation on threads of their own.
//
// Release description (served by an update endpoint as JSON; see README "Update service"):
//   { "version": "1.2.0", "notes": "...", "pub_date": "2025-03-01T09:30:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "<base64 .minisig>" } } }

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/owned_threads.h"
#include "common/result.h"

namespace ovrex::framework::update {

// This build's platform key: "linux-x86_64" or "linux-aarch64".
const char* platform_key();

// Bounds of every request the update service makes, so that no endpoint can keep a check or an
// installation running forever. The product uses these values; tests shorten them.
struct UpdateLimits {
  std::chrono::milliseconds connect{30000};  // connecting, TLS handshake included
  long low_speed_bytes = 1;                  // less than this many bytes per second ...
  std::chrono::seconds low_speed_time{30};   // ... for this long ends a request
  std::chrono::milliseconds description_time{120000};  // a whole release-description request
  std::uint64_t description_bytes = 1024 * 1024;        // the largest release description
  std::uint64_t package_bytes = 256ull * 1024 * 1024;   // the largest update package
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // URL templates; "{{target}}", "{{arch}}", "{{current_version}}" expanded
  std::string pubkey;                  // base64 of a minisign public-key document
  std::string current_version;
  // Tests only: certificate authorities to trust instead of the system's, and the folder to
  // install into instead of the running program's folder. Empty in the product.
  std::string test_ca_file;
  std::filesystem::path test_install_dir;
  UpdateLimits limits;
};

// Everything the install worker needs for one release.
struct UpdatePackage {
  std::string download_url;
  std::string signature;  // base64 of a minisign signature document
  std::string format = "tar.gz";
  std::string pubkey;
  std::string version;  // the offered version; the signature's trusted comment must name it
  std::string test_ca_file;
  std::filesystem::path test_install_dir;
  UpdateLimits limits;
};

struct UpdateInfo {
  UpdatePackage package;
  std::string version;
  std::optional<std::string> published;
  std::optional<std::string> notes;
};

struct NoNewerRelease {};

// One result of a check: an offered release, no newer release, or the failure text.
using CheckResult = std::variant<UpdateInfo, NoNewerRelease, std::string>;

struct InstallProgress {
  std::uint8_t phase = 0;  // 0 preparing, 1 downloading, 2 verifying, 3 installing
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::chrono::nanoseconds> elapsed;
};
struct InstallFinished {
  Status outcome;
};
using UpdateInstallEvent = std::variant<InstallProgress, InstallFinished>;

// "2025-03-01 9:30:00.0 +00:00:00" from an RFC 3339 date-time; nothing when it is not one.
std::optional<std::string> format_publication_date(std::string_view rfc3339);

// Runs one check to its end on the calling thread (the worker's body).
CheckResult run_check(const UpdaterConfig& config, const std::atomic<bool>* stop);

// Runs one installation to its end on the calling thread, sending its events.
void run_install(const UpdatePackage& package, ChannelSender<UpdateInstallEvent> events, const std::atomic<bool>* stop);

// Owner of the worker threads: each check and installation runs on a thread of its own that the
// owner never waits for while it runs; the destructor asks running transfers to stop and joins.
class Updater {
 public:
  Updater() = default;
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  ChannelReceiver<CheckResult> spawn_check(const UpdaterConfig& config);
  ChannelReceiver<UpdateInstallEvent> spawn_install(const UpdateInfo& info);

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  OwnedThreads threads_;
};

}  // namespace ovrex::framework::update
