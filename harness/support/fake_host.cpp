/*
 * Turns a FakeHost's recorded values into HostSeams callbacks and builds a ready-made profile
 * under a given root. Each callback captures its own copy of its value, so the seams keep giving
 * the same answers even if the FakeHost is later changed or destroyed.
 */
#include "support/fake_host.h"

namespace ovrex::test {

HostSeams FakeHost::seams() const {
  HostSeams s;
  auto env_copy = env;
  s.env_var = [env_copy](std::string_view name) -> std::optional<std::string> {
    auto it = env_copy.find(std::string(name));
    // A name missing from the map reads as an unset variable.
    if (it == env_copy.end()) return std::nullopt;
    return it->second;
  };
  auto home = account_home;
  s.account_home = [home] { return home; };
  auto shell = account_shell;
  s.account_shell = [shell] { return shell; };
  auto exe = executable;
  s.executable_path = [exe] { return exe; };
  return s;
}

FakeHost FakeHost::program_profile(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "home");
  FakeHost fake;
  fake.env["HOME"] = (root / "home").string();
  fake.env["NDI_CONFIG_DIR"] = (root / "ndi").string();
  fake.account_shell = "/bin/false";  // the login-shell import finds nothing
  fake.executable = root / "app/quarn-ovrex";
  return fake;
}

}  // namespace ovrex::test
