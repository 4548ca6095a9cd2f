// The window child, against the built program: how it tells a correctly
// started window from a wrongly started one.
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

TEST(WindowChild, SecretLineAndInstallIdDecideTheExit) {
  const std::string secret(64, 'a');
  struct Case {
    std::string input, install_id;
    int code;
  };
  std::vector<Case> cases = {
      {"ABC\n", "0123456789abcdef", 1},
      {secret + "\n", "0123456789abcdef", 3},
      {"  " + secret + "  \nmore\n", "0123456789abcdef", 3},
      {std::string(64, 'A') + "\n", "0123456789abcdef", 1},
      {std::string(63, 'a') + "\n", "0123456789abcdef", 1},
      {secret, "0123456789abcdef", 1},  // no line end
      {"", "0123456789abcdef", 1},
      {secret + "\n", "0123456789abcde", 1},
      {secret + "\n", "0123456789ABCDEF", 1},
  };
  for (const Case& c : cases) {
    base::ProcessOptions opts;
    opts.argv = {FERNWICK_BIN, "--app-window", c.install_id};
    auto r = base::Run(opts, c.input, std::chrono::seconds(20));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status.code, c.code) << c.input.substr(0, 10) << " " << c.install_id;
    EXPECT_EQ(r->err, c.code == 3 ? "app window: this build has no web view for this OS\n"
                                  : "app window: Fernwick did not start this window\n");
    EXPECT_EQ(r->out, "");
  }
}

}  // namespace
}  // namespace fernwick::testing
