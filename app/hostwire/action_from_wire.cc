#include "app/hostwire/action_from_wire.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/model/raw_values.h"

namespace fernwick::app::hostwire {
namespace {

using A = HostAction;

// Reads the arguments of one request, remembering the first fault and every
// key asked for, so that done() can name an argument nobody took.
class Args {
 public:
  Args(std::string_view type, const json::Object& args) : type_(type), args_(args) {}

  std::string text(std::string_view key) { return textAt(key, true); }
  // A text that travels only when not empty.
  std::string textOrEmpty(std::string_view key) { return textAt(key, false); }
  std::optional<std::string> maybeText(std::string_view key) {
    if (!args_.Find(key)) {
      used_.insert(std::string(key));
      return std::nullopt;
    }
    return text(key);
  }
  bool flag(std::string_view key) { return flagAt(key, true); }
  // A switch that travels only when true.
  bool switchOn(std::string_view key) { return flagAt(key, false); }
  int64_t number(std::string_view key) {
    const json::Value* v = take(key, true);
    if (!v) return 0;
    auto n = v->AsInt();
    if (!n) return fault(key, "is not a whole number"), 0;
    return *n;
  }
  std::vector<std::string> texts(std::string_view key) {
    std::vector<std::string> out;
    const json::Value* v = take(key, true);
    if (!v) return out;
    if (!v->IsArray()) return fault(key, "is not a list of texts"), out;
    out.reserve(v->array().size());
    for (const json::Value& e : v->array()) {
      if (!e.IsString()) return fault(key, "is not a list of texts"), std::vector<std::string>{};
      out.push_back(e.string());
    }
    return out;
  }
  model::OfflinePolicy policy(std::string_view key) {
    const json::Value* v = take(key, true);
    if (!v) return {};
    auto p = model::OfflinePolicy::FromJSON(*v, coding::Path());
    if (!p) return fault(key, "is not an offline policy: " + p.error().message()), model::OfflinePolicy{};
    return *p;
  }
  template <class E>
  std::optional<E> raw(std::string_view key, bool required) {
    if (!required && !args_.Find(key)) {
      used_.insert(std::string(key));
      return std::nullopt;
    }
    const std::string t = text(key);
    if (failed()) return std::nullopt;
    std::optional<E> e = model::FromRaw<E>(t);
    if (!e) fault(key, "has no case \"" + t + "\"");
    return e;
  }

  void fault(std::string_view key, const std::string& what) {
    if (!fault_.empty()) return;
    fault_ = "hostwire: " + std::string(type_) + ": the argument \"" + std::string(key) + "\" " + what;
  }
  void fault(const std::string& whole) {
    if (fault_.empty()) fault_ = "hostwire: " + std::string(type_) + ": " + whole;
  }
  bool failed() const { return !fault_.empty(); }

  // The first fault, else the first argument no case took.
  base::Result<void> done() {
    if (fault_.empty())
      for (const auto& m : args_)
        if (!used_.contains(m.key)) fault(m.key, "is not one this action takes");
    if (!fault_.empty()) return base::Fail(fault_);
    return {};
  }

 private:
  const json::Value* take(std::string_view key, bool required) {
    used_.insert(std::string(key));
    const json::Value* v = args_.Find(key);
    if (!v && required) fault(key, "is missing");
    return v;
  }
  std::string textAt(std::string_view key, bool required) {
    const json::Value* v = take(key, required);
    if (!v) return {};
    if (!v->IsString()) return fault(key, "is not a text"), std::string();
    return v->string();
  }
  bool flagAt(std::string_view key, bool required) {
    const json::Value* v = take(key, required);
    if (!v) return false;
    if (!v->IsBool()) return fault(key, "is not true or false"), false;
    return v->bool_value();
  }

  std::string_view type_;
  const json::Object& args_;
  std::set<std::string, std::less<>> used_;
  std::string fault_;
};

// One preference of "prefs.set", by its key.
A Pref(Args& a) {
  const std::string key = a.text("key");
  if (key == "openAtLogin") return {A::setOpenAtLogin{a.flag("value")}};
  if (key == "aiEditing") return {A::setAIEditing{a.flag("value")}};
  if (key == "pageApps") return {A::setPageApps{a.flag("value")}};
  if (key == "aiReadApps") return {A::setAIReadApps{a.flag("value")}};
  if (key == "offlineCopies") return {A::setOfflineCopies{a.flag("value")}};
  if (key == "agentSessions") return {A::setAgentSessions{a.flag("value")}};
  if (key == "useName") return {A::setUseName{a.flag("value")}};
  if (key == "autoUpdate") return {A::setAutoUpdate{a.flag("value")}};
  if (key == "offlinePolicy") return {A::setOfflinePolicy{a.policy("value")}};
  if (key == "yourName") return {A::setYourName{a.text("value")}};
  if (key == "aiEditTool") return {A::setAIEditTool{a.text("value")}};
  if (key == "appearance") {
    const auto e = a.raw<model::Appearance>("value", true);
    return {A::setAppearance{e.value_or(model::Appearance::system)}};
  }
  if (key == "programsRetiredNotice") {
    // The notice is only ever dismissed.
    if (!a.flag("value") && !a.failed()) a.fault("value", "can only be true");
    return {A::dismissProgramsRetiredNotice{}};
  }
  if (!a.failed()) a.fault("key", "names no preference: \"" + key + "\"");
  return {A::setYourName{}};  // never sent: the fault stands
}

using Make = A (*)(Args&);

const std::map<std::string_view, Make>& Table() {
  static const std::map<std::string_view, Make> table{
      {"prefs.set", Pref},
      {"folder.serve",
       [](Args& a) -> A {
         // Serving a new folder names its path; serving a listed one its id.
         if (a.maybeText("path")) {
           return {A::serveFolder{a.text("path"), a.text("name"), a.switchOn("shared")}};
         }
         return {A::setServed{a.text("id"), true}};
       }},
      {"folder.stopServing", [](Args& a) -> A { return {A::setServed{a.text("id"), false}}; }},
      {"folder.setSynced", [](Args& a) -> A { return {A::setSynced{a.text("id"), a.flag("on")}}; }},
      {"folder.setShared", [](Args& a) -> A { return {A::setShared{a.text("id"), a.flag("on")}}; }},
      {"folder.stopTrusting",
       [](Args& a) -> A { return {A::stopTrusting{a.text("id"), a.switchOn("confirmed"), a.switchOn("force")}}; }},
      {"folder.merge", [](Args& a) -> A { return {A::mergeIntoParent{a.text("id")}}; }},
      {"sync.setPaused", [](Args& a) -> A { return {A::setSyncPaused{a.flag("paused")}}; }},
      {"apps.setDanger", [](Args& a) -> A { return {A::setDangerApps{a.flag("on")}}; }},
      {"agent.unlink", [](Args& a) -> A { return {A::unlinkAgentFile{a.text("id")}}; }},
      {"program.removeAccess",
       [](Args& a) -> A { return {A::removeProgramAccess{a.text("programID"), a.text("documentID")}}; }},
      {"program.removeAllAccess", [](Args& a) -> A { return {A::removeAllProgramAccess{a.text("programID")}}; }},
      {"readAccess.remove", [](Args& a) -> A { return {A::removeReadAccess{a.text("id")}}; }},
      {"folder.setUpTeam",
       [](Args& a) -> A {
         return {A::setUpTeamFolder{a.text("id"), a.textOrEmpty("path"), a.switchOn("existing"),
                                    a.switchOn("confirmed")}};
       }},
      {"conflict.resolve",
       [](Args& a) -> A { return {A::resolveConflict{a.text("id"), a.text("path"), a.text("keep")}}; }},
      {"folder.resolveRemoval", [](Args& a) -> A { return {A::resolveRemoval{a.text("id"), a.text("choice")}}; }},
      {"folder.trust", [](Args& a) -> A { return {A::trustFolder{"", a.text("path"), a.texts("acknowledged")}}; }},
      {"folder.relink",
       [](Args& a) -> A { return {A::relinkFolder{a.text("id"), a.text("path"), a.texts("acknowledged")}}; }},
      {"program.askAgain",
       [](Args& a) -> A { return {A::askProgramAgain{a.text("programID"), a.text("documentID")}}; }},
      {"update.prepared", [](Args& a) -> A { return {A::updatePrepared{a.text("version")}}; }},
      {"app.stopService", [](Args& a) -> A { return {A::stopService{a.text("id")}}; }},
      {"app.restartService", [](Args& a) -> A { return {A::restartHeadlessService{a.text("id")}}; }},
      {"serviceGrant.remove", [](Args& a) -> A { return {A::removeServiceGrant{a.text("id")}}; }},
      {"move.start", [](Args& a) -> A { return {A::moveFromLocal{a.texts("folderIDs")}}; }},
      {"waiting.markSeen", [](Args& a) -> A { return {A::markSeen{a.texts("ids")}}; }},
      {"app.open", [](Args& a) -> A { return {A::openApp{a.text("id")}}; }},
      {"app.reveal", [](Args& a) -> A { return {A::revealApp{a.text("id")}}; }},
      {"app.revealFile", [](Args& a) -> A { return {A::revealAppFile{a.text("id")}}; }},
      {"app.rename", [](Args& a) -> A { return {A::renameApp{a.text("id"), a.text("name")}}; }},
      {"app.uninstall", [](Args& a) -> A { return {A::uninstallApp{a.text("id")}}; }},
      {"app.locate", [](Args& a) -> A { return {A::locateApp{a.text("id"), a.text("path")}}; }},
      {"app.removeFolder", [](Args& a) -> A { return {A::removeFolder{a.text("id"), a.text("root")}}; }},
      {"app.setAskAI", [](Args& a) -> A { return {A::setAskAI{a.text("id"), a.flag("on")}}; }},
      {"app.setShared", [](Args& a) -> A { return {A::setAppShared{a.text("id"), a.flag("on")}}; }},
      {"app.allowAsking", [](Args& a) -> A { return {A::allowAsking{a.text("id"), a.text("power")}}; }},
      {"app.revokeAll", [](Args& a) -> A { return {A::revokeAll{a.text("id")}}; }},
      {"app.revokePower", [](Args& a) -> A { return {A::revokePower{a.text("id"), a.text("key")}}; }},
      {"app.unfollow", [](Args& a) -> A { return {A::unfollow{a.text("id")}}; }},
      {"app.claimFile", [](Args& a) -> A { return {A::claimFile{a.text("id")}}; }},
      {"app.clearActivity", [](Args& a) -> A { return {A::clearActivity{a.text("id")}}; }},
      {"app.stop", [](Args& a) -> A { return {A::stopRun{a.text("id"), a.text("run")}}; }},
      {"page.revoke", [](Args& a) -> A { return {A::revokePage{a.text("id")}}; }},
      {"app.new", [](Args& a) -> A { return {A::newApp{a.text("prompt"), a.maybeText("folder")}}; }},
      {"app.install", [](Args& a) -> A { return {A::installApp{a.text("path")}}; }},
      {"document.open", [](Args& a) -> A { return {A::openDocument{a.text("id")}}; }},
      {"document.reveal", [](Args& a) -> A { return {A::revealDocument{a.text("id")}}; }},
      {"document.forget", [](Args& a) -> A { return {A::forgetDocument{a.text("id")}}; }},
      {"document.export", [](Args& a) -> A { return {A::exportDocument{a.text("id")}}; }},
      {"document.recover",
       [](Args& a) -> A { return {A::recoverDocument{a.text("id"), a.text("destination")}}; }},
      {"document.versions", [](Args& a) -> A { return {A::openVersions{a.text("id")}}; }},
      {"file.open", [](Args& a) -> A { return {A::openFile{a.text("path")}}; }},
      {"dashboard.open", [](Args& a) -> A { return {A::openDashboard{a.textOrEmpty("route")}}; }},
      {"app.openSettings", [](Args& a) -> A { return {A::openSettings{a.raw<model::SettingsPane>("pane", false)}}; }},
      {"folder.reveal", [](Args& a) -> A { return {A::revealFolder{a.text("id")}}; }},
      {"folder.copyAddress", [](Args& a) -> A { return {A::copyAddress{a.text("id")}}; }},
      {"request.answer",
       [](Args& a) -> A {
         return {A::answer{a.text("id"), a.number("revision"), a.text("answer"), a.textOrEmpty("path"),
                           a.textOrEmpty("text")}};
       }},
      {"request.show", [](Args& a) -> A { return {A::showRequest{a.text("id")}}; }},
      {"sync.connect", [](Args& a) -> A { return {A::connect{a.text("username"), a.text("key")}}; }},
      {"host.setPort", [](Args& a) -> A { return {A::setPort{a.number("port"), a.switchOn("confirmed")}}; }},
      {"aiEdit.setModel", [](Args& a) -> A { return {A::setAIEditModel{a.text("tool"), a.text("model")}}; }},
      {"aiEdit.setEffort", [](Args& a) -> A { return {A::setAIEditEffort{a.text("tool"), a.text("effort")}}; }},
      {"aiEdit.setCustom", [](Args& a) -> A { return {A::setAIEditCustom{a.text("command")}}; }},
      {"fileTypes.setHTMLOpenWith", [](Args& a) -> A { return {A::setHTMLOpenWith{a.flag("on")}}; }},
      {"host.quit", [](Args& a) -> A { return {A::quit{a.switchOn("force")}}; }},
      {"agent.unlinkAll", [](Args&) -> A { return {A::unlinkAllAgentFiles{}}; }},
      {"offline.clear", [](Args&) -> A { return {A::clearOfflineCopies{}}; }},
      {"sync.disconnect", [](Args&) -> A { return {A::disconnect{}}; }},
      {"update.start", [](Args&) -> A { return {A::startUpdate{}}; }},
      {"service.restart", [](Args&) -> A { return {A::restartService{}}; }},
      {"move.quitLocal", [](Args&) -> A { return {A::quitLocal{}}; }},
      {"app.newStop", [](Args&) -> A { return {A::stopNewApp{}}; }},
      {"app.openRecoveredChanges", [](Args&) -> A { return {A::openRecoveredChanges{}}; }},
      {"sync.revealLog", [](Args&) -> A { return {A::revealSyncLog{}}; }},
      {"app.revealLog", [](Args&) -> A { return {A::revealLog{}}; }},
      {"update.check", [](Args&) -> A { return {A::checkForUpdates{}}; }},
      {"fileTypes.makeDefault", [](Args&) -> A { return {A::makeDefaultFileType{}}; }},
      {"fileTypes.stopOpening", [](Args&) -> A { return {A::stopOpeningFiles{}}; }},
  };
  return table;
}

}  // namespace

base::Result<HostAction> actionFromWire(std::string_view type, const json::Object& args) {
  const auto& table = Table();
  const auto it = table.find(type);
  if (it == table.end()) return base::Fail("hostwire: no action of the type \"" + std::string(type) + "\"");
  Args a(type, args);
  HostAction action = it->second(a);
  TRY(a.done());
  return action;
}

}  // namespace fernwick::app::hostwire
