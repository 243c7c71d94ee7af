#pragma once
// What tests of the update service make at test time (never committed): a certificate authority
// with a server certificate for 127.0.0.1 (openssl), minisign key pairs and signatures (the
// minisign tool), release archives with their installation manifest, and the base64 text the
// release description and the update settings carry.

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

// Marks `folder` as a release's installation: writes its manifest ("ovrex-install-manifest.txt")
// naming `program` and listing every regular file in the folder, as a release archive carries it.
void write_install_manifest(const std::filesystem::path& folder, const std::string& program = "quarn-ovrex");

// A release archive of `folder`'s contents, manifest included: `archive` (relative to `dir`), a
// gzip-compressed tar.
::testing::AssertionResult make_release_archive(const std::filesystem::path& dir, const std::filesystem::path& folder,
                                                const std::string& archive);

std::string read_bytes(const std::filesystem::path& file);
std::string base64(const std::string& bytes);

}  // namespace ovrex::test
