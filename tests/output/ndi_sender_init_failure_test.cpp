// The NDI runtime failing to start: its own program, since the start is made once per process.

#include <gtest/gtest.h>

#include <vector>

#include "ndi_test_control.h"
#include "output/ndi_sender.h"

namespace ovrex::output {
namespace {

namespace tc = ndi_loopback::test;

TEST(NdiSenderInitFailure, StartReportsItEveryTimeAndSendsDropTheirData) {
  tc::reset();
  tc::set_initialize_fails(true);
  NdiSender sender(MediaOutputSettings{"Program", 30});
  for (int attempt = 0; attempt < 2; ++attempt) {
    Status status = sender.start();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Failed to initialize NDI");
  }
  const std::vector<std::uint16_t> picture(16, 0);
  sender.send_video(OutputVideoFrame{picture, 2, 2, 8, 0});
  EXPECT_FALSE(sender.started);
  EXPECT_TRUE(sender.sent_buffer.empty());
  tc::set_initialize_fails(false);
  EXPECT_EQ(sender.start().error(), "Failed to initialize NDI");  // the outcome lasts
  EXPECT_EQ(tc::call_count(tc::Call::SendCreate), 0u);
}

}  // namespace
}  // namespace ovrex::output
