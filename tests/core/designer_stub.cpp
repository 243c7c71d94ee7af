// Appends its first argument to the file named by DESIGNER_STUB_LOG, then waits to be killed.
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("DESIGNER_STUB_LOG")) {
    std::ofstream(log, std::ios::app) << (argc > 1 ? argv[1] : "") << "\n";
  }
  if (std::getenv("DESIGNER_STUB_EXIT")) return 0;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
