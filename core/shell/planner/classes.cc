#include "core/shell/planner/classes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

constexpr std::pair<std::string_view, int> kClasses[] = {
    {"app.openRecoveredChanges", 1}, {"app.openSettings", 1},      {"document.open", 1},
    {"app.open", 1},                 {"app.reveal", 1},            {"app.revealFile", 1},
    {"document.reveal", 1},          {"document.forget", 1},       {"document.export", 1},
    {"document.versions", 1},        {"dashboard.open", 1},        {"folder.reveal", 1},
    {"folder.copyAddress", 1},       {"waiting.markSeen", 1},      {"request.show", 1},
    {"prefs.set", 1},                {"offline.clear", 1},         {"sync.setPaused", 1},
    {"sync.revealLog", 1},           {"conflict.resolve", 1},      {"folder.resolveRemoval", 1},
    {"update.start", 1},             {"update.prepared", 1},       {"service.restart", 1},
    {"app.stopService", 2},          {"app.restartService", 1},    {"serviceGrant.remove", 2},
    {"host.quit", 1},                {"move.quitLocal", 1},        {"app.revealLog", 1},
    {"update.check", 1},             {"host.setPort", 1},          {"aiEdit.setModel", 1},
    {"aiEdit.setEffort", 1},         {"fileTypes.makeDefault", 1}, {"fileTypes.setHTMLOpenWith", 1},
    {"fileTypes.stopOpening", 1},    {"folder.stopServing", 2},    {"folder.stopTrusting", 2},
    {"program.removeAccess", 2},     {"program.removeAllAccess", 2}, {"readAccess.remove", 2},
    {"app.rename", 2},               {"app.uninstall", 2},         {"app.locate", 3},
    {"app.removeFolder", 2},         {"app.revokeAll", 2},         {"app.stop", 2},
    {"page.revoke", 2},              {"app.allowAsking", 3},       {"app.setAskAI", 3},
    {"app.new", 3},                  {"app.newStop", 2},           {"app.clearActivity", 2},
    {"app.revokePower", 2},          {"app.unfollow", 2},          {"agent.unlink", 2},
    {"agent.unlinkAll", 2},          {"app.claimFile", 3},         {"app.install", 3},
    {"sync.disconnect", 2},          {"folder.trust", 3},          {"folder.serve", 3},
    {"folder.merge", 3},             {"folder.relink", 3},         {"file.open", 3},
    {"document.recover", 3},         {"request.answer", 3},        {"program.askAgain", 3},
    {"sync.connect", 3},             {"folder.setUpTeam", 3},      {"move.start", 3},
    {"aiEdit.setCustom", 3},         {"folder.setSynced", 3},      {"folder.setShared", 3},
    {"app.setShared", 3},            {"apps.setDanger", 3},
};

// The "on" member of args: true or false when it reads as one, false when
// absent or null; nothing when args are no object or "on" no boolean.
std::optional<bool> On(std::string_view args) {
  if (args.empty()) return std::nullopt;
  auto v = json::Read(args);
  if (!v) return std::nullopt;
  if (v->IsNull()) return false;
  if (!v->IsObject()) return std::nullopt;
  // The key as spelt, else in another letter case (as the arguments read).
  const json::Value* on = v->Find("on");
  for (const json::Member& m : v->object()) {
    if (!on && base::EqualFold(m.key, "on")) on = &m.value;
  }
  if (!on || on->IsNull()) return false;
  if (!on->IsBool()) return std::nullopt;
  return on->bool_value();
}

}  // namespace

std::span<const std::string_view> ActionTypes() {
  static const auto sorted = [] {
    std::array<std::string_view, std::size(kClasses)> types;
    for (size_t i = 0; i < types.size(); ++i) types[i] = kClasses[i].first;
    std::sort(types.begin(), types.end());
    return types;
  }();
  return sorted;
}

int ClassOf(std::string_view type, std::string_view args) {
  int c = kClassUnknown;
  for (const auto& [t, k] : kClasses) {
    if (t == type) {
      c = k;
      break;
    }
  }
  if (type == "folder.setSynced" || type == "app.setAskAI" || type == "apps.setDanger") {
    if (auto on = On(args); on && !*on) return kClassTakesAway;
  } else if (type == "folder.setShared" || type == "app.setShared") {
    if (auto on = On(args); on && *on) return kClassTakesAway;
  }
  return c;
}

}  // namespace fernwick::appcore
