#include "common/thread.h"

#include <pthread.h>

namespace ovrex {

void set_current_thread_name(std::string_view name) {
  // The kernel takes at most 15 bytes plus the terminating zero.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace ovrex
