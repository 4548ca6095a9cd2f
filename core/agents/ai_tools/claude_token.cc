#include "core/agents/ai_tools/claude_token.h"

#include "core/system/keyring_items/keyring_items.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {
namespace {

constexpr auto kKeyringLimit = std::chrono::seconds(10);
constexpr size_t kMaxRecord = 1 << 20;

std::unexpected<base::Error> NoSignIn() { return base::Fail(std::string(kNoClaudeSignIn)); }

}  // namespace

KeyringFn SystemKeyring() {
  return [](const base::Context&) -> base::Result<std::pair<std::string, bool>> {
    auto got = keyring::LookupAccountItem(std::string(kClaudeService), kKeyringLimit);
    if (!got) return base::Fail(got.error());
    return std::pair{std::move(got->secret), got->found};
  };
}

base::Result<Token> ParseClaudeRecord(std::string_view bytes) {
  auto v = json::Read(bytes);
  if (!v || !v->IsObject()) return NoSignIn();
  const json::Value& oauth = (*v)["claudeAiOauth"];
  const json::Value& access = oauth["accessToken"];
  if (!access.IsString() || access.string().empty()) return NoSignIn();
  Token t;
  t.access = access.string();
  const double at = oauth["expiresAt"].DoubleOr(0);
  if (at > 1e12) {
    t.expires = base::SysTime(std::chrono::milliseconds(static_cast<int64_t>(at)));
  } else if (at > 0) {
    t.expires = base::SysTime(std::chrono::seconds(static_cast<int64_t>(at)));
  }
  return t;
}

base::Result<Token> ReadClaudeToken(const base::Context& ctx, const std::string& home, const KeyringFn& keyring) {
  if (keyring) {
    auto item = keyring(ctx);
    TRY(ctx.Err());
    if (item && item->second) {
      if (auto t = ParseClaudeRecord(item->first)) return t;
    }
  }
  auto bytes = base::ReadFileLimited(base::filepath::Join(home, ".claude", ".credentials.json"), kMaxRecord);
  if (!bytes) return NoSignIn();
  return ParseClaudeRecord(*bytes);
}

}  // namespace fernwick::aitools
