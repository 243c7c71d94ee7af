/*
 * Holds the About request in a process-wide atomic flag: about_action raises it from any thread,
 * and host_step takes it back each frame to open the page.
 */
#include "framework/about_menu.h"

#include <atomic>

namespace ovrex::framework::about_menu {
namespace {
std::atomic<bool> g_about_requested{false};
std::atomic<bool> g_installed{false};
}  // namespace

void about_action() { g_about_requested.store(true, std::memory_order_seq_cst); }

bool installed() { return g_installed.load(); }

void host_step(bool& about_open) {
  if (g_about_requested.exchange(false, std::memory_order_seq_cst)) about_open = true;
}

}  // namespace ovrex::framework::about_menu
