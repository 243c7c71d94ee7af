// The DeckLink stand-in driver: devices from the environment, their modes, failures and waits.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "decklink_driver.h"
#include "decklink_standin_control.h"

namespace {

namespace dl = decklink_driver;
namespace standin = decklink_standin::test;
using namespace std::chrono_literals;

class Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("OVREX_DECKLINK_DEVICES");
    standin::reset();
  }
  void TearDown() override {
    EXPECT_EQ(standin::live_objects(), 0);
    ::unsetenv("OVREX_DECKLINK_DEVICES");
    standin::reset();
  }
  // The overwrite flag 1 replaces any earlier value, so a test can redeclare the devices partway
  // through, as RecordsLastWhileTheVariableKeepsItsValue does.
  static void devices(const char* value) { ::setenv("OVREX_DECKLINK_DEVICES", value, 1); }

  // Every device as (name or "-", mode count).
  static std::vector<std::pair<std::string, int>> listing() {
    std::vector<std::pair<std::string, int>> out;
    // A null iterator means the variable is unset and there is no driver, which listing reports as
    // an empty list.
    dl::Iterator* it = CreateDeckLinkIteratorInstance();
    if (!it) return out;
    dl::Device* device = nullptr;
    while (it->Next(&device) == dl::kOk) {
      dl::DriverString* name = nullptr;
      std::string text = "-";
      if (device->GetDisplayName(&name) == dl::kOk && name) {
        // The buffer is the string's maximum UTF-8 size plus one for the terminator.
        // string_to_utf8 returns false when the text does not fit, as
        // ModesCarrySizeRateCodeAndName shows with 5 bytes.
        std::vector<char> buf(dl::string_max_utf8_bytes(name) + 1);
        EXPECT_TRUE(dl::string_to_utf8(name, buf.data(), buf.size()));
        text = buf.data();
        dl::release_string(name);
      }
      void* out_ptr = nullptr;
      // The count stays -1 when the device refuses the output interface, as device C with
      // fail=output does.
      int modes = -1;
      if (device->QueryInterface(dl::kIidOutput, &out_ptr) == dl::kOk) {
        auto* output = static_cast<dl::Output*>(out_ptr);
        dl::DisplayModeIterator* mi = nullptr;
        output->GetDisplayModeIterator(&mi);
        dl::DisplayMode* mode = nullptr;
        // The count becomes 0 only once an output exists, so an output with no modes reads 0, not
        // -1.
        modes = 0;
        while (mi->Next(&mode) == dl::kOk) {
          ++modes;
          mode->Release();
        }
        mi->Release();
        output->Release();
      }
      out.emplace_back(text, modes);
      device->Release();
    }
    it->Release();
    return out;
  }
};

// With the variable unset, the factory returns null. With it set but empty, there is an iterator
// with nothing to list.
TEST_F(Standin, WithoutTheVariableThereIsNoDriverAndAnEmptyValueHasNoDevices) {
  EXPECT_EQ(CreateDeckLinkIteratorInstance(), nullptr);
  devices("");
  dl::Iterator* it = CreateDeckLinkIteratorInstance();
  ASSERT_NE(it, nullptr);
  // The non-null preset proves that Next writes nullptr when it returns kFalse, rather than
  // leaving the out parameter as it was.
  dl::Device* device = reinterpret_cast<dl::Device*>(1);
  EXPECT_EQ(it->Next(&device), dl::kFalse);
  EXPECT_EQ(device, nullptr);
  it->Release();
}

TEST_F(Standin, DevicesAreDeclaredWithNamesAndModeLists) {
  // Entries are split at ';' and spaces around them are allowed. An empty name= and a missing name
  // both list as "-". The sd, hd and uhd lists give 5, 21 and 30 modes. In
  // "1080p25+bogus+640x360@30/1" the unknown item is skipped, leaving 2. fail=output makes
  // QueryInterface fail, so C keeps -1.
  devices("name=Studio A,modes=sd; name=,modes=hd ;modes=uhd;name=B,modes=1080p25+bogus+640x360@30/1;name=C,fail=output");
  EXPECT_EQ(listing(), (std::vector<std::pair<std::string, int>>{
                           {"Studio A", 5}, {"-", 21}, {"-", 30}, {"B", 2}, {"C", -1}}));
}

TEST_F(Standin, ModesCarrySizeRateCodeAndName) {
  devices("name=A,modes=1080p29.97+640x360@30/1");
  dl::Iterator* it = CreateDeckLinkIteratorInstance();
  dl::Device* device = nullptr;
  ASSERT_EQ(it->Next(&device), dl::kOk);
  void* p = nullptr;
  ASSERT_EQ(device->QueryInterface(dl::kIidOutput, &p), dl::kOk);
  auto* output = static_cast<dl::Output*>(p);
  dl::DisplayModeIterator* mi = nullptr;
  ASSERT_EQ(output->GetDisplayModeIterator(&mi), dl::kOk);
  dl::DisplayMode* mode = nullptr;
  ASSERT_EQ(mi->Next(&mode), dl::kOk);
  // The rate is a duration/scale pair: 1001/30000 seconds per frame, which is 29.97 frames per
  // second.
  std::int64_t duration = 0, scale = 0;
  mode->GetFrameRate(&duration, &scale);
  EXPECT_EQ(mode->GetWidth(), 1920);
  EXPECT_EQ(mode->GetHeight(), 1080);
  EXPECT_EQ(scale, 30000);
  EXPECT_EQ(duration, 1001);
  EXPECT_EQ(mode->GetDisplayMode(), dl::fourcc('H', 'p', '2', '9'));
  dl::DriverString* name = nullptr;
  ASSERT_EQ(mode->GetName(&name), dl::kOk);
  char text[32];
  ASSERT_TRUE(dl::string_to_utf8(name, text, sizeof text));
  EXPECT_STREQ(text, "1080p29.97");
  // Five bytes cannot hold the ten characters of "1080p29.97" plus the terminator, so the
  // conversion reports failure.
  EXPECT_FALSE(dl::string_to_utf8(name, text, 5));  // does not fit
  dl::release_string(name);
  mode->Release();
  ASSERT_EQ(mi->Next(&mode), dl::kOk);
  EXPECT_EQ(mode->GetName(&name), dl::kOk);
  // GetName succeeds but leaves the name null, so callers must check for null before converting,
  // as listing does.
  EXPECT_EQ(name, nullptr);  // a custom mode has no name
  mode->Release();
  EXPECT_EQ(mi->Next(&mode), dl::kFalse);
  mi->Release();
  output->Release();
  device->Release();
  it->Release();
}

TEST_F(Standin, ABlockedCallWaitsItsSetTimeAndAHeldOneUntilReleased) {
  // block=start:60 makes each Start call, reached through EnableVideoOutput, wait 60 ms before it
  // returns.
  devices("name=A,block=start:60");
  dl::Iterator* it = CreateDeckLinkIteratorInstance();
  dl::Device* device = nullptr;
  it->Next(&device);
  void* p = nullptr;
  device->QueryInterface(dl::kIidOutput, &p);
  auto* output = static_cast<dl::Output*>(p);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(output->EnableVideoOutput(dl::fourcc('H', 'p', '2', '5'), 0), dl::kOk);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 60ms);

  // Hold makes the next Start call wait until release. The call runs on a thread so the test can
  // watch it wait.
  standin::hold(standin::Call::Start);
  std::thread caller([&] { output->EnableVideoOutput(dl::fourcc('H', 'p', '3', '0'), 0); });
  while (standin::waiting(standin::Call::Start) == 0) std::this_thread::yield();
  // While the second call is held, record 0 still shows the first call's mode, so the record
  // changes only once the call is let through.
  EXPECT_EQ(standin::record(0).video_mode, dl::fourcc('H', 'p', '2', '5'));
  standin::release(standin::Call::Start);
  caller.join();
  EXPECT_EQ(standin::record(0).video_mode, dl::fourcc('H', 'p', '3', '0'));
  // Both Start calls are counted, while Open is counted once for this device across the two
  // starts.
  EXPECT_EQ(standin::calls(standin::Call::Start), 2u);
  EXPECT_EQ(standin::calls(standin::Call::Open), 1u);
  output->Release();
  device->Release();
  it->Release();
}

// Device records survive a new iterator while the variable keeps its value. A new value resets
// them to their defaults.
TEST_F(Standin, RecordsLastWhileTheVariableKeepsItsValue) {
  devices("name=A");
  dl::Iterator* it = CreateDeckLinkIteratorInstance();
  dl::Device* device = nullptr;
  it->Next(&device);
  void* p = nullptr;
  device->QueryInterface(dl::kIidConfiguration, &p);
  auto* config = static_cast<dl::Configuration*>(p);
  // SetInt on the configuration interface is what fills the record's link_value.
  EXPECT_EQ(config->SetInt(dl::kConfigSdiOutputLinkConfiguration, dl::kLinkConfigurationQuadLink), dl::kOk);
  config->Release();
  device->Release();
  it->Release();
  EXPECT_EQ(standin::record(0).link_value, dl::kLinkConfigurationQuadLink);
  // A new iterator with the same variable value keeps record 0 as it was.
  CreateDeckLinkIteratorInstance()->Release();
  EXPECT_EQ(standin::record(0).link_value, dl::kLinkConfigurationQuadLink);
  devices("name=A;name=B");
  CreateDeckLinkIteratorInstance()->Release();
  // The new value declares only two devices, so record 0 is back at its default single link and
  // record 2 does not exist.
  EXPECT_EQ(standin::record(0).link_value, dl::kLinkConfigurationSingleLink);
  EXPECT_FALSE(standin::record(2).exists);
}

}  // namespace
