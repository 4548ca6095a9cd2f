#include "core/carried/app_scripts/script_route.h"

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/carried/app_scripts/script_cache.h"
#include "lib/base/file_identity.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kScriptType = "text/javascript; charset=utf-8";
constexpr size_t kKeptCopies = 64;
constexpr size_t kKeptBytes = size_t{32} << 20;

// The request comes from a page of this very origin (or from no page).
bool SameOriginScriptFetch(const http::Request& r) {
  const std::vector<std::string> site = r.header.Values("Sec-Fetch-Site");
  if (!site.empty() && (site.size() != 1 || (site[0] != "same-origin" && site[0] != "none"))) return false;
  const std::string origin = base::TrimSpace(r.header.Get("Origin"));
  if (!origin.empty() && !r.host.empty()) {
    return base::EqualFold(origin, "http://" + r.host) || base::EqualFold(origin, "https://" + r.host);
  }
  return true;
}

// The key of a path "/_/appscript/KEY.js", or nothing.
std::optional<std::string_view> KeyOfPath(std::string_view path) {
  if (!path.starts_with(kAppScriptPrefix) || !path.ends_with(".js")) return std::nullopt;
  path.remove_prefix(kAppScriptPrefix.size());
  path.remove_suffix(3);
  if (!ValidScriptKey(path)) return std::nullopt;
  return path;
}

// A plain-text answer; HEAD gets its status and header alone.
void WritePlain(http::ResponseWriter& w, const http::Request& r, int status, std::string_view text) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("Content-Length", std::to_string(text.size()));
  w.WriteHeader(status);
  if (r.method != "HEAD") (void)w.Write(text);
}

// Copies checked once, by the identities of their two files.
class CheckedCopies {
 public:
  struct Copy {
    base::FileIdentity meta, js;
    std::shared_ptr<const std::string> bytes;
  };

  static CheckedCopies& Shared() {
    static CheckedCopies copies;
    return copies;
  }

  // The bytes kept for js_path while both files show these identities.
  std::shared_ptr<const std::string> Find(const std::string& js_path, const base::FileIdentity& meta,
                                          const base::FileIdentity& js) {
    std::lock_guard lock(mu_);
    auto it = index_.find(js_path);
    if (it == index_.end()) return nullptr;
    if (!(it->second->second.meta == meta) || !(it->second->second.js == js)) {
      Drop(it);
      return nullptr;
    }
    return it->second->second.bytes;
  }

  void Keep(const std::string& js_path, Copy copy) {
    if (copy.bytes->size() > kKeptBytes / 4) return;
    std::lock_guard lock(mu_);
    if (auto it = index_.find(js_path); it != index_.end()) Drop(it);
    while (!order_.empty() && (order_.size() >= kKeptCopies || bytes_ + copy.bytes->size() > kKeptBytes))
      Drop(index_.find(order_.front().first));
    bytes_ += copy.bytes->size();
    order_.emplace_back(js_path, std::move(copy));
    index_.emplace(js_path, std::prev(order_.end()));
  }

 private:
  using Order = std::list<std::pair<std::string, Copy>>;
  void Drop(std::unordered_map<std::string, Order::iterator>::iterator it) {
    bytes_ -= it->second->second.bytes->size();
    order_.erase(it->second);
    index_.erase(it);
  }

  std::mutex mu_;
  Order order_;  // oldest first
  std::unordered_map<std::string, Order::iterator> index_;
  size_t bytes_ = 0;
};

// The bytes of the valid entry of key, from memory when its files are the
// ones checked before, else read, checked and kept when they have settled.
std::shared_ptr<const std::string> ValidCopy(std::string_view config_dir, std::string_view key) {
  const std::string dir = ScriptCacheDir(config_dir);
  const std::string meta_path = fp::Join(dir, std::string(key) + ".json");
  const std::string js_path = fp::Join(dir, std::string(key) + ".js");
  const std::optional<base::FileIdentity> meta_before = base::RegularFileIdentity(meta_path);
  const std::optional<base::FileIdentity> js_before = base::RegularFileIdentity(js_path);
  if (!meta_before || !js_before) return nullptr;
  if (auto kept = CheckedCopies::Shared().Find(js_path, *meta_before, *js_before)) return kept;
  const int64_t read_after = base::FileClockNowNs();
  std::optional<CachedScript> entry = ReadCachedScript(config_dir, key);
  if (!entry) return nullptr;
  auto bytes = std::make_shared<const std::string>(std::move(entry->bytes));
  // Kept only when neither file changed while it was read, nor can change
  // later without its identity showing it.
  if (base::RegularFileIdentity(meta_path) == meta_before && base::RegularFileIdentity(js_path) == js_before &&
      base::SettledBefore(*meta_before, read_after) && base::SettledBefore(*js_before, read_after)) {
    CheckedCopies::Shared().Keep(js_path, {*meta_before, *js_before, bytes});
  }
  return bytes;
}

}  // namespace

void ServeCachedScript(http::ResponseWriter& w, const http::Request& r, std::string_view config_dir) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (!SameOriginScriptFetch(r)) return WritePlain(w, r, 403, "Forbidden\n");
  const std::optional<std::string_view> key = KeyOfPath(r.path());
  std::shared_ptr<const std::string> bytes;
  if (key && !config_dir.empty()) bytes = ValidCopy(config_dir, *key);
  if (!bytes) return WritePlain(w, r, 404, "Not Found");
  w.header().Set("Content-Type", kScriptType);
  w.header().Set("Content-Length", std::to_string(bytes->size()));
  w.WriteHeader(200);
  if (r.method == "HEAD") return;
  (void)w.WriteKept(*bytes, bytes);
}

}  // namespace fernwick::pageapps
