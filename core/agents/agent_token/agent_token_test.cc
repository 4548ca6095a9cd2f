#include "core/agents/agent_token/agent_token.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lib/base/file_util.h"

namespace fernwick::host {
namespace {

constexpr const char* kGood = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

bool IsFreshToken(const std::string& t) {
  if (t.size() != 64) return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(AgentToken, KeptOrReplaced) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool kept;
  };
  std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  std::vector<Case> cases = {
      {"no file", std::nullopt, false},
      {"with newline and spaces", std::string("  ") + kGood + " \n", true},
      {"upper-case digits", upper + "\n", false},
      {"63 digits", std::string(kGood).substr(1) + "\n", false},
      {"empty", "", false},
      {"far too long", std::string(10000, 'a'), false},
  };
  for (const Case& c : cases) {
    base::ScopedTempDir dir;
    std::string file = dir.Sub("agent-token");
    if (c.content) {
      ASSERT_TRUE(base::WriteFile(file, *c.content, 0644));
    }
    auto t = LoadAgentToken(dir.path());
    ASSERT_TRUE(t.has_value()) << c.name << ": " << t.error().message();
    EXPECT_EQ(t->file, file) << c.name;
    if (c.kept) {
      EXPECT_EQ(t->token, kGood) << c.name;
      EXPECT_EQ(*base::ReadFile(file), *c.content) << c.name;  // left as it was
      continue;
    }
    EXPECT_TRUE(IsFreshToken(t->token)) << c.name << ": " << t->token;
    EXPECT_EQ(*base::ReadFile(file), t->token + "\n") << c.name;
    EXPECT_EQ(base::Stat(file)->mode & 0777, 0600u) << c.name;
    auto names = base::ListDir(dir.path());
    ASSERT_TRUE(names.has_value());
    ASSERT_EQ(names->size(), 1u) << c.name << ": a temporary file was left";
    // The next start keeps what this one wrote.
    auto again = LoadAgentToken(dir.path());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->token, t->token) << c.name;
  }
}

TEST(AgentToken, OldTemporariesAreSweptAndFreshOnesKept) {
  base::ScopedTempDir dir;
  const std::string stale = dir.Sub("agent-token.0123456789abcdef");
  const std::string fresh = dir.Sub("agent-token.fedcba9876543210");
  const std::string other = dir.Sub("agent-token.notes");
  for (const std::string& p : {stale, fresh, other}) ASSERT_TRUE(base::WriteFile(p, "x"));
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(stale, hour_ago);
  std::filesystem::last_write_time(other, hour_ago);
  ASSERT_TRUE(LoadAgentToken(dir.path()).has_value());
  EXPECT_FALSE(base::Exists(stale));
  EXPECT_TRUE(base::Exists(fresh)) << "another start may be writing it";
  EXPECT_TRUE(base::Exists(other)) << "not a temporary of ours";
}

TEST(AgentToken, UnreadableFileStopsTheStart) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::MkdirAll(dir.Sub("agent-token")));
  auto t = LoadAgentToken(dir.path());
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(base::Stat(dir.Sub("agent-token"))->mode & S_IFDIR);
}

}  // namespace
}  // namespace fernwick::host
