#include "core/agents/ai_tools/claude_token.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/system/keyring_items/keyring_items.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::aitools {
namespace {

namespace fs = std::filesystem;

base::SysTime Seconds(int64_t s) { return base::SysTime(std::chrono::seconds(s)); }

TEST(ClaudeToken, Records) {
  struct Case {
    std::string record;
    bool ok;
    std::string access;
    base::SysTime expires;
  } cases[] = {
      {R"({"claudeAiOauth":{"accessToken":"sk-a","expiresAt":1700000000000}})", true, "sk-a", Seconds(1700000000)},
      {R"({"claudeAiOauth":{"accessToken":"sk-a","expiresAt":1700000000}})", true, "sk-a", Seconds(1700000000)},
      {R"({"claudeAiOauth":{"accessToken":"sk-a","expiresAt":1700000000123}})", true, "sk-a",
       Seconds(1700000000) + std::chrono::milliseconds(123)},
      {R"({"claudeAiOauth":{"accessToken":"sk-b"},"other":1})", true, "sk-b", base::SysTime{}},
      {R"({"claudeAiOauth":{"accessToken":"sk-c","expiresAt":0}})", true, "sk-c", base::SysTime{}},
      {R"({"claudeAiOauth":{"accessToken":""}})", false, "", {}},
      {R"({"claudeAiOauth":{}})", false, "", {}},
      {"not json", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto t = ParseClaudeRecord(c.record);
    ASSERT_EQ(t.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(t.error().message(), kNoClaudeSignIn);
      continue;
    }
    EXPECT_EQ(t->access, c.access);
    EXPECT_EQ(t->expires, c.expires);
  }
}

TEST(ClaudeToken, KeyringFirstThenTheFile) {
  base::ScopedTempDir home;
  auto keyring = [](std::string text, bool found, bool fails) -> KeyringFn {
    return [=](const base::Context&) -> base::Result<std::pair<std::string, bool>> {
      if (fails) return base::Fail("secret: keyring: no Secret Service");
      return std::pair{text, found};
    };
  };
  const KeyringFn none = keyring("", false, false);
  EXPECT_EQ(ReadClaudeToken(base::Background(), home.path(), none).error().message(), kNoClaudeSignIn);
  ASSERT_TRUE(base::MkdirAll(home.Sub(".claude")));
  ASSERT_TRUE(base::WriteFile(home.Sub(".claude/.credentials.json"), R"({"claudeAiOauth":{"accessToken":"from-file"}})"));
  struct Case {
    KeyringFn keyring;
    std::string access;
  } cases[] = {
      {keyring(R"({"claudeAiOauth":{"accessToken":"from-keyring"}})", true, false), "from-keyring"},
      {none, "from-file"},
      {keyring("", false, true), "from-file"},
      {keyring(R"({"claudeAiOauth":{"accessToken":""}})", true, false), "from-file"},
  };
  for (const Case& c : cases) {
    auto t = ReadClaudeToken(base::Background(), home.path(), c.keyring);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->access, c.access);
  }
}

// The system keyring needs a Secret Service: the outer test starts a
// private D-Bus session with gnome-keyring and runs the inner test in it.
TEST(ClaudeToken, SystemKeyringUnderPrivateSession) {
  if (std::getenv("FW_TOKEN_INNER")) GTEST_SKIP() << "outer test only";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!base::LookPath(tool)) GTEST_SKIP() << tool << " is not installed, so no Secret Service can run here";
  }
  fs::path home = fs::temp_directory_path() / ("claude-keyring-" + std::to_string(::getpid()));
  fs::create_directories(home);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string script = "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec '" +
                       self + "' --gtest_filter=ClaudeToken.SystemKeyringInner";
  base::ProcessOptions opts;
  opts.argv = {"dbus-run-session", "--", "bash", "-c", script};
  opts.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
              {"XDG_RUNTIME_DIR", home.string()}, {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
              {"USER", keyring::LoginName()}, {"FW_TOKEN_INNER", "1"}};
  auto r = base::Run(opts, "", std::chrono::seconds(60));
  std::error_code ec;
  fs::remove_all(home, ec);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->status.ok()) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
}

TEST(ClaudeToken, SystemKeyringInner) {
  if (!std::getenv("FW_TOKEN_INNER")) GTEST_SKIP() << "runs inside the session of SystemKeyringUnderPrivateSession";
  base::ScopedTempDir home;
  ASSERT_TRUE(base::MkdirAll(home.Sub(".claude")));
  ASSERT_TRUE(base::WriteFile(home.Sub(".claude/.credentials.json"), R"({"claudeAiOauth":{"accessToken":"from-file"}})"));
  auto before = ReadClaudeToken(base::Background(), home.path());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->access, "from-file") << "no keyring item yet";
  ASSERT_TRUE(keyring::StoreAccountItem(std::string(kClaudeService), "Claude Code",
                                       R"({"claudeAiOauth":{"accessToken":"from-keyring","expiresAt":1700000000}})"));
  auto after = ReadClaudeToken(base::Background(), home.path());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->access, "from-keyring");
  EXPECT_EQ(after->expires, Seconds(1700000000));
}

}  // namespace
}  // namespace fernwick::aitools
