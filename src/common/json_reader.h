#pragma once
// Strict JSON reading for the program's records.
//
// Reading happens in two steps: `parse` turns a whole text into a `Value` tree (json_value.h),
// then a record reader walks the tree. `decode(text, read)` does both. The same readers run on
// a generic JSON value through `decode_generic`; only the text path can meet a repeated key,
// and only the text path appends a position to its messages.
//
// Rules shared by every record (this is what the helpers below enforce):
//   - A whole text holds one value; blanks (space, tab, line feed, carriage return) may stand
//     between tokens and after the value, anything else after it is refused with
//     "trailing characters".
//   - A record is read from an object (members in any order, unknown keys skipped whatever
//     their value, a known key given twice refused with "duplicate field `k`", the first
//     missing required member in declaration order refused with "missing field `k`") or from an
//     array of its member values in declaration order (it may stop early only where every
//     member left out has a default; "invalid length n, expected struct T with m elements").
//   - An enumeration is read from the string "Variant" or from an object with the single key
//     "Variant" holding null (unit variants) or the variant's data; an unknown name is refused
//     with "unknown variant `x`, expected one of `A`, `B`".
//   - Booleans accept only true and false, texts only strings, integers only JSON integers (no
//     fraction, no exponent) within the range of their type.
// Messages follow "invalid type: <found>, expected <wanted>" and "invalid value: <found>,
// expected <wanted>"; text readers append " at line L column C".
//
// A record reader, in the style every record of the program uses:
//
//   Result<ExternalAudioSource> read_external_audio_source(const json::Value& value) {
//     ExternalAudioSource out;                       // defaults in place
//     json::RecordReader record("struct ExternalAudioSource");
//     record.required("device_name", out.device_name, json::read_string)
//         .required("channel_offset", out.channel_offset, json::read_u64)
//         .required("channel_count", out.channel_count, json::read_u64)
//         .optional("delay_ms", out.delay_ms, json::read_u32);
//     if (Status s = record.read(value); !s) return make_error(s.error());
//     return out;
//   }
//
// Readers are plain functions `Result<T>(const json::Value&)`; `nullable`, `array_of`,
// `map_of` and `fixed_array` build readers of composite values from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_value.h"
#include "common/result.h"

namespace ovrex::json {

// ---------------------------------------------------------------------------------------------
// Whole texts

// Parses one JSON value filling the whole text (see the rules above). Strings must be UTF-8.
Result<Value> parse(std::string_view text);

// Refuses a tree in which some object names a member twice, whatever its depth and whether a
// reader would look at that member: the first repeat in text order gives "duplicate field `k`"
// at its key (with no position for a tree without one).
Status refuse_repeated_members(const Value& value);

// Parses `text` and reads the tree with `read` (a `Result<T>(const Value&)` function).
template <class Read>
auto decode(std::string_view text, Read&& read) -> std::invoke_result_t<Read, const Value&> {
  Result<Value> tree = parse(text);
  if (!tree) return make_error(tree.error());
  return std::forward<Read>(read)(tree.value());
}

// Reads a generic JSON value with `read`; messages carry no position.
template <class Read>
auto decode_generic(const nlohmann::json& generic, Read&& read)
    -> std::invoke_result_t<Read, const Value&> {
  Result<Value> tree = from_generic(generic);
  if (!tree) return make_error(tree.error());
  return std::forward<Read>(read)(tree.value());
}

// ---------------------------------------------------------------------------------------------
// Messages

// The found value as messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(const Value& value);

// `message`, followed by " at line L column C" when the place is known.
Error error_at(Position where, std::string message);
// "invalid type: <describe(value)>, expected <expected>" at the value.
Error invalid_type(const Value& value, std::string_view expected);
// "invalid value: <describe(value)>, expected <expected>" at the value.
Error invalid_value(const Value& value, std::string_view expected);
// "invalid length <length>, expected <expected>" at the end of the array.
Error invalid_length(const Value& array, std::size_t length, std::string_view expected);

// ---------------------------------------------------------------------------------------------
// Leaf readers

Result<bool> read_bool(const Value& value);
Result<std::uint8_t> read_u8(const Value& value);
Result<std::uint16_t> read_u16(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
Result<std::int32_t> read_i32(const Value& value);
Result<std::int64_t> read_i64(const Value& value);
// Any number (integer or not) as the nearest 32-bit float; beyond the 32-bit range that is an
// infinity.
Result<float> read_f32(const Value& value);
// As read_f32, but a number whose nearest 32-bit float is infinite is refused (invalid value),
// so that whatever is accepted can be written and read back.
Result<float> read_finite_f32(const Value& value);
Result<double> read_f64(const Value& value);
Result<std::string> read_string(const Value& value);
// A string of exactly one character (one Unicode scalar value).
Result<char32_t> read_char(const Value& value);

// ---------------------------------------------------------------------------------------------
// Composite readers. Each returns a reader function usable wherever a leaf reader is.

template <class Read>
using ReadType = typename std::remove_cvref_t<std::invoke_result_t<Read, const Value&>>;

template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};
template <class Read>
using ReadValue = typename ResultValue<ReadType<Read>>::type;

// null reads as no value; anything else by `read`.
template <class Read>
auto nullable(Read read) {
  return [read](const Value& value) -> Result<std::optional<ReadValue<Read>>> {
    if (value.is_null()) return std::optional<ReadValue<Read>>();
    auto inner = read(value);
    if (!inner) return make_error(inner.error());
    return std::optional<ReadValue<Read>>(std::move(inner).value());
  };
}

// An array whose elements all read with `read`; the first failing element fails the whole.
template <class Read>
Result<std::vector<ReadValue<Read>>> read_array(const Value& value, const Read& read,
                                                std::string_view expected = "a sequence") {
  if (!value.is_array()) return invalid_type(value, expected);
  std::vector<ReadValue<Read>> out;
  out.reserve(value.items.size());
  for (const Value& item : value.items) {
    auto element = read(item);
    if (!element) return make_error(element.error());
    out.push_back(std::move(element).value());
  }
  return out;
}

template <class Read>
auto array_of(Read read) {
  return [read](const Value& value) { return read_array(value, read); };
}

// An array of exactly N elements read with `read` ("invalid length n, expected an array of
// length N" otherwise).
template <std::size_t N, class Read>
auto fixed_array(Read read) {
  return [read](const Value& value) -> Result<std::array<ReadValue<Read>, N>> {
    const std::string expected = "an array of length " + std::to_string(N);
    if (!value.is_array()) return invalid_type(value, expected);
    if (value.items.size() != N) return invalid_length(value, value.items.size(), expected);
    std::array<ReadValue<Read>, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto element = read(value.items[i]);
      if (!element) return make_error(element.error());
      out[i] = std::move(element).value();
    }
    return out;
  };
}

// An object read as a map from member names to values read with `read`; a name given twice
// takes the later value.
template <class Read>
Result<std::map<std::string, ReadValue<Read>>> read_map(const Value& value, const Read& read) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, ReadValue<Read>> out;
  for (const Member& member : value.members) {
    auto element = read(member.value);
    if (!element) return make_error(element.error());
    out.insert_or_assign(member.key, std::move(element).value());
  }
  return out;
}

template <class Read>
auto map_of(Read read) {
  return [read](const Value& value) { return read_map(value, read); };
}

// ---------------------------------------------------------------------------------------------
// Enumerations

// "unknown variant `given`, expected one of `A`, `B`, `C`" (or "expected `A`" for one name).
std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> names);

// The variant an enumeration value names, with its data.
struct Variant {
  std::size_t index = 0;
  const Value* data = nullptr;  // the member's value in the object form; nullptr for a string
  const Value* holder = nullptr;  // the enumeration value itself
};

// Reads the string form or the one-member object form and finds the variant among `names`
// (declaration order). `expected` names the type in messages ("enum OutputType").
Result<Variant> read_variant(const Value& value, std::span<const std::string_view> names,
                             std::string_view expected);

// A variant without data: the string "Name", or {"Name": null}. Returns the variant's index.
Result<std::size_t> read_unit_variant(const Value& value, std::span<const std::string_view> names,
                                      std::string_view expected);

// Reads a unit-only enumeration whose variants are numbered 0, 1, ... in the order of `names`.
template <class E, std::size_t N>
Result<E> read_enum(const Value& value, const std::array<std::string_view, N>& names,
                    std::string_view expected) {
  Result<std::size_t> index = read_unit_variant(value, names, expected);
  if (!index) return make_error(index.error());
  return static_cast<E>(index.value());
}

// ---------------------------------------------------------------------------------------------
// Records

// Reads one record from an object or from an array of its member values (see the rules at the
// top). Declare the members in declaration order, then call `read` once. Each member writes
// its destination as soon as it is read; on failure the caller discards the whole record.
class RecordReader {
 public:
  // `expected` names the record in messages ("struct ViewerBox").
  explicit RecordReader(std::string expected);
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // A member that must be present.
  template <class T, class Read>
  RecordReader& required(std::string_view key, T& out, Read read) {
    return add(key, true, bind(out, std::move(read)));
  }
  // A member that may be left out; `out` then keeps the value it holds (the default).
  template <class T, class Read>
  RecordReader& optional(std::string_view key, T& out, Read read) {
    return add(key, false, bind(out, std::move(read)));
  }
  // An earlier name of the member declared last: it fills the same member, and giving both
  // names is a duplicate.
  RecordReader& alias(std::string_view earlier_key);
  // The member declared last may be left out of an object but not out of the array form.
  RecordReader& required_in_array();
  // Members with unknown keys are handed to `out` (in text order) instead of being dropped.
  RecordReader& keep_unknown(std::vector<Member>& out);

  Status read(const Value& value);

 private:
  using Reader = std::function<Status(const Value&)>;
  struct Field {
    std::string key;
    std::vector<std::string> aliases;
    bool required = false;
    bool required_in_array = false;
    Reader read;
  };

  template <class T, class Read>
  static Reader bind(T& out, Read read) {
    return [&out, read = std::move(read)](const Value& value) -> Status {
      auto result = read(value);
      if (!result) return make_error(result.error());
      out = std::move(result).value();
      return {};
    };
  }
  RecordReader& add(std::string_view key, bool required, Reader read);
  Status read_object(const Value& value);
  Status read_array_form(const Value& value);
  const Field* find(std::string_view key) const;

  std::string expected_;
  std::vector<Field> fields_;
  std::vector<Member>* unknown_ = nullptr;
};

}  // namespace ovrex::json
