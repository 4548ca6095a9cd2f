#include "core/shell/planner/serve_index.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::appcore {
namespace {

namespace fp = base::filepath;
using pathrel::Relation;

std::string IndexResolved(const std::string& path) {
  auto real = pathrel::RealPath(path);
  return fp::Clean(real ? *real : path);
}

}  // namespace

void ServeIndex::Add(FolderKind kind, const std::string& path, std::string id, std::string name) {
  Entry e{.kind = kind, .path = IndexResolved(path), .id = std::move(id), .name = std::move(name)};
  const size_t at = entries_.size();
  if (auto st = base::Stat(e.path)) {
    e.has_identity = true;
    e.identity = {st->dev, st->ino};
    by_identity_[e.identity].push_back(at);
  }
  // The folder lies below each of its ancestors, however they are spelt.
  for (std::string cur = e.path;;) {
    std::string up = fp::Dir(cur);
    if (up == cur) break;
    cur = up;
    if (auto st = base::Stat(cur)) below_identity_[{st->dev, st->ino}].push_back(at);
  }
  by_text_[e.path].push_back(at);
  entries_.push_back(std::move(e));
}

void ServeIndex::Collect(const std::string& real, std::map<size_t, std::pair<bool, bool>>& out) const {
  const std::string c = fp::Clean(real);
  // Folders at or above c: by text, and by identity of c or an ancestor.
  for (std::string cur = c;;) {
    if (auto it = by_text_.find(cur); it != by_text_.end()) {
      for (size_t i : it->second) out[i].first = true;
    }
    if (auto st = base::Stat(cur)) {
      if (auto it = by_identity_.find({st->dev, st->ino}); it != by_identity_.end()) {
        for (size_t i : it->second) out[i].first = true;
      }
    }
    std::string up = fp::Dir(cur);
    if (up == cur) break;
    cur = up;
  }
  // Folders at or below c: by text prefix, and those whose ancestors (or
  // themselves) have c's identity.
  const std::string prefix = c == "/" ? c : c + "/";
  if (auto it = by_text_.find(c); it != by_text_.end()) {
    for (size_t i : it->second) out[i].second = true;
  }
  for (auto it = by_text_.lower_bound(prefix); it != by_text_.end() && it->first.starts_with(prefix); ++it) {
    for (size_t i : it->second) out[i].second = true;
  }
  if (auto st = base::Stat(c)) {
    const Identity id{st->dev, st->ino};
    for (const auto* table : {&by_identity_, &below_identity_}) {
      if (auto it = table->find(id); it != table->end()) {
        for (size_t i : it->second) out[i].second = true;
      }
    }
  }
}

std::vector<RelatedFolder> ServeIndex::Related(FolderKind kind, const std::string& real,
                                               const std::string& skip_id) const {
  std::map<size_t, std::pair<bool, bool>> hits;  // ordered: the order of adding
  Collect(real, hits);
  std::vector<RelatedFolder> out;
  for (const auto& [i, xy] : hits) {
    const Entry& e = entries_[i];
    if (e.kind != kind || (!skip_id.empty() && e.id == skip_id)) continue;
    Relation r = xy.first && xy.second ? Relation::kSame
                 : xy.first            ? Relation::kFirstBelow
                                       : Relation::kSecondBelow;
    out.push_back(RelatedFolder{r, e.path, e.id, e.name});
  }
  return out;
}

bool ServeIndex::ServedSame(const std::string& real, const std::string& skip_id) const {
  auto counts = [&](const std::vector<size_t>& list) {
    for (size_t i : list) {
      const Entry& e = entries_[i];
      if (e.kind == FolderKind::kServed && (skip_id.empty() || e.id != skip_id)) return true;
    }
    return false;
  };
  const std::string c = fp::Clean(real);
  if (auto it = by_text_.find(c); it != by_text_.end() && counts(it->second)) return true;
  if (auto st = base::Stat(c)) {
    if (auto it = by_identity_.find({st->dev, st->ino}); it != by_identity_.end() && counts(it->second)) return true;
  }
  return false;
}

}  // namespace fernwick::appcore
