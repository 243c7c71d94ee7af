#pragma once
// The one way start-up stops on a fatal error: message on standard error (and on the terminal
// when standard error goes to the log file), exit status 101.

#include <string_view>
#include <utility>

#include "common/result.h"

namespace ovrex {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal_exit(std::string_view message);

// The value of a read the program cannot go on without; stops the program with its message
// otherwise.
template <class T>
T value_or_exit(Result<T> result) {
  if (!result) fatal_exit(result.error());
  return std::move(result).value();
}

}  // namespace ovrex
