#include "core/apps/snapshots/compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/apps/snapshots/code_diff.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace {

// The entries of a that b lacks, in a's order.
std::vector<std::string> Missing(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::unordered_set<std::string_view> in_b(b.begin(), b.end());
  std::vector<std::string> out;
  for (const std::string& x : a) {
    if (!in_b.contains(x)) out.push_back(x);
  }
  return out;
}

// The parts of a not matched by an equal part of b, each part of b matching
// at most one of a, in a's order.
std::vector<std::string_view> Unmatched(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::unordered_map<std::string_view, size_t> left;
  for (const std::string& x : b) ++left[x];
  std::vector<std::string_view> out;
  for (const std::string& x : a) {
    auto it = left.find(x);
    if (it != left.end() && it->second > 0) {
      --it->second;
    } else {
      out.push_back(x);
    }
  }
  return out;
}

int64_t CountKind(const std::vector<std::string_view>& parts, std::string_view kind) {
  return std::count_if(parts.begin(), parts.end(), [&](std::string_view p) { return codeset::PartKind(p) == kind; });
}

bool ValuesOnly(const std::vector<std::string_view>& removed, const std::vector<std::string_view>& added) {
  if (removed.empty() || removed.size() != added.size()) return false;
  auto names = [](const std::vector<std::string_view>& parts, std::vector<std::string_view>& out) {
    for (std::string_view p : parts) {
      if (codeset::PartKind(p) != "attr") return false;
      out.push_back(p.substr(0, p.find('=')));
    }
    std::sort(out.begin(), out.end());
    return true;
  };
  std::vector<std::string_view> before, after;
  return names(removed, before) && names(added, after) && before == after;
}

}  // namespace

Change Compare(const Snapshot& prior, bool has_prior, const Snapshot& current, const std::vector<std::string>& held) {
  Change c;
  c.added = Missing(current.can, has_prior ? prior.can : std::vector<std::string>{});
  c.removed = has_prior ? Missing(prior.can, current.can) : std::vector<std::string>{};
  c.held = held;
  if (!has_prior) {
    c.no_before = true;
    return c;
  }
  const std::vector<std::string_view> removed = Unmatched(prior.parts, current.parts);
  const std::vector<std::string_view> added = Unmatched(current.parts, prior.parts);
  c.scripts = std::max(CountKind(removed, "script"), CountKind(added, "script"));
  c.handlers = std::max(CountKind(removed, "attr"), CountKind(added, "attr"));
  c.other = std::max(CountKind(removed, "tag"), CountKind(added, "tag"));
  c.values_only = ValuesOnly(removed, added);
  LineDiff d = CodeDiff(base::Join(prior.parts, "\n"), base::Join(current.parts, "\n"), kMaxChangeDiffLines);
  c.diff = std::move(d.lines);
  c.diff_cut = d.cut;
  return c;
}

}  // namespace fernwick::pageapps
