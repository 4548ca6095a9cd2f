#include "core/apps/powers/served.h"

#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"

namespace fernwick::pageapps {

namespace {

// 32 lower-case hexadecimal digits, as minted tokens are.
bool TokenShape(std::string_view t) {
  if (t.size() != 32) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Served::Served() : Served(base::SystemClock(), [](size_t n) { return base::RandomBytes(n); }) {}

Served::Served(const base::Clock& clock, RandomSource random) : clock_(clock), random_(std::move(random)) {}

std::string Served::Mint(std::string path, std::string hash, std::vector<std::string> unpinned,
                         std::vector<std::string> can, std::string_view asked) {
  std::lock_guard lock(mu_);
  std::string token = TokenShape(asked) && !tokens_.contains(std::string(asked)) ? std::string(asked)
                                                                                 : base::HexEncode(random_(16));
  const auto now = clock_.Now();
  auto oldest = tokens_.end();
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (now - it->second.at > kServedTokenLife) {
      it = tokens_.erase(it);
      continue;
    }
    if (oldest == tokens_.end() || it->second.at < oldest->second.at) oldest = it;
    ++it;
  }
  if (tokens_.size() >= kMaxServedTokens && oldest != tokens_.end()) tokens_.erase(oldest);
  tokens_[token] = Entry{Loaded{std::move(path), std::move(hash), std::move(unpinned), std::move(can)}, now};
  return token;
}

std::optional<Loaded> Served::Claim(const std::string& token, const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  tokens_.erase(it);
  if (clock_.Now() - e.at > kServedTokenLife || e.loaded.Path != path || e.loaded.Hash.empty()) return std::nullopt;
  return std::move(e.loaded);
}

}  // namespace fernwick::pageapps
