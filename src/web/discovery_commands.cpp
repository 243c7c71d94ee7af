// The commands on how the NDI runtime discovers sources: reading and changing the discovery
// method, the discovery servers and the receive groups of the runtime's configuration file.

#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/utf8.h"
#include "ndi/discovery_probe.h"
#include "ndi/ndi_config.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

constexpr std::string_view kDefaultDiscoveryPort = ":5959";

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t taken = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= text.size(); ++n) {
      if (is_valid_utf8(text.substr(i, n))) {
        taken = n;
        break;
      }
    }
    if (taken == 0) {
      append_utf8(out, U'\uFFFD');
      ++i;
    } else {
      out.append(text.substr(i, taken));
      i += taken;
    }
  }
  return out;
}

// The pieces of a comma-separated text, each trimmed, empty ones dropped.
std::vector<std::string> split_trimmed(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t length = comma == std::string_view::npos ? std::string_view::npos : comma - start;
    const std::string_view piece = trim_unicode_whitespace(text.substr(start, length));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// "host" or "host:port": a host name or IPv4 address of at most kMaxServerHostLength characters,
// and a decimal port 1 to 65535. The reason for the user when the piece is not one.
std::optional<std::string> server_address_fault(std::string_view piece) {
  const std::string invalid = "Invalid discovery server address: ";
  const std::size_t colon = piece.find(':');
  const std::string_view host = piece.substr(0, colon);
  if (host.empty()) return invalid + std::string(piece);
  for (char c : host) {
    if (!host_character(c)) return invalid + std::string(piece);
  }
  if (host.size() > ndi::kMaxServerHostLength) {
    return invalid + "the host name is longer than " + std::to_string(ndi::kMaxServerHostLength) + " characters";
  }
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port = piece.substr(colon + 1);
  if (port.empty() || port.size() > 5) return invalid + std::string(piece);
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return invalid + std::string(piece);
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return invalid + std::string(piece);
  return std::nullopt;
}

}  // namespace

WebResponse discovery_document(const core::MultiviewerApp& /*app*/) {
  const ndi::NdiConfig config = ndi::NdiConfig::load();
  const std::optional<std::string>& servers = config.ndi.networks.discovery;
  json::Writer w;
  w.begin_object().key("config_path").string(lossy_utf8(ndi::NdiConfig::config_path().string()));
  w.key("discovery_servers").string(servers.value_or(std::string()));
  w.key("discovery_servers_array").begin_array();
  for (const std::string& piece : split_trimmed(servers.value_or(std::string()))) w.string(piece);
  w.end_array();
  w.key("method").string(config.get_discovery_string() ? "discovery_server" : "mdns");
  w.key("recv_groups");
  if (config.ndi.groups.recv) {
    w.string(*config.ndi.groups.recv);
  } else {
    w.null();
  }
  w.end_object();
  return WebResponse{200, w.take()};
}

WebResponse set_discovery(core::MultiviewerApp& /*app*/, WebState& web, const cmd::SetDiscovery& c) {
  // Every member is read and checked before anything is written: a body that does not name the
  // method, or a member of another type, changes nothing (never read as "mdns").
  const auto parsed = json::parse(c.body);
  if (!parsed) return err_json(400, "Invalid JSON");
  const json::Value& body = parsed.value();
  if (!body.is_object()) return err_json(400, "Discovery settings must be a JSON object");
  const json::Value* method_member = body.find("method");
  if (method_member == nullptr) return err_json(400, "Missing 'method' field");
  if (!method_member->is_string()) return err_json(400, "Invalid discovery method");
  const std::string& method = method_member->text;
  const json::Value* servers_member = body.find("discovery_servers");
  if (servers_member != nullptr && !servers_member->is_string() && !servers_member->is_null()) {
    return err_json(400, "'discovery_servers' must be text");
  }
  const std::string server_text =
      servers_member != nullptr && servers_member->is_string() ? servers_member->text : std::string();
  const json::Value* groups = body.find("recv_groups");
  if (groups != nullptr && !groups->is_string() && !groups->is_null()) {
    return err_json(400, "'recv_groups' must be text or null");
  }
  if (groups != nullptr && groups->is_string()) {
    if (auto refused = refuse_stored_name(groups->text, "'recv_groups'")) return *refused;
  }
  ndi::NdiConfig config = ndi::NdiConfig::load();

  if (method == "discovery_server") {
    std::vector<std::string> servers = split_trimmed(trim_unicode_whitespace(server_text));
    if (servers.empty()) return err_json(400, "Discovery Server mode requires at least one server address");
    // Addresses from the network end up in a file that the NDI runtime and other tools read:
    // each must be a plain host with an optional port.
    for (std::string& piece : servers) {
      if (auto fault = server_address_fault(piece)) return err_json(400, *fault);
      if (piece.find(':') == std::string::npos) piece += kDefaultDiscoveryPort;
    }
    config.set_discovery_servers(servers);
  } else if (method == "mdns") {
    config.clear_discovery_networks();
  } else {
    return err_json(400, "Invalid discovery method");
  }

  if (groups != nullptr) {
    // Null or blank text clears the groups.
    const std::string_view trimmed = groups->is_string() ? trim_unicode_whitespace(groups->text) : std::string_view();
    if (trimmed.empty()) {
      config.ndi.groups.recv.reset();
    } else {
      config.ndi.groups.recv = std::string(trimmed);
    }
  }

  if (auto saved = config.save(); !saved) return err_json(500, "Failed to save NDI config: " + saved.error());
  web.refresh_sources_after_reply();
  return WebResponse{200, R"({"message":"Discovery configuration applied","ok":true})"};
}

}  // namespace ovrex::web
