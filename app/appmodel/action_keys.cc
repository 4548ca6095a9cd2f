#include "app/appmodel/action_keys.h"

#include "app/hostwire/case_name.h"
#include "lib/json/writer.h"

namespace fernwick::app::appmodel {
namespace {

using A = hostwire::HostAction;
using Slot = std::optional<std::string>;

struct SlotOf {
  Slot operator()(const A::setServed& a) const { return "folder.served." + a.folderID; }
  Slot operator()(const A::setSynced& a) const { return "folder.synced." + a.folderID; }
  Slot operator()(const A::setShared& a) const { return "folder.shared." + a.folderID; }
  Slot operator()(const A::setSyncPaused&) const { return "sync.paused"; }
  Slot operator()(const A::setOpenAtLogin&) const { return "prefs.openAtLogin"; }
  Slot operator()(const A::setAIEditing&) const { return "prefs.aiEditing"; }
  Slot operator()(const A::setPageApps&) const { return "prefs.pageApps"; }
  Slot operator()(const A::setAIReadApps&) const { return "prefs.aiReadApps"; }
  Slot operator()(const A::setDangerApps&) const { return "prefs.dangerApps"; }
  Slot operator()(const A::setOfflineCopies&) const { return "prefs.offlineCopies"; }
  Slot operator()(const A::setAgentSessions&) const { return "prefs.agentSessions"; }
  Slot operator()(const A::setOfflinePolicy&) const { return "prefs.offlinePolicy"; }
  Slot operator()(const A::setAppearance&) const { return "prefs.appearance"; }
  Slot operator()(const A::setYourName&) const { return "prefs.yourName"; }
  Slot operator()(const A::setUseName&) const { return "prefs.useName"; }
  Slot operator()(const A::setAutoUpdate&) const { return "prefs.autoUpdate"; }
  Slot operator()(const A::setAppShared& a) const { return "app.shared." + a.id; }
  Slot operator()(const A::connect&) const { return "sync.connect"; }
  template <class Other>
  Slot operator()(const Other&) const {
    return std::nullopt;
  }
};

// The whole action as text.
std::string TextForm(const hostwire::HostAction& action) {
  std::string out(hostwire::caseName(action));
  const std::optional<hostwire::WireActionRequest> request = hostwire::wire(action);
  if (!request) return out;
  json::Object args;
  for (const auto& [key, value] : request->args) args.Set(key, value.ToJSON());
  if (const auto* trust = std::get_if<A::trustFolder>(&action.value)) args.Set("name", json::Value(trust->name));
  json::Object whole;
  whole.Set("args", json::Value(std::move(args)));
  whole.Set("type", json::Value(request->type));
  json::WriteOptions opts = json::GoNoHtmlOptions();
  opts.key_order = json::KeyOrder::kSorted;
  auto text = json::Write(json::Value(std::move(whole)), opts);
  // Writing fails only for values no action holds; the case name alone
  // then still keys equal actions alike.
  if (text) out += " " + *text;
  return out;
}

}  // namespace

std::optional<std::string> slot(const hostwire::HostAction& action) { return std::visit(SlotOf{}, action.value); }

std::string actionKey(const hostwire::HostAction& action) {
  if (Slot s = slot(action)) return *s;
  return TextForm(action);
}

}  // namespace fernwick::app::appmodel
