#pragma once
// A scripted host for tests: environment variables, account record and executable path.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/host.h"

namespace ovrex::test {

struct FakeHost {
  std::map<std::string, std::string> env;
  std::optional<std::string> account_home;
  std::optional<std::string> account_shell;
  std::optional<std::filesystem::path> executable;

  HostSeams seams() const;

  // A private profile for the whole program below `root`: home root/home (created), NDI
  // configuration folder root/ndi, a login shell that prints nothing, and the executable at
  // root/app/quarn-ovrex.
  static FakeHost program_profile(const std::filesystem::path& root);
};

}  // namespace ovrex::test
