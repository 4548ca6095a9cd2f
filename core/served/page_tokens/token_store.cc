#include "core/served/page_tokens/token_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/served/page_tokens/rel_paths.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::pagetokens {
namespace {

bool SecureRandom(std::string* out) {
  auto bytes = base::SecureRandomBytes(32);
  if (!bytes || bytes->size() != 32) return false;
  *out = std::move(*bytes);
  return true;
}

std::string Hex(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The path below the folder the folder move rule selects: rel begins with
// prefix, exactly or both in lower case; the rest after it.
bool UnderFolder(const std::string& rel, const std::string& prefix, std::string* rest) {
  if (rel.size() < prefix.size()) return false;
  if (!rel.starts_with(prefix) && !base::EqualFold(std::string_view(rel).substr(0, prefix.size()), prefix))
    return false;
  *rest = rel.substr(prefix.size());
  return true;
}

}  // namespace

int64_t TodayUTC() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
}

bool WellFormedToken(std::string_view text) { return base::IsLowerHex(text, 64); }

PageTokenStore::PageTokenStore(std::string base_dir, Changed changed)
    : base_dir_(std::move(base_dir)), changed_(std::move(changed)), today_(TodayUTC), random_(SecureRandom) {}

void PageTokenStore::Signal(bool urgent) const {
  if (changed_) changed_(urgent);
}

void PageTokenStore::TouchLocked(const std::string& token) {
  const int64_t day = today_();
  auto [it, made] = used_.try_emplace(token, day);
  if (!made && it->second == day) return;
  it->second = day;
  Signal(false);
}

void PageTokenStore::NotePrevLocked(const std::string& token, const std::string& old, const std::string& current) {
  if (old.empty() || SameDocRel(base_dir_, old, current)) return;
  std::vector<std::string>& list = prev_rel_[token];
  std::vector<std::string> next = {old};
  for (const std::string& p : list) {
    if (next.size() >= kMaxPrevious) break;
    if (p == old || SameDocRel(base_dir_, p, current)) continue;
    next.push_back(p);
  }
  list = std::move(next);
}

void PageTokenStore::RemoveLocked(const std::string& token) {
  auto it = by_token_.find(token);
  if (it == by_token_.end()) return;
  auto key = by_rel_.find(CanonicalRelKey(it->second));
  if (key != by_rel_.end() && key->second == token) by_rel_.erase(key);
  by_token_.erase(it);
  prev_rel_.erase(token);
  used_.erase(token);
}

std::string PageTokenStore::Mint(std::string_view rel) {
  if (rel.find('\\') != std::string_view::npos || HasDotDotSegment(rel)) return "";
  const std::string clean = CleanLensRel(rel);
  if (clean.empty()) return "";
  std::lock_guard lock(mu_);
  const std::string key = base::ToLower(clean);
  if (auto it = by_rel_.find(key); it != by_rel_.end()) return it->second;
  std::string bytes;
  if (!random_(&bytes) || bytes.size() != 32) return "";
  std::string token = Hex(bytes);
  if (by_token_.contains(token)) return "";
  by_token_[token] = clean;
  by_rel_[key] = token;
  TouchLocked(token);
  return token;
}

bool PageTokenStore::Lookup(std::string_view token, std::string* rel) {
  if (token.empty()) return false;
  std::lock_guard lock(mu_);
  auto it = by_token_.find(std::string(token));
  if (it == by_token_.end()) return false;
  if (rel) *rel = it->second;
  TouchLocked(it->first);
  return true;
}

bool PageTokenStore::Matches(std::string_view token, std::string_view rel) {
  std::string path;
  return Lookup(token, &path) && SameDocRel(base_dir_, path, rel);
}

bool PageTokenStore::MatchesPrev(std::string_view token, std::string_view rel) {
  if (token.empty() || rel.empty() || base_dir_.empty()) return false;
  std::vector<std::string> prev;
  {
    std::lock_guard lock(mu_);
    auto it = prev_rel_.find(std::string(token));
    if (it == prev_rel_.end()) return false;
    prev = it->second;
  }
  for (const std::string& p : prev) {
    if (!SameDocRel(base_dir_, p, rel)) continue;
    struct stat st {};
    const std::string path = base::filepath::Join(base_dir_, p);
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  }
  return false;
}

std::string PageTokenStore::FirstNamingLocked(const std::string& rel) const {
  if (auto it = by_rel_.find(base::ToLower(rel)); it != by_rel_.end()) {
    if (SameDocRel(base_dir_, by_token_.at(it->second), rel)) return it->second;
  }
  for (const auto& [token, path] : by_token_)
    if (SameDocRel(base_dir_, path, rel)) return token;
  return "";
}

std::string PageTokenStore::Peek(std::string_view rel) {
  std::lock_guard lock(mu_);
  return FirstNamingLocked(CleanLensRel(rel));
}

std::vector<std::string> PageTokenStore::SelectLocked(const std::string& rel, bool folder) const {
  std::vector<std::string> out;
  const std::string prefix = rel + "/";
  std::string rest;
  for (const auto& [token, path] : by_token_) {
    if (folder ? UnderFolder(path, prefix, &rest) : SameDocRel(base_dir_, path, rel)) out.push_back(token);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void PageTokenStore::Move(std::string_view from, std::string_view to, bool folder) {
  const std::string a = CleanLensRel(from), b = CleanLensRel(to);
  if (a.empty() || b.empty()) return;
  std::lock_guard lock(mu_);
  const std::vector<std::string> moving = SelectLocked(a, folder);
  const std::string prefix = a + "/";
  for (const std::string& token : moving) {
    const std::string old = by_token_.at(token);
    std::string rest;
    std::string now = b;
    if (folder && UnderFolder(old, prefix, &rest)) now = b + "/" + rest;
    auto key = by_rel_.find(CanonicalRelKey(old));
    if (key != by_rel_.end() && key->second == token) by_rel_.erase(key);
    by_token_[token] = now;
    by_rel_[CanonicalRelKey(now)] = token;
    NotePrevLocked(token, old, now);
  }
  if (!moving.empty()) Signal(false);
}

void PageTokenStore::Retire(std::string_view rel, bool folder) {
  const std::string a = CleanLensRel(rel);
  if (a.empty()) return;
  std::lock_guard lock(mu_);
  const std::vector<std::string> gone = SelectLocked(a, folder);
  for (const std::string& token : gone) RemoveLocked(token);
  if (!gone.empty()) Signal(true);
}

std::string PageTokenStore::Take(std::string_view rel) {
  const std::string clean = CleanLensRel(rel);
  if (clean.empty()) return "";
  std::lock_guard lock(mu_);
  std::string token = FirstNamingLocked(clean);
  if (token.empty()) return "";
  RemoveLocked(token);
  Signal(true);
  return token;
}

void PageTokenStore::Adopt(std::string_view token_in, std::string_view rel, std::string_view old) {
  const std::string token(token_in), clean = CleanLensRel(rel);
  if (token.empty() || clean.empty()) return;
  std::lock_guard lock(mu_);
  const std::string key = base::ToLower(clean);
  bool pushed_out = false;
  if (auto it = by_rel_.find(key); it != by_rel_.end() && it->second != token) {
    RemoveLocked(std::string(it->second));
    pushed_out = true;
  }
  if (auto it = by_token_.find(token); it != by_token_.end()) {
    auto k = by_rel_.find(CanonicalRelKey(it->second));
    if (k != by_rel_.end() && k->second == token) by_rel_.erase(k);
  }
  by_token_[token] = clean;
  by_rel_[key] = token;
  NotePrevLocked(token, CleanLensRel(old), clean);
  used_[token] = today_();
  if (pushed_out) Signal(true);
}

std::vector<PageToken> PageTokenStore::Snapshot() const {
  std::vector<PageToken> out;
  {
    std::lock_guard lock(mu_);
    out.reserve(by_token_.size());
    for (const auto& [token, rel] : by_token_) {
      PageToken t{rel, token, {}, 0};
      if (auto p = prev_rel_.find(token); p != prev_rel_.end()) t.Prev = p->second;
      if (auto u = used_.find(token); u != used_.end()) t.Used = u->second;
      out.push_back(std::move(t));
    }
  }
  std::sort(out.begin(), out.end(), [](const PageToken& a, const PageToken& b) {
    return a.Rel != b.Rel ? a.Rel < b.Rel : a.Token < b.Token;
  });
  return out;
}

int PageTokenStore::Restore(const std::vector<PageToken>& kept) {
  if (base_dir_.empty()) return 0;
  std::lock_guard lock(mu_);
  int restored = 0;
  for (const PageToken& rec : kept) {
    if (!WellFormedToken(rec.Token)) continue;
    if (rec.Rel.empty() || CleanLensRel(rec.Rel) != rec.Rel || HasDotDotSegment(rec.Rel)) continue;
    struct stat st {};
    const std::string path = base::filepath::Join(base_dir_, rec.Rel);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string key = base::ToLower(rec.Rel);
    if (by_rel_.contains(key) || by_token_.contains(rec.Token)) continue;
    by_token_[rec.Token] = rec.Rel;
    by_rel_[key] = rec.Token;
    used_[rec.Token] = rec.Used;
    for (auto it = rec.Prev.rbegin(); it != rec.Prev.rend(); ++it) {
      if (CleanLensRel(*it) != *it || HasDotDotSegment(*it)) continue;
      NotePrevLocked(rec.Token, *it, rec.Rel);
    }
    restored++;
  }
  if (restored > 0) Signal(false);
  return restored;
}

}  // namespace fernwick::pagetokens
