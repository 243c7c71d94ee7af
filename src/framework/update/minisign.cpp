/*
 * Checks a minisign signature over data with libsodium's Ed25519. It decodes the public-key and
 * signature documents, each a base64 text whose inner lines are again base64, and requires their
 * key ids to match. It then verifies the signature over either the data or its BLAKE2b-512 hash.
 * Last, it verifies the global signature over the signature plus trusted comment and looks for the
 * version token in that comment. sodium_init runs once per process, and every cryptographic
 * failure returns the same text.
 */
#include "framework/update/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace ovrex::framework::update {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

// call_once makes concurrent first callers wait for a single sodium_init; its result is cached, so
// a failed init fails every later verification.
bool sodium_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

// The output buffer starts at the input's size, never smaller than the decoded bytes, then shrinks
// to the decoded length. Blanks and line ends are skipped, and the check on end rejects any
// trailing text the decoder stopped before.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line, so
// 'a\nb\n' gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key line decodes to 42 bytes: a 2-byte algorithm tag, an 8-byte key id and the 32-byte
// Ed25519 key. Only the 'Ed' tag is accepted.
Result<PublicKey> decode_public_key(std::string_view pubkey_base64) {
  auto doc = base64_decode(pubkey_base64);
  if (!doc) return make_error(kInvalidEncoding);
  auto lines = lines_of(*doc);
  if (lines.size() < 2 || !starts_with(lines[0], "untrusted comment:")) return make_error(kInvalidEncoding);
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 42) return make_error(kInvalidEncoding);
  if (raw->substr(0, 2) != "Ed") return make_error("Unexpected signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

struct SignatureDoc {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The signature line decodes to 74 bytes (2-byte tag, 8-byte key id, 64-byte signature), and the
// fourth line to the 64-byte global signature; lines past the fourth are ignored. 'ED' marks a
// signature over the BLAKE2b-512 hash of the data, 'Ed' one over the data itself.
Result<SignatureDoc> decode_signature(std::string_view signature_base64) {
  auto doc = base64_decode(signature_base64);
  if (!doc) return make_error(kInvalidEncoding);
  auto lines = lines_of(*doc);
  if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") ||
      !starts_with(lines[2], "trusted comment: ")) {
    return make_error(kInvalidEncoding);
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return make_error(kInvalidEncoding);
  SignatureDoc sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg == "Ed") {
    sig.prehashed = false;
  } else {
    return make_error("This signature algorithm is not supported by this implementation");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Keeps everything after the prefix, the text names_version later searches and the global
  // signature covers.
  sig.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

// Looks for an exact whitespace-separated token. With version '1.2.3', 'timestamp:5 version:1.2.3'
// matches, while 'version:1.2.30' or 'xversion:1.2.3' do not.
bool names_version(std::string_view comment, std::string_view version) {
  const std::string wanted = "version:" + std::string(version);
  std::size_t pos = 0;
  while (pos < comment.size()) {
    while (pos < comment.size() && (comment[pos] == ' ' || comment[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    if (end > pos && comment.substr(pos, end - pos) == wanted) return true;
    pos = end;
  }
  return false;
}

}  // namespace

Status minisign_verify(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::string_view data, std::string_view expected_version) {
  if (!sodium_ready()) return make_error("The signature verification failed");
  auto key = decode_public_key(pubkey_base64);
  if (!key) return key.failure();
  auto sig = decode_signature(signature_base64);
  if (!sig) return sig.failure();
  // Compared before any cryptography, so a signature from another key gets its own message.
  if (sig->key_id != key->key_id) {
    return make_error("The signature was created with a different key than the one provided");
  }
  int rc = 0;
  if (sig->prehashed) {
    std::array<unsigned char, 64> hash{};
    // A 64-byte output with no key gives the BLAKE2b-512 digest that an 'ED' signature covers.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    rc = crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->key.data());
  } else {
    rc = crypto_sign_verify_detached(sig->signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key->key.data());
  }
  if (rc != 0) return make_error("The signature verification failed");
  // The global message is the 64 signature bytes followed by the trusted comment, so neither the
  // comment nor the version in it can change without the key.
  std::string global_message(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  global_message += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key->key.data()) != 0) {
    return make_error("The signature verification failed");
  }
  // Runs last, so the version is read only from a comment whose global signature verified.
  if (!names_version(sig->trusted_comment, expected_version)) {
    return make_error("The signature verification failed");
  }
  return Status::success();
}

}  // namespace ovrex::framework::update
