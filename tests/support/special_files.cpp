/*
 * Creates and checks the four kinds of SpecialFile, so a test can put one where a regular file is
 * expected and later confirm that the program left it as it was.
 */
#include "support/special_files.h"

#include <sys/stat.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace ovrex::test {

std::vector<SpecialFile> all_special_files() {
  return {SpecialFile::Fifo, SpecialFile::Folder, SpecialFile::DevZeroLink, SpecialFile::Oversized};
}

std::string special_file_name(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo: return "a FIFO";
    case SpecialFile::Folder: return "a folder";
    case SpecialFile::DevZeroLink: return "a link to /dev/zero";
    case SpecialFile::Oversized: return "an oversized file";
  }
  // Reached only for a value outside the four named cases.
  return "?";
}

void make_special_file(const std::filesystem::path& path, SpecialFile kind, std::size_t cap) {
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case SpecialFile::Fifo:
      // The FIFO is readable and writable by the owner only. A failure throws instead of leaving
      // the path absent.
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
      return;
    case SpecialFile::Folder:
      std::filesystem::create_directory(path);
      return;
    case SpecialFile::DevZeroLink:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case SpecialFile::Oversized:
      // Example: cap 1024 writes 1025 bytes of 'x', one past the cap.
      write_text(path, std::string(cap + 1, 'x'));
      return;
  }
}

bool special_file_intact(const std::filesystem::path& path, SpecialFile kind, std::size_t cap) {
  // Errors go into ec: a missing path gives a not-found status, so each check returns false
  // instead of throwing.
  std::error_code ec;
  switch (kind) {
    // symlink_status does not follow links, so a link left in place of the FIFO or folder counts
    // as changed.
    case SpecialFile::Fifo: return std::filesystem::is_fifo(std::filesystem::symlink_status(path, ec));
    case SpecialFile::Folder: return std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
    case SpecialFile::DevZeroLink:
      return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) &&
             std::filesystem::read_symlink(path, ec) == "/dev/zero";
    case SpecialFile::Oversized:
      return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) &&
             std::filesystem::file_size(path, ec) == cap + 1;
  }
  return false;
}

}  // namespace ovrex::test
