/*
 * Scratch directories that remove themselves, plus small file helpers for tests.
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
  // mkdtemp replaces the XXXXXX in place with a unique suffix and makes the directory.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // Binary mode writes the bytes unchanged; an existing file is cut down to them.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // "a\nb" gives {a, b}, "a\n\n" gives {a, empty}, and an empty text gives no lines.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // A failed stat gives 0; a regular file with mode 0100644 gives 0644.
  return st.st_mode & 07777;
}

}  // namespace ovrex::test
