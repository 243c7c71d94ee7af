/*
 * Produces the update tests' fixtures at run time by running external tools and writing files.
 * run_tool is the only way a child process is started here; each generator builds its tool's
 * argument list and passes it to run_tool with a working directory, so relative names such as
 * "ca.key" land in that directory. The certificate steps run in a fixed order, each needing the
 * files of the one before. The release archive writes its manifest before tar runs, so the
 * manifest is packed along with the rest.
 */
#include "support/update_test_kit.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ovrex::test {

::testing::AssertionResult run_tool(const std::string& program, std::vector<std::string> args,
                                    const std::filesystem::path& cwd) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = base_env({});
  options.cwd = cwd;
  const ProcessResult result = run_process(program, options);
  // Success means exit status zero only; otherwise the message carries the program, then its
  // standard error and standard output, so a failing test shows the tool's own complaint.
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << program << ": " << result.err << result.out;
}

::testing::AssertionResult make_test_certificates(const std::filesystem::path& dir) {
  // Elliptic-curve keys: made in a few milliseconds.
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca = {"req", "-x509"};
  ca.insert(ca.end(), key.begin(), key.end());
  // The authority is self-signed and valid for two days; its key and certificate must exist before
  // the third step can sign with them.
  ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Update Test CA"});
  if (auto r = run_tool("/usr/bin/openssl", ca, dir); !r) return r;
  write_text(dir / "san.ext", "subjectAltName=IP:127.0.0.1\n");
  std::vector<std::string> csr = {"req"};
  csr.insert(csr.end(), key.begin(), key.end());
  csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  if (auto r = run_tool("/usr/bin/openssl", csr, dir); !r) return r;
  // -CAcreateserial lets openssl create the serial file beside ca.pem when none exists yet, so the
  // first signing in a fresh directory does not fail.
  return run_tool("/usr/bin/openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                       "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext"},
                  dir);
}

::testing::AssertionResult make_minisign_key(const std::filesystem::path& dir, const std::string& stem) {
  // -W makes the secret key without a password, so later signing runs without a prompt.
  return run_tool("/usr/bin/minisign", {"-G", "-W", "-p", stem + ".pub", "-s", stem + ".key"}, dir);
}

::testing::AssertionResult minisign_sign(const std::filesystem::path& dir, const std::string& stem,
                                         const std::string& file, const std::string& trusted_comment,
                                         const std::string& signature, bool legacy) {
  std::vector<std::string> args = {"-S"};
  if (legacy) args.push_back("-l");
  args.insert(args.end(), {"-s", stem + ".key", "-m", file, "-t", trusted_comment});
  // An empty name leaves -x out, so minisign picks its own output name.
  if (!signature.empty()) args.insert(args.end(), {"-x", signature});
  return run_tool("/usr/bin/minisign", args, dir);
}

void write_install_manifest(const std::filesystem::path& folder, const std::string& program) {
  const std::string name = "ovrex-install-manifest.txt";
  std::vector<std::string> files;
  // Nested files are listed by their path relative to folder with forward slashes, e.g.
  // "bin/tool".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so symlinks to files are excluded explicitly.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string rel = entry.path().lexically_relative(folder).generic_string();
    // The manifest leaves itself out, so rewriting it in a folder that already has one gives the
    // same list.
    if (rel != name) files.push_back(rel);
  }
  // Sorting makes the manifest independent of the directory iteration order.
  std::sort(files.begin(), files.end());
  std::string text = "# installation manifest\nprogram: " + program + "\n";
  for (const auto& f : files) text += "file: " + f + "\n";
  write_text(folder / name, text);
}

::testing::AssertionResult make_release_archive(const std::filesystem::path& dir, const std::filesystem::path& folder,
                                                const std::string& archive) {
  write_install_manifest(folder);
  // -C folder with "." packs the folder's contents rather than the folder itself, so entries start
  // with "./".
  return run_tool("/usr/bin/tar", {"-czf", archive, "-C", folder.string(), "."}, dir);
}

std::string read_bytes(const std::filesystem::path& file) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Going through unsigned char keeps bytes above 127 from sign-extending into the high bits of v.
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  // Each full three-byte group becomes four characters; empty input skips the loop and both tails
  // and returns an empty string. With 5 bytes the loop ends at i = 3, and 3 + 2 == 5 picks the
  // two-byte tail: 8 characters, one '='.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  // One leftover byte gives two characters and two '='; with 4 bytes the loop stops at i = 3 and 3
  // + 1 == 4.
  if (i + 1 == bytes.size()) {
    const unsigned v = at(i) << 16;
    out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace ovrex::test
