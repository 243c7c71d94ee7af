#pragma once
// The one way start-up stops on a fatal error: message on standard error, exit status 101.

#include <string_view>

namespace ovrex {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace ovrex
