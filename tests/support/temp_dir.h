#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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
// Permission bits (the low 12 bits of st_mode).
unsigned file_mode(const std::filesystem::path& path);

}  // namespace ovrex::test
