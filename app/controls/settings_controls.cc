#include "app/controls/settings_controls.h"

#include "app/controls/action_types.h"
#include "app/controls/unicode_text.h"
#include "lib/base/utf8.h"

namespace fernwick::app::controls::SettingsControls {
namespace {

using model::SettingsPane;

constexpr std::string_view kPortProblem = "Enter a port number between 1024 and 65535.";

// text without white space and line ends at both ends.
std::string_view TrimWhiteSpace(std::string_view text) {
  size_t start = std::string_view::npos, end = 0;
  for (size_t at = 0; at < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text.substr(at));
    if (!IsWhiteSpaceOrNewline(r.rune)) {
      if (start == std::string_view::npos) start = at;
      end = at + r.size;
    }
    at += r.size;
  }
  return start == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
}

bool AppsRefused(const model::HostSnapshot& s) { return !s.isSample && !s.hostCan(HostActionType::appOpen); }

}  // namespace

bool showsPane(SettingsPane pane, const model::HostSnapshot& snapshot) {
  if (snapshot.isSample) return true;
  switch (pane) {
    case SettingsPane::sync:
      return snapshot.hostCan(HostActionType::syncConnect) || snapshot.hostCan(HostActionType::syncDisconnect);
    case SettingsPane::apps: return snapshot.hostCan(HostActionType::appOpen);
    default: return true;
  }
}

model::SettingsRoute visibleRoute(const model::SettingsRoute& route, const model::HostSnapshot& snapshot) {
  if (const auto* p = std::get_if<model::SettingsRoute::PaneCase>(&route.value)) {
    if (!showsPane(p->pane, snapshot)) return model::SettingsRoute::pane(SettingsPane::general);
  } else if (std::holds_alternative<model::SettingsRoute::AppCase>(route.value) && AppsRefused(snapshot)) {
    return model::SettingsRoute::pane(SettingsPane::general);
  }
  return route;
}

std::vector<model::WaitingItem> waitingRequests(const model::HostSnapshot& snapshot, SettingsPane pane) {
  std::vector<model::WaitingItem> out;
  for (const model::WaitingItem& w : snapshot.waiting)
    if (w.kind == model::WaitingItem::Kind::programRequest && w.pane() == pane) out.push_back(w);
  return out;
}

std::string port(bool isSample, int64_t port) { return isSample ? std::string("1212") : std::to_string(port); }

std::string dashboardAddress(std::string_view url) {
  if (url.starts_with("http://")) url.remove_prefix(7);
  else if (url.starts_with("https://")) url.remove_prefix(8);
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::optional<std::string> portProblem(std::string_view typed) {
  const std::string_view text = TrimWhiteSpace(typed);
  if (text.empty()) return std::string(kPortProblem);
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::string(kPortProblem);
    value = value * 10 + (c - '0');
    if (value > 65535) return std::string(kPortProblem);  // too large, however many digits follow
  }
  if (value < 1024) return std::string(kPortProblem);
  return std::nullopt;
}

StatusLine serviceStatus(std::string_view status) {
  if (status == "running") return {StatusDotKind::green, "Running"};
  if (status == "starting" || status == "restarting") return {StatusDotKind::amber, "Starting"};
  if (status == "failed") return {StatusDotKind::red, "Stopped"};
  return {StatusDotKind::muted, "Not running"};
}

bool offersServiceRestart(std::string_view status, bool hostCan, bool isSample) {
  return !isSample && hostCan && status == "failed";
}

bool showsServiceRestart(bool can) { return can; }
bool showsOpenAtLogin(bool) { return true; }
bool showsAccountChange(bool isSample) { return isSample; }
bool showsUpdateControls(bool can) { return can; }
bool showsSyncLog(const model::SyncState& sync) { return sync.everOn; }
bool showsSyncLog(bool isSample, bool can) { return isSample || can; }
bool showsStorageTotals(bool isSample) { return isSample; }

std::vector<std::string> aiEditAllowedDocuments(const model::HostSnapshot& snapshot) {
  for (const model::Program& p : snapshot.programs)
    if (p.id == "ai-edit") return p.allowedDocuments;
  return {};
}

}  // namespace fernwick::app::controls::SettingsControls

namespace fernwick::app::controls {

std::string_view statusDotName(StatusDotKind k) {
  switch (k) {
    case StatusDotKind::green: return "green";
    case StatusDotKind::amber: return "amber";
    case StatusDotKind::blue: return "blue";
    case StatusDotKind::red: return "red";
    case StatusDotKind::muted: break;
  }
  return "muted";
}

}  // namespace fernwick::app::controls
