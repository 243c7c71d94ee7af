#pragma once
// What tests of the update service make at test time (never committed): a certificate authority
// with a server certificate for 127.0.0.1 (openssl), minisign key pairs and signatures (the
// minisign tool), and the base64 text the release description and the update settings carry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ovrex::test {

// Runs a tool in `cwd` with the process runner; fails with what it printed when it fails.
::testing::AssertionResult run_tool(const std::string& program, std::vector<std::string> args,
                                    const std::filesystem::path& cwd);

// In `dir`: "ca.pem" (the authority to trust), "server.pem" and "server.key" (a certificate for
// 127.0.0.1 issued by it).
::testing::AssertionResult make_test_certificates(const std::filesystem::path& dir);

// In `dir`: "<stem>.pub" and "<stem>.key", a minisign key pair without a password.
::testing::AssertionResult make_minisign_key(const std::filesystem::path& dir, const std::string& stem);

// Signs `file` (relative to `dir`) with "<stem>.key" into `signature` (default: "<file>.minisig")
// with this trusted comment; `legacy` makes a signature that is not pre-hashed.
::testing::AssertionResult minisign_sign(const std::filesystem::path& dir, const std::string& stem,
                                         const std::string& file, const std::string& trusted_comment,
                                         const std::string& signature = "", bool legacy = false);

std::string read_bytes(const std::filesystem::path& file);
std::string base64(const std::string& bytes);

}  // namespace ovrex::test
