// The NDI program output seen from another process: a sender named "Program" in this process,
// received by the test source program's receive mode.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "output/ndi_sender.h"
#include "output/uyvy_convert.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::output {
namespace {

using namespace std::chrono_literals;

TEST(NdiProgramOutput, AnotherProcessReceivesTheProgramAsFullHdUyvyWithTheConvertedBytes) {
  test::TempDir tmp;
  const auto rendezvous = tmp / "rendezvous";
  ::setenv("NDI_LOOPBACK_DIR", rendezvous.c_str(), 1);

  // A canvas with gradients in every channel, so that every byte of the conversion is seen.
  const std::size_t w = 1920, h = 1080;
  std::vector<std::uint16_t> canvas(4 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint16_t* px = &canvas[4 * (y * w + x)];
      px[0] = static_cast<std::uint16_t>((x * 1023) / (w - 1));
      px[1] = static_cast<std::uint16_t>((y * 1023) / (h - 1));
      px[2] = static_cast<std::uint16_t>(((x + y) * 37) % 1024);
      px[3] = 1023;
    }
  }
  std::vector<std::uint8_t> expected(2 * w * h);
  rgba16_to_uyvy_scalar(canvas.data(), expected.data(), w, h);

  NdiSender sender(MediaOutputSettings{"Program", 30});
  ASSERT_TRUE(sender.start().ok());

  const auto raw = tmp / "program.uyvy";
  test::ProcessOptions options;
  options.args = {"--receive", "Program", "--frames", "1", "--raw", raw.string(), "--timeout", test::hang_timeout_ms()};
  options.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous.string()}});
  test::ChildProcess receiver(NDI_TEST_SOURCE_EXE, options);

  // The output thread's part: a picture every 20 ms until the receiver has one.
  std::atomic<bool> done{false};
  std::thread output([&] {
    while (!done) {
      sender.send_video(OutputVideoFrame{canvas, w, h, 4 * w, 0});
      std::this_thread::sleep_for(20ms);
    }
  });
  const test::ProcessResult result = receiver.wait(test::kProcessTimeout);
  done = true;
  output.join();

  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("1920x1080 UYVY ", 0), 0u) << result.out;
  std::ifstream file(raw, std::ios::binary);
  const std::vector<std::uint8_t> received{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace ovrex::output
