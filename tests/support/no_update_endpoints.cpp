// Linked into every test program: the program starts with an empty update endpoint list (unless
// its environment already names one), so an update manager that a test builds in this process
// never contacts the product's update service. Children get the same through the process runner.
#include <cstdlib>

namespace {

[[maybe_unused]] const int kNoUpdateEndpoints = ::setenv("OVREX_UPDATE_ENDPOINTS", "", 0);

}  // namespace
