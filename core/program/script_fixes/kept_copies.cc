#include "core/program/script_fixes/kept_copies.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/base/change_tripwire.h"
#include "lib/base/file_identity.h"
#include "lib/base/filepath.h"

namespace fernwick::scriptfix {

namespace {

struct Known {
  base::FileIdentity meta_file, js_file;
  pageapps::CachedScriptMeta meta;
  bool watched = false;  // both files and their ways under the tripwire since seen so
};

class KnownCopies {
 public:
  static KnownCopies& Shared() {
    static KnownCopies* known = new KnownCopies();
    return *known;
  }
  // The record of a copy whose files are watched and unchanged since: no
  // status call needed.
  std::optional<pageapps::CachedScriptMeta> Watched(const std::string& id) {
    std::lock_guard lk(mu_);
    if (!wire_ || TrippedLocked()) return std::nullopt;
    auto it = index_.find(id);
    if (it == index_.end() || !it->second->second.watched) return std::nullopt;
    return it->second->second.meta;
  }
  std::optional<pageapps::CachedScriptMeta> Find(const std::string& id, const base::FileIdentity& meta_file,
                                                 const base::FileIdentity& js_file) {
    std::lock_guard lk(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    const Known& k = it->second->second;
    if (!(k.meta_file == meta_file) || !(k.js_file == js_file)) return std::nullopt;
    return k.meta;
  }
  void Keep(const std::string& id, Known k) {
    std::lock_guard lk(mu_);
    if (auto it = index_.find(id); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
    while (index_.size() >= kMaxKnown) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
    order_.emplace_back(id, std::move(k));
    index_[id] = std::prev(order_.end());
  }
  // Puts the two files of a known copy, and the ways to them, under the
  // tripwire; the copy counts as watched when both still show the identity
  // it was known by once the watches are in place (a change after that
  // trips the wire). Nothing when no tripwire can be had or it is full.
  void Watch(const std::string& id, const std::string& js_path, const std::string& meta_path) {
    std::lock_guard lk(mu_);
    auto it = index_.find(id);
    if (it == index_.end() || it->second->second.watched) return;
    if (wire_ && TrippedLocked()) return;
    if (!wire_) {
      auto w = base::WayTripwire::Open();
      if (!w) return;
      wire_ = std::move(*w);
    }
    if (wire_->watched() >= kMaxWatches) return;
    Known& k = it->second->second;
    if (!wire_->WatchWayItself(js_path) || !wire_->WatchFile(js_path) || !wire_->WatchWayItself(meta_path) ||
        !wire_->WatchFile(meta_path))
      return;
    if (base::RegularFileIdentity(js_path) != k.js_file || base::RegularFileIdentity(meta_path) != k.meta_file) return;
    if (TrippedLocked()) return;
    k.watched = true;
  }

 private:
  // A watch is at most two files and the folder they are in; the folders
  // above are shared.
  static constexpr size_t kMaxWatches = 2048;

  // Whether anything watched changed; if so every copy is looked at again
  // by its status, and watched anew by a tripwire of its own. REQUIRES: mu_
  // held, wire_ set.
  bool TrippedLocked() {
    if (!wire_->Tripped()) return false;
    wire_.reset();
    for (auto& [path, k] : order_) k.watched = false;
    return true;
  }

  using Order = std::list<std::pair<std::string, Known>>;
  std::mutex mu_;
  Order order_;  // oldest first
  std::unordered_map<std::string, Order::iterator> index_;  // by configuration folder, NUL, key
  std::unique_ptr<base::WayTripwire> wire_;  // watches the copies known as watched
};

}  // namespace

std::optional<pageapps::CachedScriptMeta> KeptCopy(std::string_view config_dir, std::string_view key) {
  if (config_dir.empty() || !pageapps::ValidScriptKey(key)) return std::nullopt;
  std::string id(config_dir);
  id += '\0';
  id += key;
  KnownCopies& known = KnownCopies::Shared();
  if (auto watched = known.Watched(id)) return watched;
  const std::string dir = pageapps::ScriptCacheDir(config_dir);
  const std::string meta_path = base::filepath::Join(dir, std::string(key) + ".json");
  const std::string js_path = base::filepath::Join(dir, std::string(key) + ".js");
  const std::optional<base::FileIdentity> meta_before = base::RegularFileIdentity(meta_path);
  if (!meta_before) return std::nullopt;
  const std::optional<base::FileIdentity> js_before = base::RegularFileIdentity(js_path);
  if (!js_before) return std::nullopt;
  if (auto same = known.Find(id, *meta_before, *js_before)) {
    known.Watch(id, js_path, meta_path);
    return same;
  }
  const int64_t read_after = base::FileClockNowNs();
  std::optional<pageapps::CachedScript> entry = pageapps::ReadCachedScript(config_dir, key);
  if (!entry) return std::nullopt;
  // Known again only when neither file changed while it was read, nor can
  // change later without its identity showing it.
  if (base::RegularFileIdentity(meta_path) == meta_before && base::RegularFileIdentity(js_path) == js_before &&
      base::SettledBefore(*meta_before, read_after) && base::SettledBefore(*js_before, read_after)) {
    known.Keep(id, {*meta_before, *js_before, entry->meta});
    known.Watch(id, js_path, meta_path);
  }
  return std::move(entry->meta);
}

}  // namespace fernwick::scriptfix
