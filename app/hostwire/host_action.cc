#include "app/hostwire/host_action.h"

#include <utility>

#include "app/model/raw_values.h"
#include "lib/json/writer.h"

namespace fernwick::app::hostwire {
namespace {

using A = HostAction;
using Args = std::map<std::string, WireValue>;

WireValue S(std::string s) { return WireValue::string(std::move(s)); }
WireValue B(bool b) { return WireValue::boolean(b); }
WireValue L(std::vector<std::string> l) { return WireValue::strings(std::move(l)); }

WireActionRequest R(std::string type, Args args = {}) { return {std::move(type), std::move(args)}; }

// One preference of "prefs.set".
WireActionRequest Pref(std::string key, WireValue value) {
  return R("prefs.set", {{"key", S(std::move(key))}, {"value", std::move(value)}});
}

// Adds a switch that travels only when true.
Args& Switch(Args& args, std::string key, bool on) {
  if (on) args.emplace(std::move(key), B(true));
  return args;
}

// Adds a text that travels only when not empty.
Args& NotEmpty(Args& args, std::string key, const std::string& text) {
  if (!text.empty()) args.emplace(std::move(key), S(text));
  return args;
}

// The wire form of each case, by its payload's type.
struct Table {
  using Out = std::optional<WireActionRequest>;

  Out operator()(const A::setServed& a) const {
    return R(a.on ? "folder.serve" : "folder.stopServing", {{"id", S(a.folderID)}});
  }
  Out operator()(const A::setSynced& a) const {
    return R("folder.setSynced", {{"id", S(a.folderID)}, {"on", B(a.on)}});
  }
  Out operator()(const A::setShared& a) const {
    return R("folder.setShared", {{"id", S(a.folderID)}, {"on", B(a.on)}});
  }
  Out operator()(const A::stopTrusting& a) const {
    Args args{{"id", S(a.folderID)}};
    Switch(args, "confirmed", a.confirmed);
    Switch(args, "force", a.force);
    return R("folder.stopTrusting", std::move(args));
  }
  Out operator()(const A::mergeIntoParent& a) const { return R("folder.merge", {{"id", S(a.folderID)}}); }
  Out operator()(const A::setSyncPaused& a) const { return R("sync.setPaused", {{"paused", B(a.value)}}); }
  Out operator()(const A::setOpenAtLogin& a) const { return Pref("openAtLogin", B(a.value)); }
  Out operator()(const A::setAIEditing& a) const { return Pref("aiEditing", B(a.value)); }
  Out operator()(const A::setPageApps& a) const { return Pref("pageApps", B(a.value)); }
  Out operator()(const A::setAIReadApps& a) const { return Pref("aiReadApps", B(a.value)); }
  Out operator()(const A::setDangerApps& a) const { return R("apps.setDanger", {{"on", B(a.value)}}); }
  Out operator()(const A::setOfflineCopies& a) const { return Pref("offlineCopies", B(a.value)); }
  Out operator()(const A::setAgentSessions& a) const { return Pref("agentSessions", B(a.value)); }
  Out operator()(const A::unlinkAgentFile& a) const { return R("agent.unlink", {{"id", S(a.id)}}); }
  Out operator()(const A::setOfflinePolicy& a) const {
    return Pref("offlinePolicy", WireValue::offlinePolicy(a.value));
  }
  Out operator()(const A::setAppearance& a) const {
    return Pref("appearance", S(std::string(model::RawValue(a.value))));
  }
  Out operator()(const A::setYourName& a) const { return Pref("yourName", S(a.value)); }
  Out operator()(const A::removeProgramAccess& a) const {
    return R("program.removeAccess", {{"programID", S(a.programID)}, {"documentID", S(a.document)}});
  }
  Out operator()(const A::removeAllProgramAccess& a) const {
    return R("program.removeAllAccess", {{"programID", S(a.programID)}});
  }
  Out operator()(const A::removeReadAccess& a) const { return R("readAccess.remove", {{"id", S(a.id)}}); }
  Out operator()(const A::setUpTeamFolder& a) const {
    Args args{{"id", S(a.folderID)}};
    NotEmpty(args, "path", a.path);
    Switch(args, "existing", a.existing);
    Switch(args, "confirmed", a.confirmed);
    return R("folder.setUpTeam", std::move(args));
  }
  Out operator()(const A::resolveConflict& a) const {
    return R("conflict.resolve", {{"id", S(a.id)}, {"path", S(a.path)}, {"keep", S(a.keep)}});
  }
  Out operator()(const A::resolveRemoval& a) const {
    return R("folder.resolveRemoval", {{"id", S(a.id)}, {"choice", S(a.choice)}});
  }
  Out operator()(const A::setUseName& a) const { return Pref("useName", B(a.value)); }
  Out operator()(const A::setAutoUpdate& a) const { return Pref("autoUpdate", B(a.value)); }
  Out operator()(const A::trustFolder& a) const {
    return R("folder.trust", {{"path", S(a.path)}, {"acknowledged", L(a.acknowledged)}});  // never the name
  }
  Out operator()(const A::serveFolder& a) const {
    Args args{{"path", S(a.path)}, {"name", S(a.name)}};
    Switch(args, "shared", a.shared);
    return R("folder.serve", std::move(args));
  }
  Out operator()(const A::relinkFolder& a) const {
    return R("folder.relink", {{"id", S(a.folderID)}, {"path", S(a.path)}, {"acknowledged", L(a.acknowledged)}});
  }
  Out operator()(const A::askProgramAgain& a) const {
    return R("program.askAgain", {{"programID", S(a.programID)}, {"documentID", S(a.documentID)}});
  }
  Out operator()(const A::updatePrepared& a) const { return R("update.prepared", {{"version", S(a.value)}}); }
  Out operator()(const A::stopService& a) const { return R("app.stopService", {{"id", S(a.id)}}); }
  Out operator()(const A::restartHeadlessService& a) const { return R("app.restartService", {{"id", S(a.id)}}); }
  Out operator()(const A::removeServiceGrant& a) const { return R("serviceGrant.remove", {{"id", S(a.id)}}); }
  Out operator()(const A::moveFromLocal& a) const { return R("move.start", {{"folderIDs", L(a.folderIDs)}}); }
  Out operator()(const A::markSeen& a) const { return R("waiting.markSeen", {{"ids", L(a.waitingIDs)}}); }
  Out operator()(const A::openApp& a) const { return R("app.open", {{"id", S(a.id)}}); }
  Out operator()(const A::revealApp& a) const { return R("app.reveal", {{"id", S(a.id)}}); }
  Out operator()(const A::revealAppFile& a) const { return R("app.revealFile", {{"id", S(a.id)}}); }
  Out operator()(const A::renameApp& a) const { return R("app.rename", {{"id", S(a.id)}, {"name", S(a.name)}}); }
  Out operator()(const A::uninstallApp& a) const { return R("app.uninstall", {{"id", S(a.id)}}); }
  Out operator()(const A::locateApp& a) const { return R("app.locate", {{"id", S(a.id)}, {"path", S(a.path)}}); }
  Out operator()(const A::removeFolder& a) const {
    return R("app.removeFolder", {{"id", S(a.id)}, {"root", S(a.root)}});
  }
  Out operator()(const A::setAskAI& a) const { return R("app.setAskAI", {{"id", S(a.id)}, {"on", B(a.on)}}); }
  Out operator()(const A::setAppShared& a) const { return R("app.setShared", {{"id", S(a.id)}, {"on", B(a.on)}}); }
  Out operator()(const A::allowAsking& a) const {
    return R("app.allowAsking", {{"id", S(a.id)}, {"power", S(a.power)}});
  }
  Out operator()(const A::revokeAll& a) const { return R("app.revokeAll", {{"id", S(a.id)}}); }
  Out operator()(const A::revokePower& a) const { return R("app.revokePower", {{"id", S(a.id)}, {"key", S(a.key)}}); }
  Out operator()(const A::unfollow& a) const { return R("app.unfollow", {{"id", S(a.id)}}); }
  Out operator()(const A::claimFile& a) const { return R("app.claimFile", {{"id", S(a.id)}}); }
  Out operator()(const A::clearActivity& a) const { return R("app.clearActivity", {{"id", S(a.id)}}); }
  Out operator()(const A::stopRun& a) const { return R("app.stop", {{"id", S(a.id)}, {"run", S(a.run)}}); }
  Out operator()(const A::revokePage& a) const { return R("page.revoke", {{"id", S(a.id)}}); }
  Out operator()(const A::newApp& a) const {
    Args args{{"prompt", S(a.prompt)}};
    if (a.folder) args.emplace("folder", S(*a.folder));  // present, even when empty
    return R("app.new", std::move(args));
  }
  Out operator()(const A::installApp& a) const { return R("app.install", {{"path", S(a.path)}}); }
  Out operator()(const A::openDocument& a) const { return R("document.open", {{"id", S(a.id)}}); }
  Out operator()(const A::revealDocument& a) const { return R("document.reveal", {{"id", S(a.id)}}); }
  Out operator()(const A::forgetDocument& a) const { return R("document.forget", {{"id", S(a.id)}}); }
  Out operator()(const A::exportDocument& a) const { return R("document.export", {{"id", S(a.id)}}); }
  Out operator()(const A::recoverDocument& a) const {
    return R("document.recover", {{"id", S(a.id)}, {"destination", S(a.destination)}});
  }
  Out operator()(const A::openVersions& a) const { return R("document.versions", {{"id", S(a.id)}}); }
  Out operator()(const A::openFile& a) const { return R("file.open", {{"path", S(a.path)}}); }
  Out operator()(const A::openDashboard& a) const {
    Args args;
    NotEmpty(args, "route", a.route);
    return R("dashboard.open", std::move(args));
  }
  Out operator()(const A::openSettings& a) const {
    Args args;
    if (a.pane) args.emplace("pane", S(std::string(model::RawValue(*a.pane))));  // aiEditing is "ai"
    return R("app.openSettings", std::move(args));
  }
  Out operator()(const A::revealFolder& a) const { return R("folder.reveal", {{"id", S(a.id)}}); }
  Out operator()(const A::copyAddress& a) const { return R("folder.copyAddress", {{"id", S(a.folderID)}}); }
  Out operator()(const A::answer& a) const {
    Args args{{"id", S(a.requestID)}, {"revision", WireValue::integer(a.revision)}, {"answer", S(a.answer)}};
    NotEmpty(args, "path", a.path);
    NotEmpty(args, "text", a.text);
    return R("request.answer", std::move(args));
  }
  Out operator()(const A::showRequest& a) const { return R("request.show", {{"id", S(a.requestID)}}); }
  Out operator()(const A::connect& a) const {
    return R("sync.connect", {{"username", S(a.username)}, {"key", S(a.key)}});
  }
  Out operator()(const A::setPort& a) const {
    Args args{{"port", WireValue::integer(a.value)}};
    Switch(args, "confirmed", a.confirmed);
    return R("host.setPort", std::move(args));
  }
  Out operator()(const A::setAIEditTool& a) const { return Pref("aiEditTool", S(a.value)); }
  Out operator()(const A::setAIEditModel& a) const {
    return R("aiEdit.setModel", {{"tool", S(a.tool)}, {"model", S(a.model)}});
  }
  Out operator()(const A::setAIEditEffort& a) const {
    return R("aiEdit.setEffort", {{"tool", S(a.tool)}, {"effort", S(a.effort)}});
  }
  Out operator()(const A::setAIEditCustom& a) const { return R("aiEdit.setCustom", {{"command", S(a.command)}}); }
  Out operator()(const A::setHTMLOpenWith& a) const { return R("fileTypes.setHTMLOpenWith", {{"on", B(a.value)}}); }
  Out operator()(const A::quit& a) const {
    Args args;
    Switch(args, "force", a.force);
    return R("host.quit", std::move(args));
  }
  Out operator()(const A::dismissProgramsRetiredNotice&) const { return Pref("programsRetiredNotice", B(true)); }
  Out operator()(const A::unlinkAllAgentFiles&) const { return R("agent.unlinkAll"); }
  Out operator()(const A::clearOfflineCopies&) const { return R("offline.clear"); }
  Out operator()(const A::connectSample&) const { return std::nullopt; }
  Out operator()(const A::disconnect&) const { return R("sync.disconnect"); }
  Out operator()(const A::startUpdate&) const { return R("update.start"); }
  Out operator()(const A::finishUpdate&) const { return std::nullopt; }
  Out operator()(const A::restartHost&) const { return std::nullopt; }
  Out operator()(const A::restartService&) const { return R("service.restart"); }
  Out operator()(const A::quitLocal&) const { return R("move.quitLocal"); }
  Out operator()(const A::stopNewApp&) const { return R("app.newStop"); }
  Out operator()(const A::openRecoveredChanges&) const { return R("app.openRecoveredChanges"); }
  Out operator()(const A::revealSyncLog&) const { return R("sync.revealLog"); }
  Out operator()(const A::revealLog&) const { return R("app.revealLog"); }
  Out operator()(const A::checkForUpdates&) const { return R("update.check"); }
  Out operator()(const A::makeDefaultFileType&) const { return R("fileTypes.makeDefault"); }
  Out operator()(const A::stopOpeningFiles&) const { return R("fileTypes.stopOpening"); }
};

}  // namespace

json::Value WireValue::ToJSON() const {
  struct Writer {
    json::Value operator()(const std::string& s) const { return json::Value(s); }
    json::Value operator()(bool b) const { return json::Value(b); }
    json::Value operator()(int64_t n) const { return json::Value(static_cast<long long>(n)); }
    json::Value operator()(const std::vector<std::string>& l) const {
      json::Array out;
      out.reserve(l.size());
      for (const std::string& s : l) out.push_back(json::Value(s));
      return json::Value(std::move(out));
    }
    json::Value operator()(const model::OfflinePolicy& p) const { return p.ToJSON(); }
  };
  return std::visit(Writer{}, value);
}

std::optional<WireActionRequest> wire(const HostAction& action) { return std::visit(Table{}, action.value); }

base::Result<std::string> body(std::string_view id, const WireActionRequest& request) {
  json::Object out;
  if (!request.args.empty()) {
    json::Object args;
    args.Reserve(request.args.size());
    for (const auto& [key, value] : request.args) args.Set(key, value.ToJSON());
    out.Set("args", json::Value(std::move(args)));
  }
  out.Set("id", json::Value(std::string(id)));
  out.Set("type", json::Value(request.type));
  json::WriteOptions opts = json::GoNoHtmlOptions();
  opts.key_order = json::KeyOrder::kSorted;
  auto text = json::Write(json::Value(std::move(out)), opts);
  if (!text) return base::Fail("hostwire: the action body cannot be written: " + text.error().message());
  return std::move(*text);
}

}  // namespace fernwick::app::hostwire
