/*
 * Turns an HTTP method, path and body into a command for the main thread, or into an immediate
 * refusal. route tries the fixed paths first, then the viewer, designer and router prefixes, and
 * answers anything left with an empty 200 for OPTIONS or a 404. Every route that reads a body goes
 * through with_body, which reads the text, parses it as JSON, refuses repeated members and then
 * lets a route's lambda build either the command or a refusal. CommandGate sends that command with
 * a fresh reply channel and either waits for the reply until a deadline (dispatch) or hands back
 * the pending reply (dispatch_without_waiting).
 */
#include "web/dispatch.h"

#include <limits>
#include <utility>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/name_rules.h"
#include "common/utf8.h"

namespace ovrex::web {

namespace {

// route strips these prefixes and passes the rest of the path on; decode_layout_name also strips
// kDesignerPrefix again from the rest it is given.
constexpr std::string_view kViewersPrefix = "/api/viewers/";
constexpr std::string_view kDesignerPrefix = "/api/layouts/designer/";
constexpr std::string_view kRouterPrefix = "/api/router/";
constexpr std::string_view kProjectPrefix = "/api/project/";
// Starts the message of every body that is refused as a whole (not JSON of the route's form, or
// with a repeated member).
constexpr std::string_view kInvalidBody = "Invalid request body: ";

// Used for refusals whose text is fixed here; unlike err_json it writes "ok" before "error". The
// message is escaped by append_string, so any text gives a well-formed body.
WebResponse fixed(std::uint16_t status, std::string_view error) {
  std::string body = R"({"ok":false,"error":)";
  json::append_string(body, error);
  body += "}";
  return WebResponse{status, std::move(body)};
}

WebResponse not_found() { return WebResponse{404, std::string(kNotFoundBody)}; }
WebResponse method_not_allowed() { return WebResponse{405, std::string(kMethodNotAllowedBody)}; }
// The body as text: the empty text when it could not be read or is not UTF-8.
std::string body_text(const BodySource& source) {
  // A failed read and text that is not UTF-8 both become the empty text, so a route cannot tell an
  // unreadable body from an empty one.
  BodyRead read = source();
  if (!read.bytes || !is_valid_utf8(*read.bytes)) return std::string();
  return std::move(*read.bytes);
}

// The body parsed as one JSON value; none when it is not JSON.
std::optional<json::Value> parse_body(std::string_view text) {
  Result<json::Value> value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// Gives null when there is no body, the body is not an object or the key is absent; the typed
// readers below build on it, so a body that is not an object reads as every member missing.
const json::Value* member(const std::optional<json::Value>& body, std::string_view key) {
  if (!body || !body->is_object()) return nullptr;
  return body->find(key);
}

std::optional<std::string> string_member(const std::optional<json::Value>& body, std::string_view key) {
  const json::Value* v = member(body, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->text;
}

// Only a JSON boolean counts: 1 or "true" gives none.
std::optional<bool> bool_member(const std::optional<json::Value>& body, std::string_view key) {
  const json::Value* v = member(body, key);
  if (v == nullptr || v->type != json::Value::Type::Boolean) return std::nullopt;
  return v->boolean;
}

// A non-negative integer written without fraction or exponent.
std::optional<std::uint64_t> unsigned_member(const std::optional<json::Value>& body, std::string_view key) {
  // Only NumberKind::Unsigned is taken: {"viewer":2} gives 2, while -1 or a number with a fraction
  // or exponent gives none, as does a string "2".
  const json::Value* v = member(body, key);
  if (v == nullptr || v->type != json::Value::Type::Number ||
      v->number_kind != json::Value::NumberKind::Unsigned) {
    return std::nullopt;
  }
  return v->unsigned_value;
}

// Only A to Z change; every other byte, including those of multibyte UTF-8, is kept, so the
// bandwidth modes compare case-insensitively in ASCII only.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// -1 for any byte that is not a hex digit; decode_layout_name checks both digits for -1 before it
// uses either.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sends the command and waits for its reply, or (deferring) keeps the reply to come.
class CommandGate {
 public:
  // The channel is made at construction and both ends are kept in optionals so that queue can move
  // each out exactly once; one gate carries at most one command.
  CommandGate(CommandSender& sender, std::chrono::milliseconds wait, bool defer)
      : sender_(sender), wait_(wait), defer_(defer) {
    auto [tx, rx] = make_reply_channel();
    reply_tx_.emplace(std::move(tx));
    reply_rx_.emplace(std::move(rx));
  }

  // A failed send means the receiving side is gone and answers 503 at once. Without deferring,
  // this call blocks until the reply or the deadline; when deferring, it keeps the pending reply
  // and returns an empty response that dispatch_without_waiting replaces.
  WebResponse queue(WebCommandArgs args) {
    WebCommand command{std::move(args), std::move(*reply_tx_)};
    // Emptied once moved from, so the gate holds no moved-from sender.
    reply_tx_.reset();
    if (!sender_.send(std::move(command))) return WebResponse{503, std::string(kShuttingDownBody)};
    // The deadline counts from the moment the command was sent, not from when the gate was made.
    PendingReply pending{std::move(*reply_rx_), std::chrono::steady_clock::now() + wait_};
    reply_rx_.reset();
    if (!defer_) return pending.wait();
    pending_.emplace(std::move(pending));
    return WebResponse{};
  }

  // The reply of the command queued while deferring.
  std::optional<PendingReply> take_pending() { return std::exchange(pending_, std::nullopt); }

 private:
  // A reference: the sender must outlive the gate, which lives only for one dispatch call.
  CommandSender& sender_;
  std::chrono::milliseconds wait_;
  bool defer_;
  std::optional<ReplySender> reply_tx_;
  std::optional<ReplyReceiver> reply_rx_;
  std::optional<PendingReply> pending_;
};

// A request body as the routes read it: the text (empty when it could not be read or is not
// UTF-8) and its JSON value, when it is JSON.
struct RequestBody {
  std::string text;
  std::optional<json::Value> json;
};

// Reads the body, then turns it into a command or a refusal. Every route that reads a body reads
// it here: a body in which an object names a member twice is refused before the route looks at
// it, so that no route takes one of the two values and drops the other.
template <class Make>
WebResponse with_body(const BodySource& source, CommandGate& gate, Make make) {
  // A body that parses is checked for repeated members before the route's lambda sees it; a body
  // that does not parse still reaches the lambda with json empty, and each route decides what that
  // means.
  RequestBody body{body_text(source), std::nullopt};
  body.json = parse_body(body.text);
  if (body.json) {
    if (Status unique = json::refuse_repeated_members(*body.json); !unique) {
      return err_json(400, std::string(kInvalidBody) + unique.error());
    }
  }
  // The lambda's choice: a command goes to the gate, a response is returned unsent.
  std::variant<WebCommandArgs, WebResponse> outcome = make(body);
  if (auto* refusal = std::get_if<WebResponse>(&outcome)) return std::move(*refusal);
  return gate.queue(std::move(std::get<WebCommandArgs>(outcome)));
}

using Outcome = std::variant<WebCommandArgs, WebResponse>;

// which picks the command: 0 the NDI switch, 1 the DeckLink switch, any other value the enabled
// switch. Both members are required, and "enabled" must be a JSON boolean.
WebResponse launchpad_switch(const BodySource& body, CommandGate& gate, int which) {
  return with_body(body, gate, [which](const RequestBody& b) -> Outcome {
    auto name = string_member(b.json, "name");
    auto enabled = bool_member(b.json, "enabled");
    if (!name || !enabled) return fixed(400, "Missing 'name' or 'enabled'");
    if (which == 0) return WebCommandArgs(cmd::SetLaunchpadNdi{*name, *enabled});
    if (which == 1) return WebCommandArgs(cmd::SetLaunchpadDecklink{*name, *enabled});
    return WebCommandArgs(cmd::SetLaunchpadEnabled{*name, *enabled});
  });
}

// make is held by reference; with_body calls the lambda before returning, so the reference stays
// valid. The name is passed on untrimmed; only its type is checked here.
template <class Make>
WebResponse name_command(const BodySource& body, CommandGate& gate, Make make) {
  return with_body(body, gate, [&make](const RequestBody& b) -> Outcome {
    auto name = string_member(b.json, "name");
    if (!name) return fixed(400, "Missing 'name' field");
    return WebCommandArgs(make(std::move(*name)));
  });
}

// The whole body text moves into the command and its handler does all the checking; the lambda
// takes the body by non-const reference so the text can be moved rather than copied.
template <class Make>
WebResponse body_command(const BodySource& body, CommandGate& gate, Make make) {
  return with_body(body, gate, [&make](RequestBody& b) -> Outcome { return WebCommandArgs(make(std::move(b))); });
}

// Step 1: the routes with a fixed path, on exact method and path. None when nothing matches.
std::optional<WebResponse> fixed_route(std::string_view m, std::string_view p, const BodySource& body,
                                       CommandGate& gate, const DispatchOptions& options) {
  // Matching is exact: "/api/status/" matches nothing here and, having no known prefix, ends as a
  // 404.
  auto is = [&](std::string_view method, std::string_view path) { return m == method && p == path; };
  if (is("GET", "/api/status")) return gate.queue(cmd::Status{});
  if (is("GET", "/api/snapshot")) return gate.queue(cmd::Snapshot{});
  if (is("GET", "/api/sources")) return gate.queue(cmd::Sources{});
  if (is("GET", "/api/viewers")) return gate.queue(cmd::Viewers{});
  if (is("GET", "/api/launchpads")) return gate.queue(cmd::Launchpads{});
  if (is("POST", "/api/layout")) {
    return name_command(body, gate, [](std::string n) { return cmd::SetLayout{std::move(n)}; });
  }
  if (is("POST", "/api/launchpad")) {
    return name_command(body, gate, [](std::string n) { return cmd::ActivateLaunchpad{std::move(n)}; });
  }
  if (is("PATCH", "/api/launchpad")) {
    return with_body(body, gate, [](const RequestBody& b) -> Outcome {
      auto old_name = string_member(b.json, "old_name");
      auto new_name = string_member(b.json, "new_name");
      if (!old_name || !new_name) return fixed(400, "Missing 'old_name' or 'new_name'");
      return WebCommandArgs(cmd::RenameLaunchpad{*old_name, *new_name});
    });
  }
  if (is("POST", "/api/launchpad/ndi")) return launchpad_switch(body, gate, 0);
  if (is("POST", "/api/launchpad/decklink")) return launchpad_switch(body, gate, 1);
  if (is("POST", "/api/launchpad/enabled")) return launchpad_switch(body, gate, 2);
  if (is("PUT", "/api/launchpad/audio")) {
    return with_body(body, gate, [&options](const RequestBody& b) -> Outcome {
      // options.list_input_devices is passed through; when it is empty,
      // read_launchpad_audio_request asks the system for the input devices.
      auto request = read_launchpad_audio_request(b.text, options.list_input_devices);
      if (!request) return err_json(400, request.error());
      return WebCommandArgs(cmd::SetLaunchpadAudio{std::move(request).value()});
    });
  }
  if (is("GET", "/api/audio/input-devices")) return gate.queue(cmd::InputDevices{});
  // POST "/api/project/3" projects viewer 3. Another method on such a path matches nothing and
  // ends as a 404, not a 405.
  if (m == "POST" && p.starts_with(kProjectPrefix)) {
    auto index = parse_index(p.substr(kProjectPrefix.size()));
    if (!index) return fixed(400, "Invalid viewer index");
    return gate.queue(cmd::ProjectViewer{*index});
  }
  if (is("DELETE", "/api/project")) return gate.queue(cmd::ClearProjection{});
  if (is("GET", "/api/layouts")) return gate.queue(cmd::Layouts{});
  if (is("GET", "/api/layouts/designer")) return gate.queue(cmd::CustomLayouts{});
  if (is("POST", "/api/layouts/designer")) {
    return body_command(body, gate, [](RequestBody b) { return cmd::CreateCustomLayout{std::move(b.text)}; });
  }
  if (is("PATCH", "/api/layouts/designer/rename")) {
    // The path is also that of a layout named "rename": a body with boxes and no old name saves
    // that layout rather than renaming one.
    return body_command(body, gate, [](RequestBody b) -> WebCommandArgs {
      if (member(b.json, "boxes") != nullptr && member(b.json, "old_name") == nullptr) {
        return cmd::UpdateCustomLayout{"rename", std::move(b.text)};
      }
      return cmd::RenameCustomLayout{std::move(b.text)};
    });
  }
  if (is("GET", "/api/output")) return gate.queue(cmd::Output{});
  if (is("POST", "/api/output")) {
    return with_body(body, gate, [](const RequestBody& b) -> Outcome {
      // A missing or mistyped switch is refused: read as "off" it would turn the output off.
      const std::optional<bool> enabled = bool_member(b.json, "enabled");
      if (!enabled) return fixed(400, "Missing 'enabled' field");
      return WebCommandArgs(cmd::SetOutput{*enabled});
    });
  }
  if (is("POST", "/api/shutdown")) return gate.queue(cmd::Shutdown{});
  if (is("POST", "/api/ptz")) {
    return with_body(body, gate, [](RequestBody& b) -> Outcome {
      // The viewer is optional here: absent or not an unsigned integer it is none, and the handler
      // still gets the whole text.
      std::optional<std::uint64_t> viewer = unsigned_member(b.json, "viewer");
      return WebCommandArgs(cmd::Ptz{viewer, std::move(b.text)});
    });
  }
  if (is("GET", "/api/router")) return gate.queue(cmd::Router{});
  if (is("POST", "/api/router")) {
    return name_command(body, gate, [](std::string n) { return cmd::AddRouterOutput{std::move(n)}; });
  }
  if (is("POST", "/api/audio/output")) {
    return with_body(body, gate, [](const RequestBody& b) -> Outcome {
      auto viewer = unsigned_member(b.json, "viewer");
      if (!viewer) return fixed(400, "Missing 'viewer' field");
      return WebCommandArgs(cmd::SetAudioOutput{*viewer});
    });
  }
  if (is("DELETE", "/api/audio/output")) return gate.queue(cmd::ClearAudioOutput{});
  if (is("GET", "/api/discovery")) return gate.queue(cmd::Discovery{});
  if (is("PATCH", "/api/discovery")) {
    return body_command(body, gate, [](RequestBody b) { return cmd::SetDiscovery{std::move(b.text)}; });
  }
  if (is("GET", "/api/preferences")) return gate.queue(cmd::Preferences{});
  if (is("PATCH", "/api/preferences")) {
    return body_command(body, gate, [](RequestBody b) { return cmd::SetPreferences{std::move(b.text)}; });
  }
  if (is("POST", "/api/iso/start")) {
    return with_body(body, gate, [](const RequestBody& b) -> Outcome {
      auto viewer = unsigned_member(b.json, "viewer");
      auto output_dir = string_member(b.json, "output_dir");
      if (!viewer || !output_dir) return fixed(400, "Missing 'viewer' or 'output_dir'");
      // "show_id" falls back to "ovrex-iso" when it is absent or not text.
      std::string show_id = string_member(b.json, "show_id").value_or("ovrex-iso");
      return WebCommandArgs(cmd::IsoStart{*viewer, *output_dir, std::move(show_id)});
    });
  }
  if (is("POST", "/api/iso/stop")) {
    return with_body(body, gate, [](const RequestBody& b) -> Outcome {
      auto viewer = unsigned_member(b.json, "viewer");
      if (!viewer) return fixed(400, "Missing 'viewer' field");
      return WebCommandArgs(cmd::IsoStop{*viewer});
    });
  }
  if (is("GET", "/api/iso/status")) return gate.queue(cmd::IsoStatus{});
  // None lets route try the prefixed paths.
  return std::nullopt;
}

// Step 2: everything below "/api/viewers/".
WebResponse viewer_route(std::string_view m, std::string_view rest, const BodySource& body, CommandGate& gate) {
  // The index is the part before the first slash: "2" or "2/caption" both give 2, and an empty
  // rest is refused as an invalid index.
  std::size_t slash = rest.find('/');
  auto index = parse_index(rest.substr(0, slash));
  if (!index) return fixed(400, "Invalid viewer index");
  const std::uint64_t i = *index;
  if (slash == std::string_view::npos) {
    if (m == "POST") {
      return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
        auto source = string_member(b.json, "source");
        if (!source) return fixed(400, "Missing 'source' field");
        return WebCommandArgs(cmd::AssignViewer{i, std::move(*source)});
      });
    }
    if (m == "DELETE") return gate.queue(cmd::ClearViewer{i});
    return method_not_allowed();
  }
  // sub is everything after the first slash, so "2/caption/x" matches no sub-route and is answered
  // 405.
  std::string_view sub = rest.substr(slash + 1);
  if (m == "POST" && sub == "caption") {
    return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
      // Only a caption given as text or null changes it: anything else would erase it.
      if (!b.json) return fixed(400, "Invalid JSON");
      const json::Value* caption = member(b.json, "caption");
      if (caption == nullptr || !(caption->is_string() || caption->is_null())) {
        return fixed(400, "Missing 'caption' field (text, or null to remove it)");
      }
      // A null caption leaves given empty, which asks the handler to remove the caption.
      std::optional<std::string> given;
      if (caption->is_string()) given = caption->text;
      return WebCommandArgs(cmd::SetViewerCaption{i, std::move(given)});
    });
  }
  if (m == "POST" && sub == "bandwidth") {
    return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
      auto mode = string_member(b.json, "mode");
      if (mode) {
        // "FULL", "Proxy" and "pxy" are all accepted; "global" carries no bandwidth of its own,
        // and any other mode or a missing one is refused.
        std::string lower = ascii_lower(*mode);
        if (lower == "full") return WebCommandArgs(cmd::SetViewerBandwidth{i, ndi::NdiBandwidth::Highest});
        if (lower == "proxy" || lower == "pxy") {
          return WebCommandArgs(cmd::SetViewerBandwidth{i, ndi::NdiBandwidth::Lowest});
        }
        if (lower == "global") return WebCommandArgs(cmd::SetViewerBandwidth{i, std::nullopt});
      }
      return fixed(400, "Missing or invalid 'mode' (use global/full/proxy)");
    });
  }
  if (m == "PATCH" && sub == "stereo_pairs") {
    return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
      const json::Value* pairs = member(b.json, "pairs");
      // Exactly 8 items are required and each must be a JSON boolean; the first item that is not
      // refuses the whole request.
      if (pairs == nullptr || !pairs->is_array() || pairs->items.size() != 8) {
        return fixed(400, "'pairs' must be an array of 8 booleans");
      }
      cmd::SetStereoPairs out{i, {}};
      for (std::size_t k = 0; k < 8; ++k) {
        if (pairs->items[k].type != json::Value::Type::Boolean) {
          return fixed(400, "'pairs' must be an array of 8 booleans");
        }
        out.pairs[k] = pairs->items[k].boolean;
      }
      return WebCommandArgs(std::move(out));
    });
  }
  return method_not_allowed();
}

// Step 3: everything below "/api/layouts/designer/".
WebResponse designer_route(std::string_view m, std::string_view rest, const BodySource& body, CommandGate& gate) {
  // The name is decoded and trimmed before the method is looked at, so a blank name is 400 for
  // every method. PATCH ".../rename" never reaches here, since fixed_route takes it first, but
  // DELETE ".../rename" does and deletes the layout named "rename".
  std::string name = decode_layout_name(rest);
  if (name.empty()) return fixed(400, "Missing layout name");
  if (m == "PATCH") {
    // name is captured by reference; with_body calls the lambda before it returns.
    return with_body(body, gate, [&name](RequestBody& b) -> Outcome {
      return WebCommandArgs(cmd::UpdateCustomLayout{name, std::move(b.text)});
    });
  }
  if (m == "DELETE") return gate.queue(cmd::DeleteCustomLayout{std::move(name)});
  return method_not_allowed();
}

// Step 4: everything below "/api/router/".
WebResponse router_route(std::string_view m, std::string_view rest, const BodySource& body, CommandGate& gate) {
  // Same shape as viewer_route: "1" addresses output 1 and "1/route" its route.
  std::size_t slash = rest.find('/');
  auto index = parse_index(rest.substr(0, slash));
  if (!index) return fixed(400, "Invalid route index");
  const std::uint64_t i = *index;
  if (slash == std::string_view::npos) {
    if (m == "PATCH") {
      return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
        auto name = string_member(b.json, "name");
        if (!name) return fixed(400, "Missing 'name' field");
        return WebCommandArgs(cmd::RenameRouterOutput{i, std::move(*name)});
      });
    }
    if (m == "DELETE") return gate.queue(cmd::RemoveRouterOutput{i});
    return method_not_allowed();
  }
  std::string_view sub = rest.substr(slash + 1);
  if (m == "POST" && sub == "route") {
    return with_body(body, gate, [i](const RequestBody& b) -> Outcome {
      auto source = string_member(b.json, "source");
      if (!source) return fixed(400, "Missing 'source' field");
      return WebCommandArgs(cmd::SetRoute{i, std::move(*source)});
    });
  }
  if (m == "DELETE" && sub == "route") return gate.queue(cmd::ClearRoute{i});
  return method_not_allowed();
}

// device_name, channel_offset and channel_count must be present; delay_ms may be left out. A
// failure's text from RecordReader is passed on as the error.
Result<WebExternalAudioSource> read_external(const json::Value& value) {
  WebExternalAudioSource out;
  json::RecordReader record("struct WebExternalAudioSource");
  record.required("device_name", out.device_name, json::read_string)
      .required("channel_offset", out.channel_offset, json::read_u64)
      .required("channel_count", out.channel_count, json::read_u64)
      .optional("delay_ms", out.delay_ms, json::read_u32);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

Result<WebLaunchpadAudioRequest> read_audio_request_record(const json::Value& value) {
  WebLaunchpadAudioRequest out;
  json::RecordReader record("struct WebLaunchpadAudioRequest");
  // "external" may be absent or null, and in either case out.external is left without a value.
  record.required("name", out.name, json::read_string)
      .required("embedded", out.embedded, json::read_bool)
      .optional("external", out.external, json::nullable(read_external))
      .required_in_array()
      .optional("dock_meter_strip", out.dock_meter_strip, json::read_bool);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

}  // namespace

// The message is escaped by append_string; the body puts "error" before "ok":false.
WebResponse err_json(std::uint16_t status, std::string_view message) {
  std::string body = R"({"error":)";
  json::append_string(body, message);
  body += R"(,"ok":false})";
  return WebResponse{status, std::move(body)};
}

// name_fault_message decides what a stored name may be; none means the name is acceptable.
std::optional<WebResponse> refuse_stored_name(std::string_view name, std::string_view what) {
  if (std::optional<std::string> fault = name_fault_message(name, what)) return err_json(400, *fault);
  return std::nullopt;
}

// One optional leading '+' and then digits only: no '-', spaces or empty text. The overflow check
// runs before each step: "18446744073709551615" is accepted (at the last digit 1844674407370955161
// is not above (max-5)/10 = 1844674407370955161), while "18446744073709551616" is refused
// (1844674407370955161 is above (max-6)/10 = 1844674407370955160).
std::optional<std::uint64_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string decode_layout_name(std::string_view rest) {
  while (rest.starts_with(kDesignerPrefix)) rest.remove_prefix(kDesignerPrefix.size());
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    // A '%' is decoded only when two hex digits follow it; otherwise it is kept as it stands. '+'
    // becomes a space, so "A%2Fb+c" decodes to "A/b c".
    if (c == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 && hex_digit(rest[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2])));
      i += 2;
    } else if (c == '+') {
      decoded.push_back(' ');
    } else {
      decoded.push_back(c);
    }
  }
  // When the decoded bytes are not UTF-8 (for example "%FF"), the raw text is used instead; either
  // way the result is trimmed.
  std::string_view chosen = is_valid_utf8(decoded) ? std::string_view(decoded) : rest;
  return std::string(trim_unicode_whitespace(chosen));
}

Result<WebLaunchpadAudioRequest> read_launchpad_audio_request(
    std::string_view body, const std::function<std::vector<audio::InputDeviceInfo>()>& list_input_devices) {
  // Errors from decoding start with kInvalidBody, like the whole-body refusals of with_body.
  auto request = json::decode(body, read_audio_request_record);
  if (!request) return make_error(std::string(kInvalidBody) + request.error());
  WebLaunchpadAudioRequest out = std::move(request).value();
  // The name is trimmed first, so a name of only whitespace is refused as missing.
  out.name = std::string(trim_unicode_whitespace(out.name));
  if (out.name.empty()) return make_error("Missing launchpad 'name'");
  if (out.external) {
    WebExternalAudioSource& ext = *out.external;
    ext.device_name = std::string(trim_unicode_whitespace(ext.device_name));
    std::vector<audio::InputDeviceInfo> devices =
        list_input_devices ? list_input_devices() : audio::input::list_input_devices();
    const audio::InputDeviceInfo* device = nullptr;
    for (const auto& d : devices) {
      if (d.name == ext.device_name) {
        device = &d;
        break;
      }
    }
    if (device == nullptr) return make_error("Audio input device '" + ext.device_name + "' not found");
    if (ext.device_name.empty()) return make_error("External audio device name cannot be empty");
    if (ext.channel_count == 0) return make_error("Channel count must be greater than 0");
    const std::uint64_t max_channels = device->max_channels;
    if (ext.channel_count > max_channels) {
      return make_error("Channel count " + std::to_string(ext.channel_count) + " exceeds device maximum " +
                        std::to_string(max_channels));
    }
    // The offset must be a whole number of blocks of channel_count: with a count of 2, offsets 0,
    // 2 and 4 pass and 1 is refused.
    if (ext.channel_offset % ext.channel_count != 0) {
      return make_error("Channel offset must be aligned to a channel block");
    }
    // channel_count is no more than max_channels here, so the subtraction cannot wrap. With 8
    // channels and a count of 2, offset 6 passes and offset 8 is refused.
    if (ext.channel_offset > max_channels - ext.channel_count) {
      return make_error("Selected channel range exceeds device channels");
    }
    // A longer delay is lowered to 2000 ms rather than refused.
    if (ext.delay_ms > 2000) ext.delay_ms = 2000;
  }
  return out;
}

// After the deadline, one last try_recv catches a reply that arrived just at the deadline and
// tells a dropped command from one still running.
WebResponse PendingReply::wait() {
  if (std::optional<WebResponse> reply = receiver.recv_until(deadline)) return std::move(*reply);
  std::optional<WebResponse> late;
  switch (receiver.try_recv(late)) {
    case ChannelPoll::Value: return std::move(*late);
    // The command was dropped unanswered, which only a stop does (the main loop answers every
    // command it takes): it will never run, which a 504 would leave open.
    case ChannelPoll::Disconnected: return WebResponse{503, std::string(kShuttingDownBody)};
    case ChannelPoll::Empty: break;
  }
  return WebResponse{504, std::string(kTimeoutBody)};
}

namespace {

// Fixed paths come first, so PATCH "/api/layouts/designer/rename" is decided there before the
// designer prefix. OPTIONS gets 200 only on a path that no route claims: on "/api/status" it gets
// 200, but on "/api/viewers/1" viewer_route answers 405.
WebResponse route(std::string_view method, std::string_view path, const BodySource& body, CommandGate& gate,
                  const DispatchOptions& options) {
  if (auto reply = fixed_route(method, path, body, gate, options)) return std::move(*reply);
  if (path.starts_with(kViewersPrefix)) return viewer_route(method, path.substr(kViewersPrefix.size()), body, gate);
  if (path.starts_with(kDesignerPrefix)) {
    return designer_route(method, path.substr(kDesignerPrefix.size()), body, gate);
  }
  if (path.starts_with(kRouterPrefix)) return router_route(method, path.substr(kRouterPrefix.size()), body, gate);
  if (method == "OPTIONS") return WebResponse{200, {}};
  return not_found();
}

}  // namespace

WebResponse dispatch(std::string_view method, std::string_view path, const BodySource& body,
                     CommandSender& sender, const DispatchOptions& options) {
  // Blocks the calling thread until the reply or options.reply_wait has passed.
  CommandGate gate(sender, options.reply_wait, false);
  return route(method, path, body, gate, options);
}

std::variant<WebResponse, PendingReply> dispatch_without_waiting(std::string_view method, std::string_view path,
                                                                 const BodySource& body, CommandSender& sender,
                                                                 const DispatchOptions& options) {
  // Returns the pending reply when a command was sent; otherwise the immediate answer, such as a
  // refusal, 404, 405, an OPTIONS 200 or the 503 of a failed send.
  CommandGate gate(sender, options.reply_wait, true);
  WebResponse answer = route(method, path, body, gate, options);
  if (std::optional<PendingReply> pending = gate.take_pending()) return std::move(*pending);
  return answer;
}

}  // namespace ovrex::web
