// Helper programs the person registered and the person's decisions on them.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/quote.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr size_t kMaxHelperPrograms = 32;
constexpr size_t kMaxHelperDecisions = 512;
constexpr size_t kMaxHelperName = 32;

constexpr std::string_view kInvalidName = "invalid helper name";
constexpr std::string_view kBuiltinName =
    "That name belongs to a program built into Fernwick. Choose another name.";
constexpr std::string_view kProgramsFull = "helper program registry is full";
constexpr std::string_view kDecisionsFull = "helper decision registry is full";
constexpr std::string_view kRefusalsNotStored = "helper refusals are not stored";

constexpr std::string_view kBuiltinNames[] = {"file-search", "file-convert", "folder-watch", "ai-tools",
                                              "ai-edit",     "document-trust", "programs"};

bool IsAllowance(const HelperDecision& d) { return d.Allowed && !d.Program.empty() && !d.Revoked; }
bool IsRevocation(const HelperDecision& d) { return d.Revoked && !d.Allowed && d.Program.empty(); }

void SortPrograms(std::vector<HelperProgram>& list) {
  std::stable_sort(list.begin(), list.end(), [](const HelperProgram& a, const HelperProgram& b) {
    if (a.AddedAt != b.AddedAt) return a.AddedAt < b.AddedAt;
    return a.ID < b.ID;
  });
}

bool DecisionLess(const HelperDecision& a, const HelperDecision& b) {
  if (a.DecidedAt != b.DecidedAt) return a.DecidedAt < b.DecidedAt;
  if (a.Document != b.Document) return a.Document < b.Document;
  return a.Name < b.Name;
}

void SortDecisions(std::vector<HelperDecision>& list) {
  std::stable_sort(list.begin(), list.end(), DecisionLess);
}

std::vector<HelperDecision>::iterator FindDecision(std::vector<HelperDecision>& list, const std::string& doc,
                                                   const std::string& name) {
  return std::find_if(list.begin(), list.end(),
                      [&](const HelperDecision& d) { return d.Document == doc && d.Name == name; });
}

// The index key of a decision in the load pass.
std::string DecisionKey(const std::string& doc, const std::string& name) {
  std::string k = doc;
  k.push_back('\0');
  k += name;
  return k;
}

}  // namespace

bool ValidHelperName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHelperName) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

base::Result<HelperProgram> Config::AddHelperProgram(const std::string& name, const std::string& path) {
  if (!ValidHelperName(name)) return base::Fail(std::string(kInvalidName));
  for (std::string_view b : kBuiltinNames) {
    if (name == b) return base::Fail(std::string(kBuiltinName));
  }
  std::lock_guard lock(mu_);
  auto& list = rec_.HelperPrograms;
  if (list.size() >= kMaxHelperPrograms) return base::Fail(std::string(kProgramsFull));
  std::string id;
  for (;;) {
    auto bytes = RandomLocked(16);
    if (!bytes) return base::FailWrap("cannot generate helper program id", std::move(bytes).error());
    id = base::HexEncode(*bytes);
    if (std::none_of(list.begin(), list.end(), [&](const HelperProgram& p) { return p.ID == id; })) break;
  }
  int64_t added = NowNanos();
  for (const auto& p : list) {
    if (p.AddedAt >= added) added = p.AddedAt + 1;
  }
  HelperProgram p{id, name, path, false, added};
  list.push_back(p);
  SortPrograms(list);
  return p;
}

bool Config::RestoreHelperProgram(const HelperProgram& p) {
  if (p.ID.empty() || !ValidHelperName(p.Name)) return false;
  std::lock_guard lock(mu_);
  auto& list = rec_.HelperPrograms;
  if (list.size() >= kMaxHelperPrograms) return false;
  if (std::any_of(list.begin(), list.end(), [&](const HelperProgram& q) { return q.ID == p.ID; })) return false;
  list.push_back(p);
  SortPrograms(list);
  return true;
}

std::optional<HelperProgram> Config::RemoveHelperProgram(const std::string& id) {
  std::lock_guard lock(mu_);
  auto& list = rec_.HelperPrograms;
  auto it = std::find_if(list.begin(), list.end(), [&](const HelperProgram& p) { return p.ID == id; });
  if (it == list.end()) return std::nullopt;
  HelperProgram p = *it;
  list.erase(it);
  return p;
}

std::optional<bool> Config::SetHelperAnyDocument(const std::string& id, bool on) {
  std::lock_guard lock(mu_);
  for (auto& p : rec_.HelperPrograms) {
    if (p.ID == id) return std::exchange(p.AnyDocument, on);
  }
  return std::nullopt;
}

std::optional<std::string> Config::SetHelperProgramPath(const std::string& id, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto& p : rec_.HelperPrograms) {
    if (p.ID == id) return std::exchange(p.Path, path);
  }
  return std::nullopt;
}

std::optional<HelperProgram> Config::LookupHelperProgram(const std::string& id) {
  std::lock_guard lock(mu_);
  for (const auto& p : rec_.HelperPrograms) {
    if (p.ID == id) return p;
  }
  return std::nullopt;
}

std::vector<HelperProgram> Config::HelperProgramList() {
  std::lock_guard lock(mu_);
  return rec_.HelperPrograms;
}

base::Result<std::optional<HelperDecision>> Config::DecideHelper(const HelperDecision& d) {
  if (!ValidHelperName(d.Name)) return base::Fail(std::string(kInvalidName));
  if (!d.Allowed || d.Revoked) return base::Fail(std::string(kRefusalsNotStored));
  std::lock_guard lock(mu_);
  const auto& progs = rec_.HelperPrograms;
  if (std::none_of(progs.begin(), progs.end(), [&](const HelperProgram& p) { return p.ID == d.Program; })) {
    return base::Fail(fmt::format("helper program {} is not registered", base::Quote(d.Program)));
  }
  auto& list = rec_.HelperDecisions;
  if (auto it = FindDecision(list, d.Document, d.Name); it != list.end()) {
    HelperDecision old = std::exchange(*it, d);
    SortDecisions(list);
    return std::optional<HelperDecision>(std::move(old));
  }
  if (list.size() >= kMaxHelperDecisions) return base::Fail(std::string(kDecisionsFull));
  list.push_back(d);
  SortDecisions(list);
  return std::optional<HelperDecision>();
}

base::Result<std::optional<HelperDecision>> Config::RevokeHelperInScope(const std::string& doc,
                                                                        const std::string& name,
                                                                        const std::string& kind,
                                                                        const std::string& key) {
  if (!ValidHelperName(name)) return base::Fail(std::string(kInvalidName));
  std::lock_guard lock(mu_);
  HelperDecision rev{doc, name, "", false, true, NowNanos(), config::Scope{kind, key}};
  auto& list = rec_.HelperDecisions;
  if (auto it = FindDecision(list, doc, name); it != list.end()) {
    HelperDecision old = std::exchange(*it, rev);
    SortDecisions(list);
    return std::optional<HelperDecision>(std::move(old));
  }
  if (list.size() >= kMaxHelperDecisions) return base::Fail(std::string(kDecisionsFull));
  list.push_back(rev);
  SortDecisions(list);
  return std::optional<HelperDecision>();
}

base::Result<std::optional<HelperDecision>> Config::RevokeHelper(const std::string& doc, const std::string& name) {
  return RevokeHelperInScope(doc, name, "local", "");
}

std::optional<HelperDecision> Config::ForgetHelperDecision(const std::string& doc, const std::string& name) {
  std::lock_guard lock(mu_);
  auto& list = rec_.HelperDecisions;
  auto it = FindDecision(list, doc, name);
  if (it == list.end()) return std::nullopt;
  HelperDecision d = *it;
  list.erase(it);
  return d;
}

std::vector<HelperDecision> Config::ForgetHelperProgramDecisions(const std::string& program_id) {
  std::lock_guard lock(mu_);
  std::vector<HelperDecision> removed, kept;
  for (auto& d : rec_.HelperDecisions) {
    (IsAllowance(d) && d.Program == program_id ? removed : kept).push_back(std::move(d));
  }
  rec_.HelperDecisions = std::move(kept);
  return removed;
}

int64_t Config::RestoreHelperDecisions(const std::vector<HelperDecision>& given) {
  std::lock_guard lock(mu_);
  auto& list = rec_.HelperDecisions;
  int64_t added = 0;
  for (const auto& d : given) {
    if (list.size() >= kMaxHelperDecisions) continue;
    if (!ValidHelperName(d.Name)) continue;
    if (!IsAllowance(d) && !(d.Program.empty() && !d.Allowed)) continue;
    if (FindDecision(list, d.Document, d.Name) != list.end()) continue;
    list.push_back(d);
    added++;
  }
  SortDecisions(list);
  return added;
}

std::vector<HelperDecision> Config::HelperDecisionList() {
  std::lock_guard lock(mu_);
  return rec_.HelperDecisions;
}

std::optional<HelperResolution> Config::ResolveHelper(const std::string& doc, const std::string& name,
                                                      bool any_document, const std::string& kind,
                                                      const std::string& key) {
  std::lock_guard lock(mu_);
  const auto& progs = rec_.HelperPrograms;
  for (const auto& d : rec_.HelperDecisions) {
    if (d.Document != doc || d.Name != name || d.Scope.Key != key) continue;
    if (IsRevocation(d)) return HelperResolution{.Decided = true, .Revoked = true};
    if (IsAllowance(d)) {
      auto p = std::find_if(progs.begin(), progs.end(), [&](const HelperProgram& q) { return q.ID == d.Program; });
      if (p != progs.end()) return HelperResolution{.Decided = true, .Allowed = true, .Program = *p};
    }
    break;
  }
  std::vector<HelperProgram> candidates;
  for (const auto& p : progs) {
    if (p.Name == name) candidates.push_back(p);
  }
  if (any_document && kind == "local") {
    const HelperProgram* only = nullptr;
    int count = 0;
    for (const auto& p : candidates) {
      if (p.AnyDocument) {
        only = &p;
        count++;
      }
    }
    if (count == 1) return HelperResolution{.Decided = true, .Allowed = true, .Program = *only};
  }
  if (candidates.empty()) return std::nullopt;
  HelperResolution r;
  if (candidates.size() == 1) r.Program = candidates.front();
  r.Candidates = std::move(candidates);
  return r;
}

std::pair<int64_t, int64_t> Config::NormalizeHelpers() {
  std::lock_guard lock(mu_);
  int64_t dropped_programs = 0, dropped_decisions = 0;

  std::vector<HelperProgram> programs;
  std::unordered_set<std::string> ids;
  for (auto& p : rec_.HelperPrograms) {
    if (p.ID.empty() || !ValidHelperName(p.Name) || ids.count(p.ID) || programs.size() >= kMaxHelperPrograms) {
      dropped_programs++;
      continue;
    }
    ids.insert(p.ID);
    programs.push_back(std::move(p));
  }
  SortPrograms(programs);
  rec_.HelperPrograms = std::move(programs);

  std::vector<HelperDecision> decisions;
  std::unordered_map<std::string, size_t> index;
  for (auto& d : rec_.HelperDecisions) {
    if (!ValidHelperName(d.Name) || !(IsAllowance(d) || IsRevocation(d))) {
      dropped_decisions++;
      continue;
    }
    std::string k = DecisionKey(d.Document, d.Name);
    if (auto it = index.find(k); it != index.end()) {
      dropped_decisions++;
      if (d.DecidedAt > decisions[it->second].DecidedAt) decisions[it->second] = std::move(d);
      continue;
    }
    index.emplace(std::move(k), decisions.size());
    decisions.push_back(std::move(d));
  }

  if (decisions.size() > kMaxHelperDecisions) {
    // Drop decisions for documents that no longer exist first, then the
    // oldest; the rest keep their order.
    struct Eviction {
      size_t index;
      bool missing;
    };
    std::vector<Eviction> order;
    order.reserve(decisions.size());
    for (size_t i = 0; i < decisions.size(); i++) {
      auto st = base::Stat(decisions[i].Document);
      order.push_back({i, !st && st.error().Is(base::kNotExist)});
    }
    std::stable_sort(order.begin(), order.end(), [&](const Eviction& a, const Eviction& b) {
      if (a.missing != b.missing) return a.missing;
      return DecisionLess(decisions[a.index], decisions[b.index]);
    });
    size_t surplus = decisions.size() - kMaxHelperDecisions;
    std::vector<bool> drop(decisions.size(), false);
    for (size_t i = 0; i < surplus; i++) drop[order[i].index] = true;
    std::vector<HelperDecision> kept;
    for (size_t i = 0; i < decisions.size(); i++) {
      if (!drop[i]) kept.push_back(std::move(decisions[i]));
    }
    dropped_decisions += static_cast<int64_t>(surplus);
    decisions = std::move(kept);
  }
  SortDecisions(decisions);
  rec_.HelperDecisions = std::move(decisions);
  return {dropped_programs, dropped_decisions};
}

}  // namespace fernwick::config
