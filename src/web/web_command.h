#pragma once
// One API request turned into a command for the main loop, its reply, and the two channels
// between the HTTP thread and the main loop: the command queue (HTTP thread -> main loop,
// unbounded, first in first out) and one reply channel per command (main loop -> HTTP thread).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/channel.h"
#include "ndi/media_engine.h"

namespace ovrex::web {

struct WebResponse {
  std::uint16_t status = 200;
  std::string body;  // compact JSON; empty for the OPTIONS reply
  bool operator==(const WebResponse&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Reply channel: answered at most once.

// The main loop's end sends at most one reply; the waiting end takes it before its deadline
// (recv_until), or learns that the sender was dropped without replying.
using ReplySender = ChannelSender<WebResponse>;
using ReplyReceiver = ChannelReceiver<WebResponse>;
inline std::pair<ReplySender, ReplyReceiver> make_reply_channel() { return make_channel<WebResponse>(1); }

// ---------------------------------------------------------------------------------------------
// Commands: one struct per variant with its arguments.

struct WebExternalAudioSource {
  std::string device_name;
  std::uint64_t channel_offset = 0;
  std::uint64_t channel_count = 0;
  std::uint32_t delay_ms = 0;
  bool operator==(const WebExternalAudioSource&) const = default;
};

struct WebLaunchpadAudioRequest {
  std::string name;
  bool embedded = false;
  std::optional<WebExternalAudioSource> external;
  bool dock_meter_strip = false;
  bool operator==(const WebLaunchpadAudioRequest&) const = default;
};

namespace cmd {
struct Status {};
struct Snapshot {};
struct Sources {};
struct Viewers {};
struct Launchpads {};
struct SetLayout { std::string name; };
struct AssignViewer { std::uint64_t index = 0; std::string source; };
struct SetViewerBandwidth { std::uint64_t index = 0; std::optional<ndi::NdiBandwidth> bandwidth; };
struct ClearViewer { std::uint64_t index = 0; };
struct ActivateLaunchpad { std::string name; };
struct RenameLaunchpad { std::string old_name; std::string new_name; };
struct SetLaunchpadNdi { std::string name; bool enabled = false; };
struct SetLaunchpadDecklink { std::string name; bool enabled = false; };
struct SetLaunchpadEnabled { std::string name; bool enabled = false; };
struct SetLaunchpadAudio { WebLaunchpadAudioRequest request; };
struct InputDevices {};
// `caption`: none removes the source's caption.
struct SetViewerCaption { std::uint64_t index = 0; std::optional<std::string> caption; };
struct ProjectViewer { std::uint64_t index = 0; };
struct ClearProjection {};
struct Layouts {};
struct CustomLayouts {};
struct CreateCustomLayout { std::string body; };
struct UpdateCustomLayout { std::string name; std::string body; };
struct DeleteCustomLayout { std::string name; };
struct RenameCustomLayout { std::string body; };
struct Output {};
struct SetOutput { bool enabled = false; };
struct Shutdown {};
// `viewer`: none when the body has no "viewer" that is a non-negative integer.
struct Ptz { std::optional<std::uint64_t> viewer; std::string body; };
struct Router {};
struct AddRouterOutput { std::string name; };
struct RemoveRouterOutput { std::uint64_t index = 0; };
struct RenameRouterOutput { std::uint64_t index = 0; std::string name; };
struct SetRoute { std::uint64_t index = 0; std::string source; };
struct ClearRoute { std::uint64_t index = 0; };
struct SetAudioOutput { std::uint64_t viewer = 0; };
struct ClearAudioOutput {};
struct SetStereoPairs { std::uint64_t index = 0; std::array<bool, 8> pairs{}; };
struct Discovery {};
struct SetDiscovery { std::string body; };
struct Preferences {};
struct SetPreferences { std::string body; };
struct IsoStart { std::uint64_t viewer = 0; std::string output_dir; std::string show_id; };
struct IsoStop { std::uint64_t viewer = 0; };
struct IsoStatus {};
}  // namespace cmd

using WebCommandArgs = std::variant<
    cmd::Status, cmd::Snapshot, cmd::Sources, cmd::Viewers, cmd::Launchpads, cmd::SetLayout,
    cmd::AssignViewer, cmd::SetViewerBandwidth, cmd::ClearViewer, cmd::ActivateLaunchpad,
    cmd::RenameLaunchpad, cmd::SetLaunchpadNdi, cmd::SetLaunchpadDecklink, cmd::SetLaunchpadEnabled,
    cmd::SetLaunchpadAudio, cmd::InputDevices, cmd::SetViewerCaption, cmd::ProjectViewer,
    cmd::ClearProjection, cmd::Layouts, cmd::CustomLayouts, cmd::CreateCustomLayout,
    cmd::UpdateCustomLayout, cmd::DeleteCustomLayout, cmd::RenameCustomLayout, cmd::Output,
    cmd::SetOutput, cmd::Shutdown, cmd::Ptz, cmd::Router, cmd::AddRouterOutput,
    cmd::RemoveRouterOutput, cmd::RenameRouterOutput, cmd::SetRoute, cmd::ClearRoute,
    cmd::SetAudioOutput, cmd::ClearAudioOutput, cmd::SetStereoPairs, cmd::Discovery,
    cmd::SetDiscovery, cmd::Preferences, cmd::SetPreferences, cmd::IsoStart, cmd::IsoStop,
    cmd::IsoStatus>;

// The variant's name as the API's vocabulary spells it ("AssignViewer").
std::string_view command_name(const WebCommandArgs& args);

struct WebCommand {
  WebCommandArgs args;
  ReplySender reply;
};

// ---------------------------------------------------------------------------------------------
// Command queue: one sender (the HTTP thread), one receiver (the main loop).

// Commands from the HTTP side to the main loop, in arrival order and without a bound (the
// server's connection limits bound them). Dropping the receiving end discards the queued
// commands with their reply senders; later sends fail.
using CommandSender = ChannelSender<WebCommand>;
using CommandReceiver = ChannelReceiver<WebCommand>;
inline std::pair<CommandSender, CommandReceiver> make_command_queue() { return make_channel<WebCommand>(); }

}  // namespace ovrex::web
