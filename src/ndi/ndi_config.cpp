// Locations, loading and saving of "ndi-config.v1.json".

#include "ndi/ndi_config.h"

#include <sys/stat.h>

#include <fstream>

#include "common/fs.h"
#include "common/host.h"
#include "common/log.h"
#include "common/utf8.h"
#include "ndi/discovery_probe.h"

namespace ovrex::ndi {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "ndi-config.v1.json";

// Replaced only by tests, before any thread reads the configuration.
std::optional<fs::path> g_system_path_override;

// An environment variable that is set and holds valid UTF-8.
std::optional<std::string> env_text(std::string_view name) {
  const HostSeams& seams = host();
  if (!seams.env_var) return std::nullopt;
  std::optional<std::string> value = seams.env_var(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

fs::path home_base() {
  std::optional<std::string> home = env_text("HOME");
  return home ? fs::path(*home) : fs::path(".");
}

// The file a write to `path` must replace: symbolic links are followed, so that a link to a
// shared file keeps pointing at it after an atomic replacement.
fs::path resolve_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// The process's file-creation mask (without changing it, so other threads are not disturbed).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// A replacement keeps the permission bits of the file it replaces; a new file gets 0666 less
// the umask, as a plain create would.
unsigned file_mode_for(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~current_umask();
}

// Keeps an existing file that does not hold a readable configuration as "<name>.bak" before it
// is replaced.
Status keep_unreadable_file(const fs::path& target, unsigned mode) {
  Result<std::optional<std::string>> read = read_file(target, kSettingsFileMaxBytes);
  if (!read) {
    std::error_code ec;
    if (fs::is_directory(target, ec)) return {};  // the write itself fails and reports it
    return make_error("cannot keep a copy of the existing file: " + read.error());
  }
  if (!read->has_value()) return {};
  const std::string& bytes = **read;
  if (is_valid_utf8(bytes) && parse_ndi_config(bytes)) return {};
  fs::path backup = target;
  backup += ".bak";
  if (Status s = write_file_atomic(backup, bytes, mode); !s) return s;
  return {};
}

// Leaves out of networks.discovery every entry whose host is longer than a host name can be;
// the other entries stay as written. How many were left out.
std::size_t drop_overlong_server_hosts(NetworkSettings& networks) {
  if (!networks.discovery) return 0;
  const std::string& text = *networks.discovery;
  std::string kept;
  std::size_t dropped = 0;
  bool first = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start);
    if (server_address_host(trim_unicode_whitespace(piece)).size() > kMaxServerHostLength) {
      ++dropped;
    } else {
      if (!first) kept += ',';
      kept += piece;
      first = false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (dropped == 0) return 0;
  if (trim_unicode_whitespace(kept).empty()) {
    networks.discovery.reset();
  } else {
    networks.discovery = std::move(kept);
  }
  return dropped;
}

}  // namespace

fs::path NdiConfig::config_path() {
  if (std::optional<std::string> dir = env_text("NDI_CONFIG_DIR")) {
    if (dir->empty()) return fs::path(kFileName);
    return fs::path(*dir) / kFileName;
  }
  return legacy_path();
}

fs::path NdiConfig::legacy_path() { return home_base() / ".ndi" / kFileName; }

fs::path NdiConfig::system_path() {
  if (g_system_path_override) return *g_system_path_override;
  return fs::path("/etc/ndi") / kFileName;
}

std::optional<NdiConfig> NdiConfig::read_from_path(const fs::path& path) {
  // Missing, unreadable (a folder, a FIFO or a device in its place, more than the settings-file
  // cap) and non-UTF-8 files alike count as no file, without a message.
  Result<std::optional<std::string>> read = read_file(path, kSettingsFileMaxBytes);
  if (!read || !read->has_value() || !is_valid_utf8(**read)) return std::nullopt;
  Result<NdiConfig> parsed = parse_ndi_config(**read);
  if (!parsed) {
    log_line("Failed to parse NDI config at " + path.string() + ": " + parsed.error());
    log_line("Using default NDI configuration");
    return NdiConfig{};
  }
  NdiConfig config = std::move(parsed).value();
  // Such a name cannot have been stored here; the rest of the file is used as it is.
  if (const std::size_t dropped = drop_overlong_server_hosts(config.ndi.networks); dropped > 0) {
    log_line("NDI config at " + path.string() + ": left out " +
             (dropped == 1 ? std::string("a discovery server whose host name is")
                           : std::to_string(dropped) + " discovery servers whose host names are") +
             " longer than " + std::to_string(kMaxServerHostLength) + " characters");
  }
  return config;
}

NdiConfig NdiConfig::load() {
  const fs::path user_path = config_path();
  std::optional<NdiConfig> user = read_from_path(user_path);

  const fs::path legacy = legacy_path();
  std::optional<NdiConfig> legacy_record;
  if (legacy != user_path) legacy_record = read_from_path(legacy);

  if (user && user->get_discovery_string()) {
    log_line("Loaded NDI config from: " + user_path.string());
    return *user;
  }
  if (legacy_record && legacy_record->get_discovery_string()) {
    log_line("Loaded NDI config from legacy path: " + legacy.string());
    if (Status s = legacy_record->save(); !s) {
      log_line("Warning: Could not migrate legacy NDI config to " + user_path.string() + ": " +
               s.error());
    }
    return *legacy_record;
  }
  const fs::path system = system_path();
  if (system != user_path) {
    std::optional<NdiConfig> system_record = read_from_path(system);
    if (system_record && system_record->get_discovery_string()) {
      log_line("Loaded NDI config from system path: " + system.string());
      return *system_record;
    }
  }
  std::error_code ec;
  // A file that exists but cannot be read as text is left alone: it may belong to another tool.
  if (!fs::exists(user_path, ec)) {
    log_line("No NDI config found at " + user_path.string() + ", creating default config");
    NdiConfig defaults;
    if (Status s = defaults.save(); !s) {
      log_line("Warning: Could not create default NDI config file: " + s.error());
      log_line("Continuing with in-memory defaults");
    }
    return defaults;
  }
  log_line("Loaded NDI config from: " + user_path.string());
  return user ? *user : NdiConfig{};
}

Status NdiConfig::save() const {
  const fs::path path = config_path();
  if (path.has_parent_path()) {
    if (Status s = make_dirs(path.parent_path(), 0777); !s)
      return make_error("Failed to create config directory: " + s.error());
  }
  std::string text = ndi_config_to_text(*this);
  if (!is_valid_utf8(text)) return make_error("Failed to serialize config: a text is not valid UTF-8");

  const fs::path target = resolve_links(path);
  const unsigned mode = file_mode_for(target);
  if (Status s = keep_unreadable_file(target, mode); !s)
    return make_error("Failed to write config file: " + s.error());
  if (Status s = write_file_atomic(target, text, mode); !s)
    return make_error("Failed to write config file: " + s.error());
  log_line("Saved NDI config to: " + path.string());
  return {};
}

std::optional<std::string> NdiConfig::get_discovery_string() const {
  std::string joined;
  bool any = false;
  for (const std::optional<std::string>* part : {&ndi.networks.discovery, &ndi.networks.ips}) {
    if (!*part || (*part)->empty()) continue;
    if (any) joined += ',';
    joined += **part;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

void NdiConfig::set_discovery_servers(const std::vector<std::string>& servers) {
  std::string joined;
  for (const std::string& server : servers) {
    std::string_view entry = trim_unicode_whitespace(server);
    if (entry.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += entry;
  }
  if (trim_unicode_whitespace(joined).empty()) {
    ndi.networks.discovery.reset();
  } else {
    ndi.networks.discovery = joined;
  }
  ndi.networks.ips.reset();
}

void NdiConfig::clear_discovery_networks() {
  ndi.networks.discovery.reset();
  ndi.networks.ips.reset();
}

ScopedNdiSystemConfigPath::ScopedNdiSystemConfigPath(fs::path path)
    : previous_(g_system_path_override) {
  g_system_path_override = std::move(path);
}

ScopedNdiSystemConfigPath::~ScopedNdiSystemConfigPath() { g_system_path_override = previous_; }

}  // namespace ovrex::ndi
