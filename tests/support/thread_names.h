#pragma once
// The names of this process's threads, as the system shows them (at most 15 bytes each).

#include <string>
#include <vector>

namespace ovrex::test {

std::vector<std::string> thread_names();
// True when a thread of this process has exactly this name.
bool thread_named(const std::string& name);

}  // namespace ovrex::test
