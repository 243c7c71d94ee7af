/*
 * Gives each TempDir a unique directory that is removed recursively on destruction, plus
 * whole-file text helpers for tests.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ovrex::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ovrex-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a mutable string and is stored
  // only after the call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  // Truncates any existing contents. Binary mode writes the bytes unchanged.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  // Returns 0 when stat fails, for example on a missing file.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace ovrex::test
