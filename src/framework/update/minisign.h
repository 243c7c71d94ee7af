#pragma once
// Verification of minisign signatures (Ed25519, libsodium). A public key is given as the base64
// text of a minisign public-key document ("untrusted comment: ..." line, then the key line); a
// signature as the base64 text of a minisign signature document (untrusted comment, signature
// line, "trusted comment: ..." line, global signature line). Both pre-hashed (BLAKE2b-512) and
// legacy signatures are accepted. The global signature over the trusted comment is always
// checked, and the trusted comment must name the expected version as the whitespace-separated
// token "version:<version>", so that an older signed package cannot be offered as a newer one.

#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::framework::update {

Status minisign_verify(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::string_view data, std::string_view expected_version);

}  // namespace ovrex::framework::update
