#include "core/agents/agent_token/agent_token.h"

#include <chrono>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {
namespace {

bool IsToken(std::string_view s) { return base::IsLowerHex(s, 64); }

// A write's temporary: "agent-token." and 16 hexadecimal digits.
bool IsTemporary(std::string_view name) {
  constexpr std::string_view kPrefix = "agent-token.";
  if (!base::HasPrefix(name, kPrefix) || name.size() != kPrefix.size() + 16) return false;
  for (char c : name.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporaries that a start killed mid-write left. One younger
// than a minute may be another start's write under way (the token is loaded
// before the single-instance lock), so it stays.
void SweepTemporaries(const std::string& dir) {
  auto entries = base::ListDirInfo(dir);
  if (!entries) return;
  const auto old = std::chrono::system_clock::now() - std::chrono::minutes(1);
  for (const base::DirEntryInfo& e : *entries) {
    if (IsTemporary(e.name) && e.info.mtime < old) (void)base::Remove(base::filepath::Join(dir, e.name));
  }
}

}  // namespace

base::Result<AgentToken> LoadAgentToken(const std::string& dir) {
  SweepTemporaries(dir);
  std::string file = base::filepath::Join(dir, "agent-token");
  auto text = base::ReadFileLimited(file, 4096);
  if (text) {
    std::string t = base::TrimSpace(*text);
    if (IsToken(t)) return AgentToken{t, file};
  } else if (!text.error().Is(base::kNotExist) && !text.error().Is(base::kTooLarge)) {
    return base::Fail(text.error());
  }
  std::string token = base::RandomHex(32);
  // A reader (the agent command, another start) sees the old whole file or
  // the new one; the temporary "agent-token.<hex>" goes on any failure.
  base::WriteOptions opts;
  opts.mode = 0600;
  opts.temp_prefix = "agent-token.";
  TRY(base::WriteFileAtomic(file, token + "\n", opts));
  return AgentToken{token, file};
}

}  // namespace fernwick::host
