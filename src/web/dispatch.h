#pragma once
// The HTTP thread's gate into the application: matches an API request's method and path,
// reads and checks its body, and either answers at once (400, 404, 405, the empty OPTIONS
// reply) or queues a command and waits a bounded time for the main loop's reply.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/input.h"
#include "common/result.h"
#include "web/http_server.h"
#include "web/web_command.h"

namespace ovrex::web {

struct DispatchOptions {
  std::chrono::milliseconds reply_wait{2000};
  // The audio input devices (the launchpad audio route); empty means the system's list.
  std::function<std::vector<audio::InputDeviceInfo>()> list_input_devices;
};

// Reads the request body once, when a route asks for it.
using BodySource = std::function<BodyRead()>;

// `path` is the request-target up to its first "?". Runs on the HTTP thread only.
WebResponse dispatch(std::string_view method, std::string_view path, const BodySource& body,
                     CommandSender& sender, const DispatchOptions& options);

// A queued command's reply still to come.
struct PendingReply {
  ReplyReceiver receiver;
  std::chrono::steady_clock::time_point deadline;
  // The reply; 503 "App shutting down" when the command was dropped without one (the queue went
  // with a stop: it will never run); 504 "Timeout" when none came by the deadline (the command
  // may still run later).
  WebResponse wait();
};

// `dispatch` without the wait: the immediate answer, or the reply of the command it queued,
// for another thread to wait for. The HTTP thread thus goes on to the next request while the
// main loop runs the command; the commands still reach the queue in the order of the requests.
std::variant<WebResponse, PendingReply> dispatch_without_waiting(std::string_view method, std::string_view path,
                                                                 const BodySource& body, CommandSender& sender,
                                                                 const DispatchOptions& options);

// A command handler's error reply: {"error":"<message>","ok":false}.
WebResponse err_json(std::uint16_t status, std::string_view message);

// The 400 reply (err_json) for a name that may not be stored, "<what> contains null byte" or
// "<what> contains a control character" (common/name_rules.h); none for a name that may. Every
// name the API stores passes here before anything is changed.
std::optional<WebResponse> refuse_stored_name(std::string_view name, std::string_view what);

// An index path segment: optional "+", then decimal digits, no overflow of 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view text);

// The layout name of a path below "/api/layouts/designer/" (the text after the prefix, prefix
// repeats removed, percent- and plus-decoded when that gives UTF-8, trimmed).
std::string decode_layout_name(std::string_view after_prefix);

// Reads and checks the launchpad audio route's body; the error is the reply's message.
Result<WebLaunchpadAudioRequest> read_launchpad_audio_request(
    std::string_view body, const std::function<std::vector<audio::InputDeviceInfo>()>& list_input_devices);

// Fixed replies of the dispatcher ("ok" first).
inline constexpr std::string_view kNotFoundBody = R"({"ok":false,"error":"Not found"})";
inline constexpr std::string_view kMethodNotAllowedBody = R"({"ok":false,"error":"Method not allowed"})";
inline constexpr std::string_view kShuttingDownBody = R"({"ok":false,"error":"App shutting down"})";
inline constexpr std::string_view kTimeoutBody = R"({"ok":false,"error":"Timeout"})";

}  // namespace ovrex::web
