#include "core/program/script_fixes/kept_copies.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/base/file_identity.h"
#include "lib/base/filepath.h"

namespace fernwick::scriptfix {

namespace {

struct Known {
  base::FileIdentity meta_file, js_file;
  pageapps::CachedScriptMeta meta;
};

class KnownCopies {
 public:
  static KnownCopies& Shared() {
    static KnownCopies* known = new KnownCopies();
    return *known;
  }
  std::optional<pageapps::CachedScriptMeta> Find(const std::string& js_path, const base::FileIdentity& meta_file,
                                                 const base::FileIdentity& js_file) {
    std::lock_guard lk(mu_);
    auto it = index_.find(js_path);
    if (it == index_.end()) return std::nullopt;
    const Known& k = it->second->second;
    if (!(k.meta_file == meta_file) || !(k.js_file == js_file)) return std::nullopt;
    return k.meta;
  }
  void Keep(const std::string& js_path, Known k) {
    std::lock_guard lk(mu_);
    if (auto it = index_.find(js_path); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
    while (index_.size() >= kMaxKnown) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
    order_.emplace_back(js_path, std::move(k));
    index_[js_path] = std::prev(order_.end());
  }

 private:
  using Order = std::list<std::pair<std::string, Known>>;
  std::mutex mu_;
  Order order_;  // oldest first
  std::unordered_map<std::string, Order::iterator> index_;
};

}  // namespace

std::optional<pageapps::CachedScriptMeta> KeptCopy(std::string_view config_dir, std::string_view key) {
  if (config_dir.empty() || !pageapps::ValidScriptKey(key)) return std::nullopt;
  const std::string dir = pageapps::ScriptCacheDir(config_dir);
  const std::string meta_path = base::filepath::Join(dir, std::string(key) + ".json");
  const std::string js_path = base::filepath::Join(dir, std::string(key) + ".js");
  const std::optional<base::FileIdentity> meta_before = base::RegularFileIdentity(meta_path);
  if (!meta_before) return std::nullopt;
  const std::optional<base::FileIdentity> js_before = base::RegularFileIdentity(js_path);
  if (!js_before) return std::nullopt;
  if (auto known = KnownCopies::Shared().Find(js_path, *meta_before, *js_before)) return known;
  const int64_t read_after = base::FileClockNowNs();
  std::optional<pageapps::CachedScript> entry = pageapps::ReadCachedScript(config_dir, key);
  if (!entry) return std::nullopt;
  // Known again only when neither file changed while it was read, nor can
  // change later without its identity showing it.
  if (base::RegularFileIdentity(meta_path) == meta_before && base::RegularFileIdentity(js_path) == js_before &&
      base::SettledBefore(*meta_before, read_after) && base::SettledBefore(*js_before, read_after)) {
    KnownCopies::Shared().Keep(js_path, {*meta_before, *js_before, entry->meta});
  }
  return std::move(entry->meta);
}

}  // namespace fernwick::scriptfix
