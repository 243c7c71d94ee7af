#pragma once
// Import of the user's login-shell environment into the process.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrex::shell_env {

using EnvEntry = std::pair<std::string, std::string>;

// Splits the output of `env -0` into (name, value) pairs, in output order. Empty pieces, pieces
// without "=", pieces with an empty name and pieces whose name or value is not UTF-8 are skipped;
// the value is everything after the first "=" (it may be empty and may hold further "=").
std::vector<EnvEntry> parse_env_block(std::string_view output);

// Runs `shell -lc "env -0"` with empty standard input, standard error discarded, and returns its
// standard output; nullopt when it cannot be started or does not exit normally with status 0.
std::optional<std::string> run_login_shell(const std::filesystem::path& shell);

// The shell used for the import: the account's login shell, else /bin/sh.
std::filesystem::path login_shell();

// Sets every variable the login shell exports, replacing existing values; a later entry for
// the same name wins. Never fails: when the shell cannot be run nothing changes.
void load_login_env();

}  // namespace ovrex::shell_env
