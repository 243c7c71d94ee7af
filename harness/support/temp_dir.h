#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& file, std::string_view text);
std::string read_text(const std::filesystem::path& file);
// The lines of `text` without their newlines; a last line without a newline counts too.
std::vector<std::string> split_lines(const std::string& text);
// Permission bits (the low 12 bits of st_mode).
unsigned file_mode(const std::filesystem::path& path);

}  // namespace ovrex::test
