#include "app/controls/update_status.h"

#include <cmath>

#include <fmt/format.h>

#include "app/model/host_state.h"
#include "app/strings/updates.h"

namespace fernwick::app::controls::UpdateStatus {
namespace {

namespace U = strings::Updates;

std::string shortOf(std::string_view v) { return model::UpdateState::shortVersion(v); }

UpdateStatusRow checkNowRow(std::string state, std::string title, std::string subtitle, std::string tint,
                            std::string symbol, const std::optional<UpdaterState>& u) {
  return {std::move(state), std::move(title), std::move(subtitle), std::move(tint), std::move(symbol), "checkNow",
          u.has_value() && u->started};
}

}  // namespace

std::string relativeTime(double ago) {
  if (!(ago >= 60)) return std::string(U::justNow);
  struct Unit {
    double seconds;
    const char* name;
  };
  // Largest first; a month is a twelfth of a year.
  constexpr Unit kUnits[] = {{365 * 86400.0, "year"}, {365 * 86400.0 / 12, "month"}, {7 * 86400.0, "week"},
                             {86400.0, "day"},        {3600.0, "hour"},              {60.0, "minute"}};
  for (const Unit& u : kUnits) {
    if (ago < u.seconds) continue;
    const auto n = static_cast<long long>(std::floor(ago / u.seconds));
    return fmt::format("{} {}{} ago", n, u.name, n == 1 ? "" : "s");
  }
  return std::string(U::justNow);
}

UpdateStatusRow row(const std::optional<UpdaterState>& u, bool isSample, std::string_view current) {
  const std::string v = shortOf(current);
  if (u && u->prepared)
    return {"ready", U::ready(shortOf(*u->prepared)), U::readySub(v), "jade", "arrow.down.circle", "restart", true};
  if (u && u->downloading)
    return {"downloading",      U::downloading(shortOf(*u->downloading)), U::checkingYouHave(v), "jade",
            "arrow.down.circle", "spinner",                                false};
  if (u && u->checking)
    return {"checking", std::string(U::checking), U::checkingYouHave(v), "jade", "arrow.down.circle", "spinner", false};
  if (u && u->failedAgo)
    return checkNowRow("failed", std::string(U::checkFailed), U::checkFailedSub(v, relativeTime(*u->failedAgo)),
                       "amber", "exclamationmark.triangle.fill", u);
  if (!isSample && (!u || !u->started)) {
    std::string sub = u && u->translocatedOrReadOnly ? U::unavailableMoveSub(v) : U::unavailableBuildSub(v);
    return {"off", std::string(U::unavailableTitle), std::move(sub), "slate", "arrow.down.circle", "", false};
  }
  std::string sub = u && u->checkedAgo ? U::latest(v, relativeTime(*u->checkedAgo)) : U::latest(v);
  return checkNowRow("latest", std::string(U::youAreOnLatest), std::move(sub), "jade", "checkmark", u);
}

bool showsRestartNote(const std::optional<UpdaterState>& u) { return u && u->prepared; }

}  // namespace fernwick::app::controls::UpdateStatus
