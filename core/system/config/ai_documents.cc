// The per-document AI-edit allow list, bound to the scope of each decision.
#include <algorithm>
#include <unordered_map>

#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr size_t kMaxAIEditDocuments = 512;
constexpr std::string_view kScopeRefused = "AI editing is allowed per document only in a team or unknown scope";

bool ValidEntry(const std::string& doc, const Scope& scope) {
  return !doc.empty() && (scope.Kind == "team" || scope.Kind == "unknown");
}

void SortEntries(std::vector<AIEditDocument>& list) {
  std::stable_sort(list.begin(), list.end(), [](const AIEditDocument& a, const AIEditDocument& b) {
    if (a.DecidedAt != b.DecidedAt) return a.DecidedAt < b.DecidedAt;
    return a.Document < b.Document;
  });
}

}  // namespace

base::Result<std::optional<AIEditDocument>> Config::AllowAIEditDocument(const std::string& doc,
                                                                        const config::Scope& scope) {
  std::lock_guard lock(mu_);
  AIEditDocument entry{doc, scope, NowNanos()};
  if (!ValidEntry(doc, scope)) return base::Fail(std::string(kScopeRefused));
  auto& list = rec_.AIEditDocuments;
  auto it = std::find_if(list.begin(), list.end(), [&](const AIEditDocument& e) { return e.Document == doc; });
  if (it != list.end()) {
    AIEditDocument old = std::exchange(*it, entry);
    SortEntries(list);
    return std::optional<AIEditDocument>(std::move(old));
  }
  if (list.size() >= kMaxAIEditDocuments) list.erase(list.begin());
  list.push_back(entry);
  SortEntries(list);
  return std::optional<AIEditDocument>();
}

bool Config::AIEditDocumentAllowed(const std::string& doc, const config::Scope& scope) {
  std::lock_guard lock(mu_);
  for (const auto& e : rec_.AIEditDocuments) {
    if (e.Document == doc) return e.Scope == scope;
  }
  return false;
}

std::optional<AIEditDocument> Config::ForgetAIEditDocument(const std::string& doc) {
  std::lock_guard lock(mu_);
  auto& list = rec_.AIEditDocuments;
  auto it = std::find_if(list.begin(), list.end(), [&](const AIEditDocument& e) { return e.Document == doc; });
  if (it == list.end()) return std::nullopt;
  AIEditDocument e = *it;
  list.erase(it);
  return e;
}

bool Config::RestoreAIEditDocument(const AIEditDocument& entry) {
  std::lock_guard lock(mu_);
  auto& list = rec_.AIEditDocuments;
  if (!ValidEntry(entry.Document, entry.Scope) || list.size() >= kMaxAIEditDocuments) return false;
  if (std::any_of(list.begin(), list.end(), [&](const AIEditDocument& e) { return e.Document == entry.Document; })) {
    return false;
  }
  list.push_back(entry);
  SortEntries(list);
  return true;
}

std::vector<AIEditDocument> Config::AIEditDocumentList() {
  std::lock_guard lock(mu_);
  return rec_.AIEditDocuments;
}

int64_t Config::NormalizeAIEditDocuments() {
  std::lock_guard lock(mu_);
  int64_t dropped = 0;
  std::vector<AIEditDocument> kept;
  std::unordered_map<std::string, size_t> index;
  for (auto& e : rec_.AIEditDocuments) {
    if (!ValidEntry(e.Document, e.Scope)) {
      dropped++;
      continue;
    }
    if (auto it = index.find(e.Document); it != index.end()) {
      dropped++;
      if (e.DecidedAt > kept[it->second].DecidedAt) kept[it->second] = std::move(e);
      continue;
    }
    index.emplace(e.Document, kept.size());
    kept.push_back(std::move(e));
  }
  SortEntries(kept);
  if (kept.size() > kMaxAIEditDocuments) {
    size_t surplus = kept.size() - kMaxAIEditDocuments;
    kept.erase(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(surplus));
    dropped += static_cast<int64_t>(surplus);
  }
  rec_.AIEditDocuments = std::move(kept);
  return dropped;
}

}  // namespace fernwick::config
