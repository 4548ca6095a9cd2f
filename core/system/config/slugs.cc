// Site slugs, remembered site ports, word slugs and their load-time repair
// passes.
#include <algorithm>
#include <random>
#include <set>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kBareSlug = "fernwick";
constexpr std::string_view kWordSlugPrefix = "fernwick-";
constexpr size_t kMaxSitePorts = 32;
constexpr size_t kMaxSiteSlugs = 64;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// A random index below n from the pick (or a pseudo-random one).
int64_t RandomIndex(const PickFunc& pick, int64_t n) {
  if (n <= 1) return 0;
  if (!pick) {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return static_cast<int64_t>(std::uniform_int_distribution<uint64_t>(0, n - 1)(gen));
  }
  int64_t v = pick(n);
  // Made non-negative without overflow for the most negative value.
  uint64_t u = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return static_cast<int64_t>(u % static_cast<uint64_t>(n));
}

template <typename T>
std::vector<std::string> SortedKeys(const std::map<std::string, T>& m, bool want_trusted,
                                    const std::vector<TrustedFolder>& trusted) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) {
    bool is_trusted = std::any_of(trusted.begin(), trusted.end(), [&](const auto& t) { return t.Path == k; });
    if (is_trusted == want_trusted) out.push_back(k);
  }
  return out;  // std::map iterates in ascending byte order
}

void AppendUnique(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

}  // namespace

std::string NumberedSlug(int64_t n) { return std::string(kBareSlug) + std::to_string(n - 1); }

bool IsNumberedSlug(std::string_view slug) {
  if (!slug.starts_with(kBareSlug)) return false;
  std::string_view rest = slug.substr(kBareSlug.size());
  if (rest.empty()) return true;
  if (rest.front() < '1' || rest.front() > '9') return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsWordSlug(std::string_view slug) {
  if (!slug.starts_with(kWordSlugPrefix)) return false;
  std::string_view rest = slug.substr(kWordSlugPrefix.size());
  int words = 0;
  for (;;) {
    size_t n = 0;
    while (n < rest.size() && IsLower(rest[n])) n++;
    if (n < 2 || n > 8) return false;
    words++;
    rest.remove_prefix(n);
    if (rest.empty()) return words <= 3;
    if (rest.front() != '-' || words == 3) return false;
    rest.remove_prefix(1);
  }
}

// ---- Site ports ----

int64_t Config::SitePort(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = rec_.SitePorts.find(key);
  return it == rec_.SitePorts.end() ? 0 : it->second;
}

void Config::RememberSitePort(const std::string& key, int64_t port) {
  std::lock_guard lock(mu_);
  rec_.SitePorts[key] = port;
}

int64_t Config::ForgetSitePort(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = rec_.SitePorts.find(key);
  if (it == rec_.SitePorts.end()) return 0;
  int64_t port = it->second;
  rec_.SitePorts.erase(it);
  return port;
}

std::map<std::string, int64_t> Config::SitePortList() {
  std::lock_guard lock(mu_);
  return rec_.SitePorts;
}

// ---- Slugs ----

std::string Config::SiteSlug(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = rec_.SiteSlugs.find(key);
  return it == rec_.SiteSlugs.end() ? "" : it->second;
}

std::optional<std::string> Config::SiteKeyForSlug(const std::string& slug) {
  std::lock_guard lock(mu_);
  for (const auto& [k, v] : rec_.SiteSlugs) {
    if (v == slug) return k;
  }
  return std::nullopt;
}

bool Config::SlugInUseLocked(const std::string& slug) {
  for (const auto& [k, v] : rec_.SiteSlugs) {
    if (v == slug) return true;
  }
  for (const auto& r : rec_.RetiredSlugs) {
    if (r == slug) return true;
  }
  return slug_taken_ && slug_taken_(slug);
}

bool Config::SlugInUse(const std::string& slug) {
  std::lock_guard lock(mu_);
  return SlugInUseLocked(slug);
}

std::string Config::AllocateSiteSlugLocked(const std::string& key) {
  int64_t n = std::max<int64_t>(rec_.NextSiteNumber, 2);
  std::string slug;
  do {
    slug = NumberedSlug(n);
    n++;
  } while (SlugInUseLocked(slug));
  rec_.SiteSlugs[key] = slug;
  rec_.NextSiteNumber = n;
  return slug;
}

std::string Config::AllocateSiteSlug(const std::string& key) {
  std::lock_guard lock(mu_);
  return AllocateSiteSlugLocked(key);
}

void Config::RememberSiteSlug(const std::string& key, const std::string& slug) {
  std::lock_guard lock(mu_);
  rec_.SiteSlugs[key] = slug;
}

std::string Config::ForgetSiteSlug(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = rec_.SiteSlugs.find(key);
  if (it == rec_.SiteSlugs.end()) return "";
  std::string slug = it->second;
  rec_.SiteSlugs.erase(it);
  if (!slug.empty()) AppendUnique(rec_.RetiredSlugs, slug);
  return slug;
}

void Config::DropSiteSlug(const std::string& key) {
  std::lock_guard lock(mu_);
  rec_.SiteSlugs.erase(key);
}

void Config::RestoreSiteSlug(const std::string& key, const std::string& slug) {
  std::lock_guard lock(mu_);
  rec_.SiteSlugs[key] = slug;
  std::erase(rec_.RetiredSlugs, slug);
}

std::string Config::MovedFirstSiteKey() {
  std::lock_guard lock(mu_);
  return rec_.MovedFirstSite;
}

std::string Config::CleanMark() {
  std::lock_guard lock(mu_);
  return rec_.DashboardCleanMark;
}

std::map<std::string, std::string> Config::SiteSlugList() {
  std::lock_guard lock(mu_);
  return rec_.SiteSlugs;
}

// ---- Word slugs ----

std::string Config::AllocateWordSlug(const SlugTakenFunc& extra_taken, const PickFunc& pick) {
  std::lock_guard lock(mu_);
  const auto& words = SlugWords();
  const int64_t n = static_cast<int64_t>(words.size());
  auto is_free = [&](const std::string& slug) {
    return !SlugInUseLocked(slug) && !(extra_taken && extra_taken(slug));
  };
  const std::string prefix(kWordSlugPrefix);

  std::vector<std::string> free_one;
  for (const auto& w : words) {
    std::string slug = prefix + w;
    if (is_free(slug)) free_one.push_back(std::move(slug));
  }
  if (!free_one.empty()) {
    return free_one[RandomIndex(pick, static_cast<int64_t>(free_one.size()))];
  }

  const int64_t pairs = n * n;
  int64_t start = RandomIndex(pick, pairs);
  for (int64_t k = 0; k < pairs; k++) {
    int64_t i = (start + k) % pairs;
    std::string slug = prefix + words[i / n] + "-" + words[i % n];
    if (is_free(slug)) return slug;
  }

  for (const auto& a : words) {
    for (const auto& b : words) {
      for (const auto& c : words) {
        std::string slug = prefix + a + "-" + b + "-" + c;
        if (is_free(slug)) return slug;
      }
    }
  }
  return "";
}

void Config::RetireSlugLocked(const std::string& slug) {
  std::string s = base::ToLower(base::TrimSpace(slug));
  if (!s.empty()) AppendUnique(rec_.RetiredSlugs, s);
}

void Config::RetireSlug(const std::string& slug) {
  std::lock_guard lock(mu_);
  RetireSlugLocked(slug);
}

void Config::SetSlugTaken(SlugTakenFunc taken) {
  std::lock_guard lock(mu_);
  slug_taken_ = std::move(taken);
}

// ---- Repair passes 8 to 13 ----

void Config::CapSitePorts() {
  std::lock_guard lock(mu_);
  if (rec_.SitePorts.size() <= kMaxSitePorts) return;
  std::vector<std::string> missing, present;
  for (const auto& key : SortedKeys(rec_.SitePorts, false, rec_.TrustedFolders)) {
    auto st = base::Stat(key);
    (st && st->is_dir ? present : missing).push_back(key);
  }
  missing.insert(missing.end(), present.begin(), present.end());
  for (const auto& key : missing) {
    if (rec_.SitePorts.size() <= kMaxSitePorts) break;
    rec_.SitePorts.erase(key);
  }
}

void Config::RetireNamedSlugs() {
  std::lock_guard lock(mu_);
  for (auto it = rec_.SiteSlugs.begin(); it != rec_.SiteSlugs.end();) {
    if (IsNumberedSlug(it->second) || IsWordSlug(it->second)) {
      ++it;
      continue;
    }
    AppendUnique(rec_.RetiredSlugs, it->second);
    it = rec_.SiteSlugs.erase(it);
  }
}

void Config::DedupeSiteSlugs() {
  std::lock_guard lock(mu_);
  std::vector<std::string> order = SortedKeys(rec_.SiteSlugs, true, rec_.TrustedFolders);
  for (auto& k : SortedKeys(rec_.SiteSlugs, false, rec_.TrustedFolders)) order.push_back(std::move(k));
  std::set<std::string> held;
  for (const auto& key : order) {
    const std::string& slug = rec_.SiteSlugs[key];
    if (!held.insert(slug).second) rec_.SiteSlugs.erase(key);
  }
}

void Config::CapSiteSlugs() {
  std::lock_guard lock(mu_);
  if (rec_.SiteSlugs.size() <= kMaxSiteSlugs) return;
  for (const auto& key : SortedKeys(rec_.SiteSlugs, false, rec_.TrustedFolders)) {
    if (rec_.SiteSlugs.size() <= kMaxSiteSlugs) break;
    if (base::Stat(key)) continue;  // names an existing file or folder
    AppendUnique(rec_.RetiredSlugs, rec_.SiteSlugs[key]);
    rec_.SiteSlugs.erase(key);
  }
}

bool Config::MoveFirstSite() {
  std::lock_guard lock(mu_);
  for (const auto& [key, slug] : rec_.SiteSlugs) {
    if (slug != kBareSlug) continue;
    std::string k = key;
    AllocateSiteSlugLocked(k);
    rec_.MovedFirstSite = k;
    return true;
  }
  return false;
}

bool Config::MarkFirstSiteOrigin() {
  std::lock_guard lock(mu_);
  if (!rec_.DashboardCleanMark.empty()) return false;
  bool bare_retired = std::find(rec_.RetiredSlugs.begin(), rec_.RetiredSlugs.end(), kBareSlug) !=
                      rec_.RetiredSlugs.end();
  if (rec_.MovedFirstSite.empty() && !bare_retired) return false;
  auto bytes = RandomLocked(32);
  if (!bytes) return false;
  rec_.DashboardCleanMark = base::HexEncode(*bytes);
  return true;
}

}  // namespace fernwick::config
