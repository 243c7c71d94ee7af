// The discovery-server window: its list, probes of servers on 127.0.0.1, and saving into the
// NDI configuration file of a temporary home.
#include "framework/discovery_dialog.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "../ndi/loopback_listener.h"
#include "../ndi/receive_fixture.h"
#include "ndi/ndi_config.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

using ovrex::test::eventually;

class DiscoveryDialogTest : public ndi::test::ReceiveTest {
 protected:
  bool frame(DiscoveryServerDialog& dialog) {
    bool saved = false;
    // The captured value is the result of render(), which is true on the frame that saves.
    gui.frame([&] { saved = dialog.render(gui.shell()); });
    return saved;
  }
  // The file is read back from the same path the dialog saves to, inside the temporary home.
  ndi::NdiConfig stored() { return ndi::NdiConfig::read_from_path(ndi::NdiConfig::config_path()).value(); }
  void write(const ndi::NdiConfig& config) { ASSERT_TRUE(config.save().ok()); }
  ovrex::test::NullGui gui;
};

TEST_F(DiscoveryDialogTest, ARunningScanShowsASpinnerBeforeItsProgressBar) {
  const struct {
    std::uint64_t probed, total;
    std::string text;
  } cases[] = {{127, 254, "50% (127/254)"}, {0, 0, "0% (0/0)"}, {254, 254, "100% (254/254)"}, {1, 254, "0% (1/254)"}};
  for (const auto& c : cases) {
    ndi::ScanProgress p;
    p.probed = c.probed;
    p.total = c.total;
    EXPECT_EQ(scan_progress_text(p), c.text);
  }

  ndi::ScanProgress p;
  p.probed = 127;
  p.total = 254;
  ImVec2 row{}, bar_min{}, bar_max{};
  float row_height = 0;
  gui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("Scan", nullptr, ImGuiWindowFlags_NoTitleBar);
    row = ImGui::GetCursorScreenPos();
    row_height = ImGui::GetFrameHeight();
    scan_progress_row(p);
    bar_min = ImGui::GetItemRectMin();
    bar_max = ImGui::GetItemRectMax();
    ImGui::End();
  });
  // The bar starts at least one row height from the row's left edge, leaving a square for the
  // spinner before it.
  EXPECT_GE(bar_min.x, row.x + row_height) << "the spinner, as wide as the row is high, comes first";
  EXPECT_FLOAT_EQ(bar_min.y, row.y) << "on the same row";
  EXPECT_FLOAT_EQ(bar_max.y - bar_min.y, row_height);
  // The spinner's arc is drawn in the square at the row's start.
  int in_square = 0;
  // Counts vertices of the window's draw list that fall in the spinner's square. More than 20
  // shows an arc was drawn there, not just a point.
  for (const ImDrawVert& v : ImGui::FindWindowByName("Scan")->DrawList->VtxBuffer) {
    if (v.pos.x >= row.x && v.pos.x <= row.x + row_height && v.pos.y >= row.y && v.pos.y <= row.y + row_height) {
      ++in_square;
    }
  }
  EXPECT_GT(in_square, 20);
}

TEST_F(DiscoveryDialogTest, OpensWithTheFileServersAndGroups) {
  ndi::NdiConfig config;
  // Items are trimmed and empty items are skipped, so this list gives two servers.
  config.ndi.networks.discovery = " 10.0.0.1:5959 ,, 10.0.0.2 ";
  config.ndi.groups.recv = "";
  write(config);
  DiscoveryServerDialog dialog;
  // The dialog reads the file when it is constructed, before any frame is drawn.
  ASSERT_EQ(dialog.entries.size(), 2u);
  EXPECT_EQ(dialog.entries[0].address, "10.0.0.1:5959");
  EXPECT_EQ(dialog.entries[1].address, "10.0.0.2");
  EXPECT_TRUE(dialog.enabled);
  EXPECT_EQ(dialog.group_filter, GroupFilter::UserDefined);
  // A closed dialog draws nothing, and render() returns false.
  EXPECT_FALSE(frame(dialog)) << "closed: draws nothing";
}

TEST_F(DiscoveryDialogTest, ProbesServersAndSavesThemOnEnter) {
  auto listener = ovrex::test::LoopbackListener::start("127.0.0.1", 0, ovrex::test::ListenerReply::Send,
                                                       "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(listener);
  ovrex::test::RefusingPort refusing;
  ndi::NdiConfig config;
  config.ndi.groups.recv = "Studio";
  write(config);

  DiscoveryServerDialog dialog;
  dialog.open = true;
  // The file holds no discovery servers, so the dialog opens with the toggle off.
  EXPECT_FALSE(frame(dialog));
  EXPECT_FALSE(dialog.enabled);
  dialog.enabled = true;
  dialog.new_address = listener->address();
  dialog.add_typed_server();
  dialog.new_address = "127.0.0.1:" + std::to_string(refusing.port());
  dialog.add_typed_server();
  dialog.new_address = listener->address();
  dialog.add_typed_server();
  // Adding the listener's address a second time is refused, and the list keeps one copy.
  EXPECT_EQ(dialog.status_message, "Server already in list");
  dialog.new_address = "not an address";
  dialog.add_typed_server();
  // An unparsable address leaves a message, and the list still holds two entries.
  EXPECT_FALSE(dialog.status_message.empty());
  dialog.new_address.clear();
  ASSERT_EQ(dialog.entries.size(), 2u);

  ::testing::internal::CaptureStderr();
  // Frames keep being drawn while waiting, so the dialog can take in each probe's result. Stderr
  // is captured to hide the probes' output.
  EXPECT_TRUE(eventually(
      [&] {
        frame(dialog);
        return dialog.entries[0].status != ndi::ServerContactStatus::Checking &&
               dialog.entries[1].status != ndi::ServerContactStatus::Checking;
      }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dialog.entries[0].status, ndi::ServerContactStatus::Online);
  EXPECT_EQ(dialog.entries[1].status, ndi::ServerContactStatus::Offline);

  gui.key(Key::Enter);
  // Enter saves only because the server field is empty; the line before this one cleared it.
  EXPECT_TRUE(frame(dialog)) << "Enter with an empty server field saves";
  EXPECT_FALSE(dialog.open);
  EXPECT_EQ(dialog.status_message, "☑ Configuration saved. Refreshing sources...");
  const ndi::NdiConfig saved = stored();
  // Servers are saved in list order, joined by commas without spaces.
  EXPECT_EQ(saved.ndi.networks.discovery, listener->address() + ",127.0.0.1:" + std::to_string(refusing.port()));
  EXPECT_EQ(saved.ndi.groups.recv, "Studio") << "the group filter kept its value";
  // A saving frame returns true once; the next frame, with the dialog closed, returns false.
  EXPECT_FALSE(frame(dialog)) << "true only once";
}

TEST_F(DiscoveryDialogTest, SaveRefusesAnEmptyListAndOffClearsTheServers) {
  ndi::NdiConfig config;
  config.ndi.networks.ips = "10.0.0.9";
  config.ndi.groups.recv = "Public";
  write(config);
  DiscoveryServerDialog dialog;
  EXPECT_TRUE(dialog.enabled);
  EXPECT_TRUE(dialog.entries.empty());
  EXPECT_EQ(dialog.group_filter, GroupFilter::Public);
  // An enabled toggle with an empty list is refused, and the file keeps its old ips.
  EXPECT_FALSE(dialog.save_and_apply());
  EXPECT_EQ(dialog.status_message, "✗ Add at least one discovery server or disable the toggle");
  EXPECT_EQ(stored().ndi.networks.ips, "10.0.0.9") << "nothing written";

  dialog.enabled = false;
  EXPECT_TRUE(dialog.save_and_apply());
  // Saving with the toggle off removes both the ips and the discovery keys, while the group filter
  // stays.
  EXPECT_FALSE(stored().ndi.networks.ips);
  EXPECT_FALSE(stored().ndi.networks.discovery);
  EXPECT_EQ(stored().ndi.groups.recv, "Public");
}

TEST_F(DiscoveryDialogTest, BlankCustomGroupsSaveNoFilter) {
  DiscoveryServerDialog dialog;
  dialog.enabled = true;
  dialog.entries.push_back({"127.0.0.1:5959", {}});
  dialog.group_filter = GroupFilter::UserDefined;
  dialog.custom_groups = "   ";
  EXPECT_TRUE(dialog.save_and_apply());
  // Custom groups of only spaces save no filter; the next case shows that other text is trimmed.
  EXPECT_FALSE(stored().ndi.groups.recv);
  dialog.custom_groups = " Production,Studio-A ";
  EXPECT_TRUE(dialog.save_and_apply());
  EXPECT_EQ(stored().ndi.groups.recv, "Production,Studio-A");
}

TEST_F(DiscoveryDialogTest, ArrowKeysCycleTheGroupFilterAndEscapeCloses) {
  DiscoveryServerDialog dialog;
  dialog.open = true;
  frame(dialog);
  // Each ArrowDown moves to the next filter, Public, then UserDefined, then back round to All.
  for (GroupFilter want : {GroupFilter::Public, GroupFilter::UserDefined, GroupFilter::All}) {
    gui.key(Key::ArrowDown);
    frame(dialog);
    EXPECT_EQ(dialog.group_filter, want);
  }
  gui.key(Key::Escape);
  frame(dialog);
  EXPECT_FALSE(dialog.open);
  // Escape closes the dialog and also clears initialized.
  EXPECT_FALSE(dialog.initialized);
}

}  // namespace
}  // namespace ovrex::framework
