/*
 * Publishes and finds sources through one small file per source in a shared directory. A publisher
 * writes its JSON entry under a hidden temporary name, renames it into place and tidies away
 * entries whose process has died; its PublishedEntry removes the file when destroyed. A scanner
 * lists the directory, reads and parses each new entry file once, and at every scan keeps only the
 * entries whose process is still alive.
 */
#include "rendezvous.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace ndi_loopback {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxEntryBytes = 64 * 1024;

std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// At least one character must come before ".json", and names starting with a dot are skipped, so
// the hidden ".<stem>.tmp" file of a publish in progress is never read.
bool is_entry_file(const std::string& file_name) {
  return file_name.size() > 5 && file_name[0] != '.' &&
         file_name.compare(file_name.size() - 5, 5, ".json") == 0;
}

// An entry is a small regular file. Anyone may put something else under an entry's name (a FIFO,
// a link to a device, a huge file): it is opened without waiting and refused unread.
std::optional<std::string> read_entry_text(const fs::path& file) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<uint64_t>(info.st_size) <= kMaxEntryBytes) {
    // Read one byte more than allowed: a file that grew since fstat is refused too.
    std::string buffer(kMaxEntryBytes + 1, '\0');
    size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) text = buffer.substr(0, got);
        break;
      }
      got += static_cast<size_t>(n);
      // Past the limit `text` stays unset, so a file that grew after fstat is refused like an
      // oversized one.
      if (got > kMaxEntryBytes) break;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<Announcement> parse_announcement(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // A missing optional member becomes an empty string; a missing required member, or a member that
  // is not text, refuses the whole entry.
  auto text_member = [&](const char* key, bool required) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end()) return required ? std::nullopt : std::optional<std::string>(std::string());
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto name = text_member("name", true);
  auto url = text_member("url", true);
  auto groups = text_member("groups", false);
  auto pid = json.find("pid");
  // A process id is a positive whole number that fits pid_t; anything else ("pid":1e300, -1,
  // 2^40) is refused rather than converted.
  if (!name || !url || !groups || pid == json.end() || !pid->is_number_integer()) return std::nullopt;
  constexpr auto kMaxPid = std::numeric_limits<pid_t>::max();
  // An unsigned id needs only the upper bound, while a signed one must also be above zero; past
  // this check the value fits int64_t, so the get below cannot overflow.
  if (pid->is_number_unsigned() ? pid->get<uint64_t>() > uint64_t{kMaxPid}
                                : (pid->get<int64_t>() <= 0 || pid->get<int64_t>() > kMaxPid)) {
    return std::nullopt;
  }
  Announcement entry;
  entry.name = std::move(*name);
  entry.url = std::move(*url);
  entry.groups = std::move(*groups);
  entry.pid = static_cast<pid_t>(pid->get<int64_t>());
  if (entry.pid <= 0) return std::nullopt;
  return entry;
}

namespace {

std::optional<Announcement> read_entry(const fs::path& file) {
  auto text = read_entry_text(file);
  if (!text) return std::nullopt;
  return parse_announcement(*text);
}

// Entries of processes that are gone, left behind by a crash.
void remove_dead_entries(const fs::path& dir) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    std::string file_name = item.path().filename().string();
    if (!is_entry_file(file_name)) continue;
    auto entry = read_entry(item.path());
    // Only a parsed entry names a pid to check, so files that cannot be read or parsed are left
    // where they are.
    if (entry && !process_alive(entry->pid)) fs::remove(item.path(), ec);
  }
}

}  // namespace

fs::path rendezvous_dir() {
  std::string dir = env_value("NDI_LOOPBACK_DIR");
  if (!dir.empty()) return dir;
  std::string runtime = env_value("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return fs::path(runtime) / "ndi-loopback";
  return fs::path("/tmp") / ("ndi-loopback-" + std::to_string(::getuid()));
}

std::string host_label() {
  char buf[256] = {};
  std::string host;
  // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even when
  // gethostname truncates it.
  if (::gethostname(buf, sizeof buf - 1) == 0) host = buf;
  // With no full stop, find returns npos and substr keeps the whole name; "studio.local" becomes
  // "studio", then "STUDIO" below.
  host = host.substr(0, host.find('.'));
  for (char& c : host) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return host.empty() ? std::string("LOCALHOST") : host;
}

std::string full_source_name(std::string_view name) {
  return host_label() + " (" + std::string(name) + ")";
}

std::vector<std::string> parse_groups(const char* text) {
  std::vector<std::string> groups;
  std::string all = text ? text : "";
  size_t start = 0;
  // Each piece runs to the next comma or the end: " News, ,Sports" gives {"news", "sports"}, while
  // an empty or all-comma text falls through to {"public"}.
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string group = all.substr(start, end - start);
    size_t first = group.find_first_not_of(" \t");
    size_t last = group.find_last_not_of(" \t");
    group = first == std::string::npos ? std::string() : group.substr(first, last - first + 1);
    for (char& c : group) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!group.empty()) groups.push_back(group);
    start = end + 1;
  }
  if (groups.empty()) groups.push_back("public");
  return groups;
}

bool groups_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const auto& x : a) {
    for (const auto& y : b) {
      if (x == y) return true;
    }
  }
  return false;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks that the process exists; EPERM means it exists under another user, so it
  // still counts as alive.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
#ifdef __linux__
  // A killed child that nobody has reaped yet still answers kill(); it counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // The command name in parentheses may itself hold ')', so the last ')' is used; the state
    // letter sits two characters after it, past one space.
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
  }
#endif
  return true;
}

std::unique_ptr<PublishedEntry> PublishedEntry::publish(const Announcement& entry) {
  fs::path dir = rendezvous_dir();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) return nullptr;
    ::chmod(dir.c_str(), 0700);
  }
  remove_dead_entries(dir);

  // The counter separates entries that one process publishes within the same clock reading; the
  // stem reads "<pid>-<ticks>-<n>".
  static std::atomic<unsigned> counter{0};
  // The clock reading keeps the name unique even when a later process gets the same id.
  std::string stem = std::to_string(entry.pid) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                     std::to_string(counter++);
  fs::path file = dir / (stem + ".json");
  fs::path temp = dir / ("." + stem + ".tmp");
  nlohmann::json json = {
      {"name", entry.name}, {"url", entry.url}, {"groups", entry.groups}, {"pid", entry.pid}};
  {
    // Writing to the hidden temporary and renaming within the same directory means a scanner finds
    // either no file or the whole file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << json.dump();
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return nullptr;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return nullptr;
  }
  return std::unique_ptr<PublishedEntry>(new PublishedEntry(file));
}

PublishedEntry::~PublishedEntry() {
  std::error_code ec;
  fs::remove(file_, ec);
}

std::vector<Announcement> DirectoryScanner::scan() {
  std::vector<Announcement> live;
  std::set<std::string> present;
  std::error_code ec;
  fs::path dir = rendezvous_dir();
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    std::string file_name = item.path().filename().string();
    if (!is_entry_file(file_name)) continue;
    std::string key = item.path().string();
    present.insert(key);
    auto known = known_.find(key);
    // A file not yet seen is read now and its result remembered, a refused one as nullopt, so a
    // bad file is not read again while it stays.
    if (known == known_.end()) known = known_.emplace(key, read_entry(item.path())).first;
    // Liveness, unlike the file, is checked at every scan, so the entry of a dead process drops
    // out even though its file remains.
    if (known->second && process_alive(known->second->pid)) live.push_back(*known->second);
  }
  // Forgetting paths that have gone keeps known_ as large as the directory and makes a new file at
  // a reused path get read afresh.
  for (auto it = known_.begin(); it != known_.end();) {
    it = present.count(it->first) ? std::next(it) : known_.erase(it);
  }
  return live;
}

}  // namespace ndi_loopback
