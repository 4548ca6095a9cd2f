#include "core/shell/planner/facts_json.h"

#include "lib/base/time_format.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::appcore {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value Time(const std::optional<appcore::Time>& t) {
  if (!t) return nullptr;
  return base::FormatRFC3339Nano(*t);
}

Value TextsJson(const std::vector<std::string>& list) {
  Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return out;
}

Value OptText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

template <typename Row, typename Fn>
Value ListJson(const std::vector<Row>& rows, Fn fn) {
  Array out;
  for (const Row& r : rows) out.push_back(fn(r));
  return out;
}

// Sets key unless value is empty text, false, zero or an empty list.
void Some(Object& o, std::string key, Value v) {
  if (v.IsNull() || (v.IsString() && v.string().empty()) || (v.IsBool() && !v.bool_value()) ||
      (v.IsArray() && v.array().empty()) || (v.IsNumber() && v.number().value() == 0)) {
    return;
  }
  o.Set(std::move(key), std::move(v));
}

Value FolderJson(const FolderFact& f) {
  Object origin;
  origin.Set("kind", f.origin.kind);
  Some(origin, "username", f.origin.username);
  Some(origin, "team", f.origin.team);
  Object sync;
  sync.Set("state", f.sync.state);
  sync.Set("files", f.sync.files);
  sync.Set("lastFinishedAt", Time(f.sync.last_finished_at));
  sync.Set("uploadedToday", f.sync.uploaded_today);
  sync.Set("downloadedToday", f.sync.downloaded_today);
  Some(sync, "role", f.sync.role);
  if (f.sync.download) {
    Object d;
    d.Set("done", f.sync.download->done);
    d.Set("total", f.sync.download->total);
    d.Set("bytesDone", f.sync.download->bytes_done);
    d.Set("bytesTotal", f.sync.download->bytes_total);
    sync.Set("download", std::move(d));
  } else {
    sync.Set("download", nullptr);
  }
  Some(sync, "setUpFailed", f.sync.set_up_failed);
  Object o;
  o.Set("id", f.id);
  o.Set("name", f.name);
  o.Set("path", f.path);
  o.Set("origin", std::move(origin));
  o.Set("parentID", f.parent_id);
  o.Set("ownAddress", f.own_address);
  o.Set("trusted", f.trusted);
  o.Set("served", f.served);
  o.Set("servedName", f.served_name);
  if (f.mounting) o.Set("mounting", true);
  o.Set("synced", f.synced);
  o.Set("team", f.team);
  o.Set("onThisComputer", f.on_this_computer);
  o.Set("missing", f.missing);
  o.Set("identityChanged", f.identity_changed);
  o.Set("servedByLocal", f.served_by_local);
  o.Set("boundToLocalSync", f.bound_to_local_sync);
  o.Set("viewer", f.viewer);
  o.Set("documentCount", f.document_count);
  o.Set("storageBytes", f.storage_bytes);
  o.Set("sync", std::move(sync));
  o.Set("sharedService", f.shared_service);
  o.Set("sharedOn", f.shared_on);
  return o;
}

Value DocumentJson(const DocumentFact& d) {
  Object o;
  o.Set("id", d.id);
  o.Set("name", d.name);
  o.Set("path", d.path);
  o.Set("folderID", d.folder_id);
  o.Set("url", d.url);
  o.Set("openNow", d.open_now);
  o.Set("openedAt", Time(d.opened_at));
  o.Set("fileMissing", d.file_missing);
  o.Set("versionsKept", d.versions_kept);
  Some(o, "appID", d.app_id);
  return o;
}

Value Change(const pageapps::Change& c) {
  Object o;
  o.Set("added", TextsJson(c.added));
  o.Set("removed", TextsJson(c.removed));
  o.Set("scripts", c.scripts);
  o.Set("handlers", c.handlers);
  o.Set("other", c.other);
  o.Set("valuesOnly", c.values_only);
  o.Set("diff", TextsJson(c.diff));
  o.Set("diffCut", c.diff_cut);
  o.Set("noBefore", c.no_before);
  o.Set("held", TextsJson(c.held));
  return o;
}

Value Fix(const pageapps::ScriptFix& f) {
  Object o;
  o.Set("src", f.src);
  o.Set("action", f.action);
  Some(o, "why", f.why);
  Some(o, "noVersion", f.no_version);
  return o;
}

Value AIRead(const pageapps::AIRead& r) {
  Object o;
  o.Set("state", r.state);
  Some(o, "reason", r.reason);
  Some(o, "engine", r.engine);
  Some(o, "findings", ListJson(r.findings, [](const pageapps::AIFinding& f) {
         Object x;
         x.Set("kind", f.kind);
         x.Set("host", f.host);
         x.Set("line", f.line);
         return Value(std::move(x));
       }));
  return o;
}

Value RequestJson(const RequestFact& r) {
  Object o;
  o.Set("id", r.id);
  o.Set("kind", r.kind);
  o.Set("revision", r.revision);
  o.Set("attention", r.attention);
  Some(o, "documentID", r.document_id);
  Some(o, "document", r.document);
  Some(o, "program", r.program);
  Some(o, "folder", r.folder);
  Some(o, "path", r.path);
  Some(o, "detail", r.detail);
  o.Set("answers", TextsJson(r.answers));
  Some(o, "origin", r.origin);
  Some(o, "owner", r.owner);
  Some(o, "mayAskFor", TextsJson(r.may_ask_for));
  Some(o, "addresses", TextsJson(r.addresses));
  Some(o, "clipboardBackground", r.clipboard_background);
  Some(o, "power", r.power);
  Some(o, "target", r.target);
  Some(o, "loads", TextsJson(r.loads));
  if (r.code_change) o.Set("codeChange", Change(*r.code_change));
  Some(o, "typed", r.typed);
  Some(o, "action", r.action);
  Some(o, "fixes", ListJson(r.fixes, Fix));
  Some(o, "service", r.service);
  Some(o, "serviceName", r.service_name);
  Some(o, "serviceSummary", r.service_summary);
  Some(o, "serviceOps", TextsJson(r.service_ops));
  Some(o, "replaceService", r.replace_service);
  Some(o, "preferFile", r.prefer_file);
  Some(o, "serviceWarning", r.service_warning);
  if (r.ai_read) o.Set("aiRead", AIRead(*r.ai_read));
  return o;
}

Value ToolJson(const AIEditTool& t) {
  Object o;
  o.Set("id", t.id);
  o.Set("custom", t.custom);
  o.Set("found", t.found);
  o.Set("model", t.model);
  o.Set("defaultModel", t.default_model);
  o.Set("models", TextsJson(t.models));
  o.Set("effort", t.effort);
  o.Set("defaultEffort", t.default_effort);
  o.Set("efforts", TextsJson(t.efforts));
  if (!t.model_efforts.empty()) {
    Object m;
    for (const auto& [model, efforts] : t.model_efforts) m.Set(model, TextsJson(efforts));
    o.Set("modelEfforts", std::move(m));
  }
  o.Set("command", t.command);
  return o;
}

Value Prefs(const Preferences& p) {
  Object policy;
  policy.Set("mode", p.offline_policy.mode);
  policy.Set("space", p.offline_policy.space);
  policy.Set("limited", p.offline_policy.limited);
  policy.Set("images", p.offline_policy.images);
  policy.Set("video", p.offline_policy.video);
  policy.Set("audio", p.offline_policy.audio);
  policy.Set("limitMB", p.offline_policy.limit_mb);
  Object o;
  o.Set("openAtLogin", p.open_at_login);
  o.Set("openAtLoginChosen", p.open_at_login_chosen);
  o.Set("aiEditing", p.ai_editing);
  o.Set("appearance", p.appearance);
  o.Set("yourName", p.your_name);
  o.Set("useName", p.use_name);
  o.Set("aiEditTool", p.ai_edit_tool);
  o.Set("aiEditTools", ListJson(p.ai_edit_tools, ToolJson));
  o.Set("pageApps", p.page_apps);
  o.Set("offlineCopies", p.offline_copies);
  o.Set("offlinePolicy", std::move(policy));
  o.Set("agentSessions", p.agent_sessions);
  Some(o, "aiReadApps", p.ai_read_apps);
  o.Set("dangerApps", p.danger_apps);
  return o;
}

Value App(const InstalledApp& a) {
  Object o;
  o.Set("id", a.id);
  o.Set("name", a.name);
  o.Set("path", a.path);
  o.Set("missing", a.missing);
  o.Set("origin", a.origin);
  Some(o, "folder", OptText(a.folder));
  Some(o, "rel", OptText(a.rel));
  o.Set("launcher", a.launcher);
  o.Set("kept", ListJson(a.kept, [](const KeptRoot& k) {
          Object r;
          r.Set("root", k.root);
          r.Set("name", k.name);
          r.Set("path", k.path);
          r.Set("kind", k.kind);
          return Value(std::move(r));
        }));
  o.Set("never", TextsJson(a.never));
  o.Set("activity", ListJson(a.activity, [](const AppActivity& x) {
          Object r;
          r.Set("at", x.at);
          r.Set("kind", x.kind);
          Some(r, "power", x.power);
          Some(r, "root", x.root);
          Some(r, "reads", x.reads);
          Some(r, "writes", x.writes);
          Some(r, "trashed", x.trashed);
          Some(r, "files", x.files);
          Some(r, "engine", x.engine);
          Some(r, "end", x.end);
          Some(r, "typed", x.typed);
          Some(r, "follow", x.follow);
          Some(r, "run", x.run);
          Some(r, "phase", x.phase);
          Some(r, "argv", TextsJson(x.argv));
          if (x.exit) r.Set("exit", *x.exit);
          Some(r, "ms", x.ms);
          return Value(std::move(r));
        }));
  Some(o, "fullAccess", a.full_access);
  Some(o, "fullAccessTyped", a.full_access_typed);
  Some(o, "follows", a.follows);
  Some(o, "claimable", a.claimable);
  Some(o, "allowed", ListJson(a.allowed, [](const AllowedPower& p) {
         Object r;
         r.Set("power", p.power);
         Some(r, "scope", OptText(p.scope));
         return Value(std::move(r));
       }));
  Some(o, "owner", a.owner);
  Some(o, "codeState", a.code_state);
  Some(o, "clipboardReads", a.clipboard_reads);
  if (a.shared) {
    Object s;
    s.Set("service", a.shared->service);
    s.Set("on", a.shared->on);
    o.Set("shared", std::move(s));
  }
  Some(o, "windowless", a.windowless);
  Some(o, "serviceName", a.service_name);
  Some(o, "serviceStatus", a.service_status);
  Some(o, "serviceSummary", a.service_summary);
  Some(o, "serviceOps", TextsJson(a.service_ops));
  Some(o, "serviceKeepRunning", a.service_keep_running);
  Some(o, "serviceError", a.service_error);
  return o;
}

Object HostJson(const HostFacts& h) {
  Object o;
  o.Set("version", h.version);
  o.Set("os", h.os);
  o.Set("port", h.port);
  o.Set("service", h.service);
  o.Set("stopped", h.stopped);
  Some(o, "appsAvailable", h.apps_available);
  Some(o, "appsNeed", h.apps_need);
  o.Set("implemented", TextsJson(h.implemented));
  return o;
}

Object Sync(const SyncFacts& s) {
  Object o;
  o.Set("connected", s.connected);
  o.Set("username", s.username);
  o.Set("keySuffix", s.key_suffix);
  o.Set("paused", s.paused);
  o.Set("syncingFiles", s.syncing_files);
  o.Set("offlineChanges", s.offline_changes);
  o.Set("viewOnlyTeams", s.view_only_teams);
  o.Set("lastFinishedAt", Time(s.last_finished_at));
  o.Set("fullName", s.full_name);
  o.Set("keyStore", s.key_store);
  o.Set("everOn", s.ever_on);
  return o;
}

Object Update(const UpdateState& u) {
  Object o;
  o.Set("current", u.current);
  o.Set("ready", OptText(u.ready));
  o.Set("checkedAt", Time(u.checked_at));
  o.Set("automatic", u.automatic);
  o.Set("finishing", u.finishing);
  o.Set("checking", u.checking);
  o.Set("downloadURL", u.download_url);
  o.Set("downloading", u.downloading);
  if (u.last_check) {
    Object c;
    c.Set("at", base::FormatRFC3339Nano(u.last_check->at));
    c.Set("result", u.last_check->result);
    o.Set("lastCheck", std::move(c));
  } else {
    o.Set("lastCheck", nullptr);
  }
  return o;
}

Value MoveOf(const std::optional<Move>& m) {
  if (!m) return nullptr;
  Object o;
  o.Set("state", m->state);
  o.Set("folders", ListJson(m->folders, [](const MoveFolder& f) {
          Object r;
          r.Set("id", f.id);
          r.Set("name", f.name);
          r.Set("port", f.port);
          r.Set("address", f.address);
          r.Set("synced", f.synced);
          Some(r, "skip", f.skip);
          return Value(std::move(r));
        }));
  o.Set("localRunning", m->local_running);
  o.Set("needsKey", m->needs_key);
  return o;
}

}  // namespace

json::Value CodeChangeJSON(const pageapps::Change& c) { return Change(c); }
json::Value ScriptFixJSON(const pageapps::ScriptFix& f) { return Fix(f); }

std::string FactsJSON(const Facts& f) {
  Object o;
  o.Set("now", base::FormatRFC3339Nano(f.now));
  o.Set("rev", f.rev);
  o.Set("epoch", f.epoch);
  o.Set("home", f.home);
  o.Set("host", HostJson(f.host));
  o.Set("documents", ListJson(f.documents, DocumentJson));
  o.Set("folders", ListJson(f.folders, FolderJson));
  o.Set("programs", ListJson(f.programs, [](const Program& p) {
          Object r;
          r.Set("id", p.id);
          r.Set("name", p.name);
          r.Set("path", p.path);
          r.Set("fileMissing", p.file_missing);
          r.Set("allowedDocuments", TextsJson(p.allowed_documents));
          r.Set("allTrustedFolders", p.all_trusted_folders);
          r.Set("removedDocuments", TextsJson(p.removed_documents));
          r.Set("builtin", p.builtin);
          r.Set("on", p.on);
          return Value(std::move(r));
        }));
  o.Set("readAccess", ListJson(f.read_access, [](const ReadAccess& r) {
          Object x;
          x.Set("id", r.id);
          x.Set("folder", r.folder);
          x.Set("place", r.place);
          x.Set("pages", TextsJson(r.pages));
          return Value(std::move(x));
        }));
  o.Set("requests", ListJson(f.requests, RequestJson));
  o.Set("events", ListJson(f.events, [](const EventFact& e) {
          Object x;
          x.Set("id", e.id);
          x.Set("kind", e.kind);
          x.Set("subjectID", e.subject_id);
          x.Set("name", e.name);
          x.Set("detail", e.detail);
          return Value(std::move(x));
        }));
  o.Set("seen", TextsJson(f.seen));
  o.Set("sync", Sync(f.sync));
  o.Set("update", Update(f.update));
  o.Set("preferences", Prefs(f.preferences));
  o.Set("move", MoveOf(f.move));
  o.Set("recoveredChanges", f.recovered_changes);
  Object types;
  types.Set("managed", f.file_types.managed);
  types.Set("default", f.file_types.default_app);
  types.Set("htmlOpenWith", f.file_types.html_open_with);
  types.Set("stopped", f.file_types.stopped);
  o.Set("fileTypes", std::move(types));
  Object offline;
  offline.Set("available", f.offline.available);
  offline.Set("bytes", f.offline.bytes);
  offline.Set("files", f.offline.files);
  o.Set("offline", std::move(offline));
  Some(o, "deniedDocuments", TextsJson(f.denied_documents));
  Some(o, "programsRetiredNotice", f.programs_retired_notice);
  o.Set("installedApps", ListJson(f.installed_apps, App));
  o.Set("runningNow", ListJson(f.running_now, [](const RunningItem& r) {
          Object x;
          x.Set("id", r.id);
          x.Set("appId", r.app_id);
          x.Set("appName", r.app_name);
          x.Set("kind", r.kind);
          Some(x, "engine", r.engine);
          Some(x, "label", r.label);
          x.Set("started", r.started);
          if (r.stop_notice) x.Set("stopNotice", *r.stop_notice);
          return Value(std::move(x));
        }));
  Some(o, "linkedFiles", ListJson(f.linked_files, [](const LinkedFile& l) {
         Object x;
         x.Set("id", l.id);
         x.Set("path", l.path);
         x.Set("name", l.name);
         x.Set("kind", l.kind);
         x.Set("programLabel", l.program_label);
         x.Set("sessionLabel", l.session_label);
         x.Set("createdAt", l.created_at);
         return Value(std::move(x));
       }));
  o.Set("pageGrants", ListJson(f.page_grants, [](const PageGrant& g) {
          Object x;
          x.Set("id", g.id);
          x.Set("name", g.name);
          x.Set("path", g.path);
          x.Set("answer", g.answer);
          x.Set("owner", g.owner);
          x.Set("typed", g.typed);
          x.Set("at", g.at);
          return Value(std::move(x));
        }));
  Some(o, "serviceGrants", ListJson(f.service_grants, [](const ServiceGrant& g) {
         Object x;
         x.Set("id", g.id);
         x.Set("serviceId", g.service_id);
         x.Set("serviceName", g.service_name);
         x.Set("callerOrigin", g.caller_origin);
         x.Set("callerLabel", g.caller_label);
         x.Set("answer", g.answer);
         x.Set("at", g.at);
         return Value(std::move(x));
       }));
  if (f.new_app) {
    Object n;
    n.Set("sentence", f.new_app->sentence);
    n.Set("started", f.new_app->started);
    o.Set("newApp", std::move(n));
  }
  Some(o, "notice", f.notice);
  auto text = json::Write(Value(std::move(o)), json::GoNoHtmlOptions());
  return text ? *text : std::string();
}

}  // namespace fernwick::appcore
