#pragma once
// The processes the window starts besides the layout designer (the diagnostic viewer): started
// with the standard streams inherited, never stopped by the window, and reaped without waiting
// once per frame so that none lingers as a zombie.
//
// Threading: main thread only.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace ovrex::window {

class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  // Children still running stay running; they are not waited for.
  ~ChildReaper() = default;

  // Starts `program` with `args` (without the program itself); its process id.
  Result<pid_t> start(const std::filesystem::path& program, const std::vector<std::string>& args);
  // Takes over a child started elsewhere.
  void adopt(pid_t pid) { children_.push_back(pid); }
  // Collects every child that has ended, without waiting; a failing query forgets the child.
  void reap();
  std::size_t running() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace ovrex::window
