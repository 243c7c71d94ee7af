// The JSON form of "ndi-config.v1.json".
//
// Reading: every member may be left out; leaves and the optional records (send/recv modes,
// multicast send, shq) accept null; the other records accept only an object or the array of
// their member values. Unknown members are kept with their record; a key given twice, known or
// not, refuses the file.
// Writing: every known member in declaration order (absent values as null), then the kept
// members in their original order.

#include <string>
#include <string_view>
#include <unordered_set>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "ndi/ndi_config.h"

namespace ovrex::ndi {
namespace {

using json::RecordReader;
using json::Value;

// Reads `value` with `record`, whose unknown members go to `other`; kept members must be unique.
Status read_record(RecordReader& record, const Value& value, OtherMembers& other) {
  record.keep_unknown(other);
  if (Status s = record.read(value); !s) return s;
  // The set holds views of the keys in `other`, which is not changed during the loop, so the views
  // stay valid. For example, an object with the unknown key "x" given twice keeps two members, and
  // the second one fails with "duplicate field `x`" at its own key position.
  std::unordered_set<std::string_view> seen;
  seen.reserve(other.size());
  for (const json::Member& member : other) {
    if (!seen.insert(member.key).second)
      return json::error_at(member.key_start, "duplicate field `" + member.key + "`");
  }
  return {};
}

// These leaf readers are shared by every record and wrapped in `nullable`, so the nulls that `put`
// writes for absent values read back as values.
const auto kText = json::nullable(json::read_string);
const auto kBool = json::nullable(json::read_bool);
const auto kU32 = json::nullable(json::read_u32);

// Each reader below works the same way: it starts from a default record, registers every known
// member with its destination and reader, and then lets `read_record` fill them in and collect the
// rest.
Result<ProtocolMode> read_protocol_mode(const Value& value) {
  ProtocolMode out;
  RecordReader record("struct ProtocolMode");
  record.optional("enable", out.enable, kBool);
  // A failed `Status` is turned into a failed `Result` that carries the same error.
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<NetworkSettings> read_network_settings(const Value& value) {
  NetworkSettings out;
  RecordReader record("struct NetworkSettings");
  record.optional("ips", out.ips, kText).optional("discovery", out.discovery, kText);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<GroupSettings> read_group_settings(const Value& value) {
  GroupSettings out;
  RecordReader record("struct GroupSettings");
  record.optional("send", out.send, kText).optional("recv", out.recv, kText);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<AdapterSettings> read_adapter_settings(const Value& value) {
  AdapterSettings out;
  RecordReader record("struct AdapterSettings");
  // `null` for the whole list is accepted, but each element of a present array must be a string.
  record.optional("allowed", out.allowed, json::nullable(json::array_of(json::read_string)));
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<ProtocolSettings> read_protocol_settings(const Value& value) {
  ProtocolSettings out;
  RecordReader record("struct ProtocolSettings");
  // The send and recv modes are wrapped in `nullable`, so `null` here reads as an absent mode.
  record.optional("send", out.send, json::nullable(read_protocol_mode))
      .optional("recv", out.recv, json::nullable(read_protocol_mode));
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<MulticastSendSettings> read_multicast_send(const Value& value) {
  MulticastSendSettings out;
  RecordReader record("struct MulticastSendSettings");
  record.optional("enable", out.enable, kBool)
      .optional("ttl", out.ttl, kU32)
      .optional("netmask", out.netmask, kText)
      .optional("netprefix", out.netprefix, kText);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<MulticastSettings> read_multicast_settings(const Value& value) {
  MulticastSettings out;
  RecordReader record("struct MulticastSettings");
  record.optional("send", out.send, json::nullable(read_multicast_send))
      .optional("recv", out.recv, json::nullable(read_protocol_mode));
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<ShqSettings> read_shq_settings(const Value& value) {
  ShqSettings out;
  RecordReader record("struct ShqSettings");
  record.optional("quality", out.quality, kU32).optional("mode", out.mode, kText);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<CodecSettings> read_codec_settings(const Value& value) {
  CodecSettings out;
  RecordReader record("struct CodecSettings");
  record.optional("shq", out.shq, json::nullable(read_shq_settings));
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

Result<NdiSettings> read_ndi_settings(const Value& value) {
  NdiSettings out;
  RecordReader record("struct NdiSettings");
  // The nested settings are plain members read without `nullable`, so a `null` for any of them
  // refuses the file. A left-out member keeps the default empty record.
  record.optional("machinename", out.machinename, kText)
      .optional("networks", out.networks, read_network_settings)
      .optional("groups", out.groups, read_group_settings)
      .optional("adapters", out.adapters, read_adapter_settings)
      .optional("rudp", out.rudp, read_protocol_settings)
      .optional("tcp", out.tcp, read_protocol_settings)
      .optional("unicast", out.unicast, read_protocol_settings)
      .optional("multicast", out.multicast, read_multicast_settings)
      .optional("codec", out.codec, read_codec_settings);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

// This is the top-level record, and its only known member is "ndi". Every other top-level member
// is kept with the record.
Result<NdiConfig> read_ndi_config(const Value& value) {
  NdiConfig out;
  RecordReader record("struct NdiConfig");
  record.optional("ndi", out.ndi, read_ndi_settings);
  if (Status s = read_record(record, value, out.other_members); !s) return make_error(s.error());
  return out;
}

// ---------------------------------------------------------------------------------------------

void put(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  // The key is always written, and an absent value becomes `null`, so every known member appears
  // in the output.
  w.key(key);
  text ? w.string(*text) : w.null();
}
void put(json::Writer& w, std::string_view key, const std::optional<bool>& flag) {
  w.key(key);
  flag ? w.boolean(*flag) : w.null();
}
void put(json::Writer& w, std::string_view key, const std::optional<std::uint32_t>& number) {
  w.key(key);
  number ? w.unsigned_int(*number) : w.null();
}
// An empty list is written as `[]` and an absent one as `null`, so the two cases stay apart when
// the file is read back.
void put(json::Writer& w, std::string_view key, const std::optional<std::vector<std::string>>& list) {
  w.key(key);
  if (!list) {
    w.null();
    return;
  }
  w.begin_array();
  for (const std::string& item : *list) w.string(item);
  w.end_array();
}
void put_other(json::Writer& w, const OtherMembers& other) {
  // The kept members are written as they were read, in their stored order, after the known
  // members.
  for (const json::Member& member : other) w.key(member.key).value(member.value);
}

void write(json::Writer& w, const ProtocolMode& mode) {
  w.begin_object();
  put(w, "enable", mode.enable);
  put_other(w, mode.other_members);
  w.end_object();
}
void write(json::Writer& w, const MulticastSendSettings& send) {
  w.begin_object();
  put(w, "enable", send.enable);
  put(w, "ttl", send.ttl);
  put(w, "netmask", send.netmask);
  put(w, "netprefix", send.netprefix);
  put_other(w, send.other_members);
  w.end_object();
}
void write(json::Writer& w, const ShqSettings& shq) {
  w.begin_object();
  put(w, "quality", shq.quality);
  put(w, "mode", shq.mode);
  put_other(w, shq.other_members);
  w.end_object();
}
// This writes an optional sub-record as an object, or as `null` when it is absent.
template <class Record>
void put_record(json::Writer& w, std::string_view key, const std::optional<Record>& record) {
  w.key(key);
  // `void(...)` gives both arms of the conditional the same type, because `write` returns nothing.
  record ? write(w, *record) : void(w.null());
}
// The protocol settings have their own writer because "rudp", "tcp" and "unicast" share it. The
// other nested records are written inline below.
void write(json::Writer& w, const ProtocolSettings& protocol) {
  w.begin_object();
  put_record(w, "send", protocol.send);
  put_record(w, "recv", protocol.recv);
  put_other(w, protocol.other_members);
  w.end_object();
}

void write(json::Writer& w, const NdiSettings& ndi) {
  w.begin_object();
  put(w, "machinename", ndi.machinename);

  // The inline records are always written as objects even when all their members are absent. For
  // example, a default `NetworkSettings` gives {"ips": null, "discovery": null}.
  w.key("networks").begin_object();
  put(w, "ips", ndi.networks.ips);
  put(w, "discovery", ndi.networks.discovery);
  put_other(w, ndi.networks.other_members);
  w.end_object();

  w.key("groups").begin_object();
  put(w, "send", ndi.groups.send);
  put(w, "recv", ndi.groups.recv);
  put_other(w, ndi.groups.other_members);
  w.end_object();

  w.key("adapters").begin_object();
  put(w, "allowed", ndi.adapters.allowed);
  put_other(w, ndi.adapters.other_members);
  w.end_object();

  w.key("rudp");
  write(w, ndi.rudp);
  w.key("tcp");
  write(w, ndi.tcp);
  w.key("unicast");
  write(w, ndi.unicast);

  w.key("multicast").begin_object();
  put_record(w, "send", ndi.multicast.send);
  put_record(w, "recv", ndi.multicast.recv);
  put_other(w, ndi.multicast.other_members);
  w.end_object();

  w.key("codec").begin_object();
  put_record(w, "shq", ndi.codec.shq);
  put_other(w, ndi.codec.other_members);
  w.end_object();

  // The unknown members of "ndi" follow its last known member, "codec".
  put_other(w, ndi.other_members);
  w.end_object();
}

}  // namespace

Result<NdiConfig> parse_ndi_config(std::string_view text) {
  // The text is decoded and then mapped by `read_ndi_config`. The same reader is used at every
  // level, so a bad member anywhere refuses the whole text.
  return json::decode(text, read_ndi_config);
}

std::string ndi_config_to_text(const NdiConfig& config) {
  // The "ndi" key is always written with its full tree, so even a default record produces every
  // known member.
  json::Writer w(json::Style::Pretty);
  w.begin_object().key("ndi");
  write(w, config.ndi);
  put_other(w, config.other_members);
  w.end_object();
  return w.take();
}

}  // namespace ovrex::ndi
