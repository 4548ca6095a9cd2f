#include "core/apps/powers/decide.h"

#include <algorithm>

namespace fernwick::pageapps {

namespace {

bool RowForApp(const Input& in, const Grant& g) {
  return g.app_id.empty() || in.App.id.empty() || g.app_id == in.App.id;
}

// An applying row with the answer, the power and a scope that fits.
template <typename Fits>
bool AnyRow(const Input& in, std::string_view answer, Fits fits) {
  return std::any_of(in.Rows.begin(), in.Rows.end(),
                     [&](const Grant& g) { return RowForApp(in, g) && g.answer == answer && fits(g); });
}

bool HasTypedAllow(const Input& in) {
  return AnyRow(in, kAllow, [](const Grant& g) { return g.power == "full-access" && g.typed; });
}

bool HasAllow(const Input& in, std::string_view stored) {
  return AnyRow(in, kAllow, [&](const Grant& g) { return g.power == stored && (g.scope.empty() || g.scope == in.Scope); });
}

PowerVerdict Refuse(std::string_view reason, std::string detail = {}) {
  return PowerVerdict{PowerVerdict::Refused, std::string(reason), std::move(detail)};
}

}  // namespace

bool Input::Own() const { return DangerApps || Yours(App.owner); }

bool Input::Checked() const { return App.code.pending.empty() && (Hash.empty() || App.code.IsAccepted(Hash)); }

std::string DeclaredPower(std::string_view stored) {
  return stored == "clipboard-read" ? "clipboard" : std::string(stored);
}

bool CodeGated(const Input& in, std::string_view stored) {
  const bool gated_power =
      stored == "full-access" || stored == "clipboard-read" || (stored == "files" && !in.Scope.empty());
  if (!gated_power) return false;
  return in.Own() ? in.Shared : true;
}

PowerVerdict Decide(const Input& in) {
  const std::string stored = StoredPower(in.Power);
  const std::string declared = DeclaredPower(stored);
  if (declared != "app" && declared != "ai" && std::find(in.Can.begin(), in.Can.end(), declared) == in.Can.end()) {
    return Refuse(kNotDeclared);
  }
  if (AnyRow(in, kNever, [&](const Grant& g) {
        return (g.power == stored || g.power == declared) && (g.scope.empty() || g.scope == in.Scope);
      })) {
    return Refuse(kNeverReason);
  }
  if (stored == "app") return {};
  if (stored == "full-access" && !in.Unpinned.empty()) return Refuse(kUnpinnedScript, in.Unpinned.front());
  if (CodeGated(in, stored) && !in.Checked()) return PowerVerdict{PowerVerdict::ReviewCode};
  if (stored == "files") {
    if (in.Scope.empty()) return {};
    if (AnyRow(in, kAllow, [&](const Grant& g) { return g.power == "files" && g.scope == in.Scope; })) return {};
    return Refuse(kNoRoot);
  }
  if (in.Own()) {
    if (!in.App.claimed || HasTypedAllow(in)) {
      if (stored != "full-access") return {};
      const bool unscoped = AnyRow(in, kAllow, [](const Grant& g) { return g.power == "full-access" && g.scope.empty(); });
      return unscoped ? PowerVerdict{} : PowerVerdict{PowerVerdict::Ask};
    }
    return stored == "full-access" ? PowerVerdict{PowerVerdict::AskTyped} : PowerVerdict{};
  }
  if (stored == "menu-bar" || stored == "clipboard" || stored == "always-on-top" || stored == "notifications") return {};
  if (stored == "ai" || stored == "shortcuts" || stored == "clipboard-read") {
    return HasAllow(in, stored) ? PowerVerdict{} : PowerVerdict{PowerVerdict::Ask};
  }
  if (stored == "full-access") return HasTypedAllow(in) ? PowerVerdict{} : PowerVerdict{PowerVerdict::AskTyped};
  return Refuse(kNotDeclared);
}

}  // namespace fernwick::pageapps
