// The update endpoints from the environment (OVREX_UPDATE_ENDPOINTS) in place of the compiled-in
// ones, and the test programs' own guard against the product's update service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/update/update_manager.h"
#include "framework/update/updater.h"
#include "support/process.h"
#include "support/wait.h"

namespace ovrex::framework::update {
namespace {

// Each row gives a raw variable value and the endpoints it must yield; blank and empty entries
// vanish, and anything else passes through unchecked, even "not a url".
TEST(UpdateEndpoints, ListIsSplitAtCommasWithBlanksAndEmptyEntriesDropped) {
  struct Case {
    const char* text;
    std::vector<std::string> endpoints;
  } cases[] = {
      {"", {}},
      {"  \t", {}},
      {",", {}},
      {"https://a.example/u", {"https://a.example/u"}},
      {" https://a.example/u , https://b.example/{{arch}} ", {"https://a.example/u", "https://b.example/{{arch}}"}},
      {"https://a.example/u,,https://b.example/v,", {"https://a.example/u", "https://b.example/v"}},
      {"not a url", {"not a url"}},
  };
  // The quotes around the text in the failure message make leading and trailing blanks visible.
  for (const auto& c : cases) EXPECT_EQ(split_endpoint_list(c.text), c.endpoints) << '"' << c.text << '"';
}

// The first argument stands for the variable's value and replaces only the endpoint list; the
// second, an authorities file, is kept only together with replaced endpoints.
TEST(UpdateEndpoints, VariableReplacesOnlyTheEndpointsAndTheKeyStaysCompiledIn) {
  // nullptr stands for an unset variable, so the compiled-in endpoints are used.
  const UpdaterConfig product = product_update_config(nullptr, "/tmp/ca.pem");
  ASSERT_FALSE(product.endpoints.empty());
  // rfind at position 0 is a prefix test: every compiled-in endpoint must use https.
  for (const auto& e : product.endpoints) EXPECT_EQ(e.rfind("https://", 0), 0u) << e;
  EXPECT_TRUE(product.test_ca_file.empty()) << "the authorities file counts only with endpoints of one's own";
  EXPECT_FALSE(product.pubkey.empty());
  EXPECT_EQ(product.current_version, "1.0.88");

  const UpdaterConfig replaced = product_update_config("https://127.0.0.1:9/r", "/tmp/ca.pem");
  EXPECT_EQ(replaced.endpoints, std::vector<std::string>{"https://127.0.0.1:9/r"});
  EXPECT_EQ(replaced.test_ca_file, "/tmp/ca.pem");
  EXPECT_EQ(replaced.pubkey, product.pubkey);
  EXPECT_EQ(replaced.current_version, product.current_version);
  // A replacement list without an authorities file leaves the field empty rather than keeping some
  // earlier value.
  EXPECT_TRUE(product_update_config("https://127.0.0.1:9/r", nullptr).test_ca_file.empty());
}

TEST(UpdateEndpoints, EmptyVariableMeansNoEndpointsAndACheckFailsAtOnce) {
  // An empty string differs from nullptr: a variable that is set but empty gives no endpoints at
  // all instead of falling back to the compiled-in ones.
  const UpdaterConfig none = product_update_config("", nullptr);
  EXPECT_TRUE(none.endpoints.empty());
  // With no endpoints the check returns its error text at once, without any request.
  const CheckResult result = run_check(none, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "No update endpoints are configured");
}

TEST(UpdateEndpoints, PlainHttpAndNonUrlEntriesAreRefusedWithoutConnecting) {
  // A listener that would see any connection attempt.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves port 0, so the system picks a free port, which getsockname reads
  // back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string http = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/release";

  // The plain-http entry is refused with a failure text that starts with the general message and
  // carries the https-only reason.
  const CheckResult plain = run_check(product_update_config(http.c_str(), nullptr), nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(plain));
  const std::string& text = std::get<std::string>(plain);
  EXPECT_EQ(text.rfind("Could not fetch a valid release description from any update endpoint: ", 0), 0u) << text;
  EXPECT_NE(text.find("only https addresses are allowed"), std::string::npos) << text;

  // The http entry comes first and the non-URL second, yet the error names the non-URL, so the
  // whole list is validated before anything is fetched.
  const std::string list = http + ",not a url";
  const CheckResult bad = run_check(product_update_config(list.c_str(), nullptr), nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_EQ(std::get<std::string>(bad).rfind("invalid update endpoint 'not a url': ", 0), 0u);

  // accept failing with EAGAIN or EWOULDBLOCK shows no connection is queued, so neither check
  // reached the listener.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "nothing connected";
  ::close(listener);
}

TEST(UpdateEndpoints, TestProgramsAndTheirChildrenStartWithNoEndpoints) {
  // The test program itself runs with the variable set and empty, so no test can reach the
  // product's compiled-in update service.
  const char* own = std::getenv(kEndpointsVariable);
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own, "");
  // The product's manager built here has no endpoints: its check fails without a request.
  UpdateManager m = build_update_manager();
  EXPECT_TRUE(m.config.endpoints.empty());
  m.check_now();
  // Polls until the background check leaves Checking; eventually gives up after its time-out.
  ASSERT_TRUE(test::eventually([&] {
    m.poll();
    return m.status.state != UpdateState::Checking;
  }));
  EXPECT_EQ(m.status.state, UpdateState::CheckFailed);
  EXPECT_EQ(m.status.error, "No update endpoints are configured");

  test::ProcessOptions options;
  // With no extras, base_env passes the empty variable on to children; the newline on each side of
  // the pattern makes it match a whole line of env's output.
  options.env = test::base_env({});
  EXPECT_NE(test::run_process("/usr/bin/env", options).out.find("\nOVREX_UPDATE_ENDPOINTS=\n"), std::string::npos);
  // An explicit value replaces the empty one instead of adding a second line beside it, which the
  // last check confirms.
  options.env = test::base_env({{kEndpointsVariable, "https://127.0.0.1:9/r"}});
  const std::string out = test::run_process("/usr/bin/env", options).out;
  EXPECT_NE(out.find("OVREX_UPDATE_ENDPOINTS=https://127.0.0.1:9/r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("OVREX_UPDATE_ENDPOINTS=\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ovrex::framework::update
