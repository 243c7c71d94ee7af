#pragma once
// The program's version, as the command line and the web API report it.

namespace ovrex {

inline constexpr const char* kProgramVersion = "1.0.88";

}  // namespace ovrex
