// Discovery through a rendezvous directory: every published source (sender or routing source)
// has one small JSON file there, {"name", "url", "groups", "pid"}, and finders list the directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ndi_loopback {

// NDI_LOOPBACK_DIR when set and not empty, else $XDG_RUNTIME_DIR/ndi-loopback, else
// /tmp/ndi-loopback-<uid>. Read anew at every call.
std::filesystem::path rendezvous_dir();

// The machine's host name up to its first full stop, in capitals ("LOCALHOST" when unknown).
std::string host_label();

// "HOST (name)".
std::string full_source_name(std::string_view name);

// Group names from a comma-separated text: trimmed, lower-cased, empty ones dropped;
// {"public"} when none is left.
std::vector<std::string> parse_groups(const char* text);
bool groups_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b);

// True while the process exists and is not a zombie.
bool process_alive(pid_t pid);

struct Announcement {
  std::string name;    // full NDI name
  std::string url;     // "127.0.0.1:port"
  std::string groups;  // comma-separated, as given
  pid_t pid = 0;
};

// Reads an entry's text: an object with text members "name" and "url", an optional text member
// "groups" and a positive whole number "pid" that fits pid_t. nullopt for anything else.
std::optional<Announcement> parse_announcement(std::string_view text);

// One source's file in the directory, removed when this object goes.
class PublishedEntry {
 public:
  // Creates the directory (0700) when needed, tidies away entries of dead processes and writes
  // the file atomically. nullptr when the directory or the file cannot be written.
  static std::unique_ptr<PublishedEntry> publish(const Announcement& entry);
  ~PublishedEntry();
  PublishedEntry(const PublishedEntry&) = delete;
  PublishedEntry& operator=(const PublishedEntry&) = delete;

 private:
  explicit PublishedEntry(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

// Lists the live announcements of the directory. Files are read once and remembered by name
// (an entry's file never changes after it appears). Used by one thread at a time.
class DirectoryScanner {
 public:
  std::vector<Announcement> scan();

 private:
  std::map<std::string, std::optional<Announcement>> known_;  // file path -> parsed entry
};

}  // namespace ndi_loopback
