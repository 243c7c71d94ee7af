/*
 * Does the worker side of self-update. run_check asks the configured endpoints in turn for a JSON
 * release description. run_install downloads, verifies and unpacks one offered package and streams
 * progress events while it works. Updater runs each of these on a thread of its own and hands the
 * caller a channel receiver. Its shared stop flag goes into every HTTPS request as a raw pointer,
 * so destroying the Updater can end transfers in flight before it joins. A check sends exactly one
 * CheckResult; an install sends progress in phase order, stopping early on failure, and always
 * ends with one InstallFinished.
 */
#include "framework/update/updater.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

#include "common/fatal.h"
#include "framework/update/https_client.h"
#include "framework/update/install.h"
#include "framework/update/install_manifest.h"
#include "framework/update/minisign.h"
#include "framework/update/semver.h"

namespace ovrex::framework::update {
namespace {

// Replaces every occurrence from left to right. The search resumes after the inserted text, so a
// replacement that contains `from` is not expanded again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Fills the three placeholders of an endpoint template. On an x86-64 build with version 1.2.0,
// "/{{target}}/{{arch}}/{{current_version}}" becomes "/linux/x86_64/1.2.0".
std::string expand_endpoint(const std::string& tmpl, const std::string& current_version) {
  std::string out = replace_all(tmpl, "{{target}}", "linux");
#if defined(__aarch64__)
  out = replace_all(out, "{{arch}}", "aarch64");
#else
  out = replace_all(out, "{{arch}}", "x86_64");
#endif
  return replace_all(out, "{{current_version}}", current_version);
}

// has_platform tells a description with no entry for this build's platform key apart from one
// whose url and signature were read; when it is false, url and signature stay empty.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  bool has_platform = false;
};

// Parses without throwing; the discard flag marks text that is not JSON. version and platforms are
// required, and notes and pub_date are kept only when they are strings. A missing entry for this
// platform is not an error here, but an entry that is present must be an object with a string url
// and a string signature.
Result<Release> parse_release(const std::string& body) {
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error("the release description is not a JSON object");
  Release r;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return make_error("the release description has no version");
  r.version = version->get<std::string>();
  if (auto it = doc.find("notes"); it != doc.end() && it->is_string()) r.notes = it->get<std::string>();
  if (auto it = doc.find("pub_date"); it != doc.end() && it->is_string()) r.pub_date = it->get<std::string>();
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) {
    return make_error("the release description has no platforms");
  }
  if (auto it = platforms->find(platform_key()); it != platforms->end()) {
    if (!it->is_object()) return make_error(std::string("the release entry for ") + platform_key() + " is not an object");
    auto url = it->find("url");
    auto sig = it->find("signature");
    if (url == it->end() || !url->is_string() || sig == it->end() || !sig->is_string()) {
      return make_error(std::string("the release entry for ") + platform_key() + " lacks its url or signature");
    }
    r.url = url->get<std::string>();
    r.signature = sig->get<std::string>();
    r.has_platform = true;
  }
  return r;
}

Status cannot_update_itself(const std::string& reason, const std::string& download_url) {
  return make_error("This installation cannot update itself: " + reason + ". Download the release from " +
                    download_url + " and install it by hand.");
}

void apply_limits(HttpsGet& get, const UpdateLimits& limits) {
  get.connect_timeout = limits.connect;
  get.low_speed_bytes = limits.low_speed_bytes;
  get.low_speed_time = limits.low_speed_time;
}

// Strips ASCII whitespace from both ends. Absent notes, or notes made only of whitespace, become
// nothing, so the window shows no empty release-notes section.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const char* ws = " \t\r\n\v\f";
  auto b = text->find_first_not_of(ws);
  if (b == std::string::npos) return std::nullopt;
  auto e = text->find_last_not_of(ws);
  return text->substr(b, e - b + 1);
}

// Reads exactly n ASCII digits at pos into out. It fails when they would run past the end or when
// any of them is not a digit, and out may be partly written on failure.
bool digits_at(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

const char* platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

// Checks the shape field by field (date, a 'T', 't' or space separator, then time) and each range,
// allowing second 60. For "2025-03-01T09:30:00Z" it gives "2025-03-01 9:30:00.0 +00:00:00": the
// hour loses its leading zero, a missing fraction becomes "0", and the offset gains ":00" seconds.
std::optional<std::string> format_publication_date(std::string_view s) {
  int year, month, day, hour, minute, second;
  // digits_at bounds-checks its own reads, so testing the year before the size is harmless. The
  // size test then guards the single-character indexes up to 16.
  if (!digits_at(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, month) || s[7] != '-' ||
      !digits_at(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits_at(s, 11, 2, hour) ||
      s[13] != ':' || !digits_at(s, 14, 2, minute) || s[16] != ':' || !digits_at(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t pos = 19;
  std::string fraction;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') fraction += s[pos++];
    if (fraction.empty()) return std::nullopt;
  }
  // Keeps at most nine fraction digits (nanoseconds) and drops trailing zeros, but never the last
  // digit: ".500" gives "5" and ".000" gives "0".
  if (fraction.size() > 9) fraction.resize(9);
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  int off_h = 0, off_m = 0;
  // A zone designator is required, either 'Z' or ±HH:MM. "-00:00" is printed with '+', the same as
  // UTC.
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    sign = s[pos];
    if (!digits_at(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits_at(s, pos + 4, 2, off_m)) {
      return std::nullopt;
    }
    pos += 6;
    if (off_h == 0 && off_m == 0) sign = '+';
  } else {
    return std::nullopt;
  }
  // Any character after the zone makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, off_h, off_m);
  return std::string(buf);
}

// Validates the current version and every endpoint before making any request, so one bad entry
// fails the check even if an earlier endpoint would answer. Endpoints are then tried in order. A
// transport error, a non-2xx status, a bad description or a bad version moves on to the next
// endpoint, and only the last such error is reported.
CheckResult run_check(const UpdaterConfig& config, const std::atomic<bool>* stop) {
  auto current = parse_semver(config.current_version);
  if (!current) return "invalid current_version '" + config.current_version + "': " + current.error();
  for (const auto& endpoint : config.endpoints) {
    if (auto ok = check_url(endpoint); !ok) return "invalid update endpoint '" + endpoint + "': " + ok.error();
  }
  if (config.endpoints.empty()) return std::string("No update endpoints are configured");
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    HttpsGet get;
    get.url = expand_endpoint(endpoint, config.current_version);
    get.headers = {"Accept: application/json"};
    get.ca_file = config.test_ca_file;
    get.stop = stop;
    apply_limits(get, config.limits);
    // A description request is bounded in total time and in size, on top of the shared connect and
    // low-speed limits. The package download below adds only a size bound.
    get.total_timeout = config.limits.description_time;
    get.max_body_bytes = config.limits.description_bytes;
    auto response = https_get(get);
    if (!response) {
      if (response.error_code<HttpsError>() == HttpsError::TooLarge) {
        last_error = "Update endpoint '" + get.url + "': the release description is larger than " +
                     size_text(config.limits.description_bytes);
      } else {
        last_error = response.error();
      }
      continue;
    }
    if (response->status == 204) return NoNewerRelease{};
    if (response->status < 200 || response->status > 299) {
      last_error = "Update endpoint '" + get.url + "' answered " + status_with_reason(response->status);
      continue;
    }
    auto release = parse_release(response->body);
    if (!release) {
      last_error = "Update endpoint '" + get.url + "': " + release.error();
      continue;
    }
    auto offered = parse_semver(release->version);
    if (!offered) {
      last_error = "Update endpoint '" + get.url + "': invalid version '" + release->version + "': " + offered.error();
      continue;
    }
    // The first usable answer decides the outcome. A version that is not newer means no update,
    // even when that release has no package for this platform.
    if (compare_semver(*offered, *current) != std::strong_ordering::greater) return NoNewerRelease{};
    if (!release->has_platform) {
      // A newer release with no package for this platform fails the check without asking any
      // further endpoint.
      return std::string("The release ") + release->version + " offers no package for " + platform_key();
    }
    UpdateInfo info;
    info.package.download_url = release->url;
    info.package.signature = release->signature;
    // The key comes from the configuration, never from the description, so an endpoint cannot
    // choose the key its package is verified against.
    info.package.pubkey = config.pubkey;
    info.package.version = release->version;
    info.package.test_ca_file = config.test_ca_file;
    info.package.test_install_dir = config.test_install_dir;
    info.package.limits = config.limits;
    info.version = release->version;
    // A pub_date that does not parse leaves published empty instead of failing the check.
    if (release->pub_date) info.published = format_publication_date(*release->pub_date);
    info.notes = trimmed(release->notes);
    return info;
  }
  return "Could not fetch a valid release description from any update endpoint: " + last_error;
}

// Sends phase 0 at once, phase 1 for each received chunk, phase 2 before verification and phase 3
// before unpacking. elapsed is measured from the start of this function.
void run_install(const UpdatePackage& package, ChannelSender<UpdateInstallEvent> events, const std::atomic<bool>* stop) {
  const auto start = std::chrono::steady_clock::now();
  auto since_start = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start); };
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  events.send(InstallProgress{0, 0, std::nullopt, std::chrono::nanoseconds(0)});
  auto finish = [&](Status outcome) { events.send(InstallFinished{std::move(outcome)}); };

  // Only an installation a release created and marked can be replaced; anywhere else nothing is
  // downloaded and nothing changes.
  std::filesystem::path dir = package.test_install_dir;
  // An empty test directory means the running program's own installation.
  if (dir.empty()) {
    auto found = running_install_dir();
    if (!found) return finish(found.failure());
    dir = *found;
  }
  if (auto marked = read_installation(dir); !marked) {
    return finish(cannot_update_itself(marked.error(), package.download_url));
  }

  std::string body;
  std::optional<std::uint64_t> announced;
  HttpsGet get;
  get.url = package.download_url;
  get.headers = {"Accept: application/octet-stream"};
  get.ca_file = package.test_ca_file;
  get.stop = stop;
  apply_limits(get, package.limits);
  get.max_body_bytes = package.limits.package_bytes;
  // Adds a chunk's size, saturating at UINT64_MAX instead of wrapping. It reports the new count
  // with the most recently announced Content-Length as the total.
  auto count = [&](std::size_t n) {
    downloaded = (downloaded > UINT64_MAX - n) ? UINT64_MAX : downloaded + n;
    total = announced;
    events.send(InstallProgress{1, downloaded, total, since_start()});
  };
  // Content-Length is read again on every chunk, so the total appears as soon as the headers carry
  // it. Returning true keeps the transfer going.
  get.on_body = [&](std::string_view chunk, const std::optional<std::string>& content_length) {
    announced = parse_content_length(content_length);
    body.append(chunk);
    count(chunk.size());
    return true;
  };
  auto response = https_get(get);
  if (!response) {
    if (response.error_code<HttpsError>() == HttpsError::TooLarge) {
      return finish(make_error("The update package is larger than " + size_text(package.limits.package_bytes) +
                               ", the most an update may download"));
    }
    return finish(response.failure());
  }
  // Read again from the finished response, so the later phases see the final header even when no
  // chunk arrived.
  announced = parse_content_length(response->content_length);
  if (response->status < 200 || response->status > 299) {
    return finish(make_error("Download request failed with status: " + status_with_reason(response->status)));
  }
  count(0);  // the final read, which returns no data
  events.send(InstallProgress{2, downloaded, total, since_start()});
  // The signature is checked over the whole downloaded body before anything is written. The
  // offered version is passed in so that it is checked against the signature's trusted comment.
  if (auto ok = minisign_verify(package.pubkey, package.signature, body, package.version); !ok) return finish(ok);
  // With no Content-Length, the total becomes the body's size.
  events.send(InstallProgress{3, downloaded, announced ? announced : std::optional<std::uint64_t>(body.size()), since_start()});
  Status installed = install_archive(body, dir);
  // A NotUpdatable install error is reworded into the manual-install message. Every other outcome,
  // success included, is sent as it is.
  if (!installed && installed.error_code<InstallError>() == InstallError::NotUpdatable) {
    return finish(cannot_update_itself(installed.error(), package.download_url));
  }
  finish(installed);
}

// Sets the stop flag first so that running transfers can end, then joins, so destruction waits for
// every worker.
Updater::~Updater() {
  stop_->store(true);
  threads_.join_all();
}

ChannelReceiver<CheckResult> Updater::spawn_check(const UpdaterConfig& config) {
  threads_.reap();
  auto [tx, rx] = make_channel<CheckResult>();
  auto stop = stop_;
  // The config is copied into the thread and the stop flag's shared_ptr is captured by value. The
  // raw stop pointer therefore stays valid for the worker's whole run.
  bool started = threads_.start([config, tx = std::move(tx), stop]() mutable {
    tx.send(run_check(config, stop.get()));
  });
  // If a worker cannot start, the program ends instead of returning a receiver that nobody would
  // ever answer.
  if (!started) fatal_exit("Failed to start the update check thread");
  return std::move(rx);
}

ChannelReceiver<UpdateInstallEvent> Updater::spawn_install(const UpdateInfo& info) {
  threads_.reap();
  auto [tx, rx] = make_channel<UpdateInstallEvent>();
  auto stop = stop_;
  // Only the package is copied into the thread, since it is all that run_install reads.
  bool started = threads_.start([package = info.package, tx = std::move(tx), stop]() mutable {
    run_install(package, std::move(tx), stop.get());
  });
  if (!started) fatal_exit("Failed to start the update install thread");
  return std::move(rx);
}

}  // namespace ovrex::framework::update
