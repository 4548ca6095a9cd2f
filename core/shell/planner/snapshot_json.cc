// The snapshot's JSON, written straight into one string: keys in the order
// the desktop app's decoder names them, lists that are always present as
// "[]", keys left out when empty, times as RFC 3339 with the fraction
// trimmed, and objects built from maps in byte order of their keys.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "core/shell/planner/classes.h"
#include "core/shell/planner/snapshot.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/time_format.h"

namespace fernwick::appcore {
namespace {

using Texts = std::vector<std::string>;

// The bytes the Go style with HTML escaping writes as they are: printable
// ASCII other than '"', '\\', '<', '>' and '&'.
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7f; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

bool Plain(std::string_view text) {
  for (char c : text) {
    if (!kPlain[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Writes into one string grown ahead of the writes, cut to length at the end.
class Out {
 public:
  explicit Out(std::string* s) : s_(s) {}
  ~Out() { s_->resize(n_); }

  void Open() { Put('{'); }
  void Close() { Byte('}'), first_ = false; }
  void OpenList() { Put('['); }
  void CloseList() { Byte(']'), first_ = false; }
  void Key(std::string_view k) {
    Comma();
    Text(k);
    Byte(':');
    first_ = true;
  }
  void Str(std::string_view v) { Comma(), Text(v), first_ = false; }
  void Bool(bool v) { Raw(v ? "true" : "false"); }
  void Int(int64_t v) { Comma(), Number(v), first_ = false; }
  void UInt(uint64_t v) { Comma(), Number(v), first_ = false; }
  void Null() { Raw("null"); }
  // A value already written as JSON.
  void Written(std::string_view json) { Raw(json); }
  void At(const Time& t) {
    char text[base::kRFC3339NanoMax];
    Str(std::string_view(text, base::FormatRFC3339NanoTo(text, t)));
  }
  void At(const std::optional<Time>& t) { t ? At(*t) : Null(); }
  void List(const Texts& v) {
    OpenList();
    for (const std::string& t : v) Str(t);
    CloseList();
  }

  // Keys with a value.
  void S(std::string_view k, std::string_view v) { Key(k), Str(v); }
  void B(std::string_view k, bool v) { Key(k), Bool(v); }
  void I(std::string_view k, int64_t v) { Key(k), Int(v); }
  void L(std::string_view k, const Texts& v) { Key(k), List(v); }
  // Keys left out when empty.
  void SomeS(std::string_view k, std::string_view v) {
    if (!v.empty()) S(k, v);
  }
  void SomeB(std::string_view k, bool v) {
    if (v) B(k, v);
  }
  void SomeI(std::string_view k, int64_t v) {
    if (v) I(k, v);
  }
  void SomeL(std::string_view k, const Texts& v) {
    if (!v.empty()) L(k, v);
  }
  // "" as null.
  void SOrNull(std::string_view k, std::string_view v) {
    Key(k);
    v.empty() ? Null() : Str(v);
  }

  template <typename Row, typename Fn>
  void Rows(const std::vector<Row>& rows, Fn fn) {
    OpenList();
    for (const Row& r : rows) fn(*this, r);
    CloseList();
  }

 private:
  char* Room(size_t k) {
    // Grown in steps of 4 KiB of written length (the capacity grows by
    // doubling), so only the new step is cleared.
    if (n_ + k > s_->size()) s_->resize(n_ + k + 4096);
    return s_->data() + n_;
  }
  void Byte(char c) {
    *Room(1) = c;
    ++n_;
  }
  void Bytes(std::string_view v) {
    std::memcpy(Room(v.size()), v.data(), v.size());
    n_ += v.size();
  }
  void Text(std::string_view v) {
    if (Plain(v)) {
      char* p = Room(v.size() + 2);
      p[0] = '"';
      std::memcpy(p + 1, v.data(), v.size());
      p[v.size() + 1] = '"';
      n_ += v.size() + 2;
      return;
    }
    std::string quoted;
    shellapi::AppendString(&quoted, v);
    Bytes(quoted);
  }
  template <typename N>
  void Number(N v) {
    char* p = Room(24);
    n_ = static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - s_->data());
  }
  void Comma() {
    if (!first_) Byte(',');
  }
  void Put(char c) { Comma(), Byte(c), first_ = true; }
  void Raw(std::string_view v) { Comma(), Bytes(v), first_ = false; }

  std::string* s_;
  size_t n_ = 0;
  bool first_ = true;
};

void WriteOrigin(Out& o, const Origin& x) {
  o.Open();
  o.S("kind", x.kind);
  o.SomeS("username", x.username);
  o.SomeS("team", x.team);
  o.Close();
}

void WriteFolderSync(Out& o, const FolderSync& x) {
  o.Open();
  o.S("state", x.state);
  o.I("files", x.files);
  o.Key("lastFinishedAt"), o.At(x.last_finished_at);
  o.I("uploadedToday", x.uploaded_today);
  o.I("downloadedToday", x.downloaded_today);
  o.SomeS("role", x.role);
  o.Key("download");
  if (x.download) {
    o.Open();
    o.I("done", x.download->done);
    o.I("total", x.download->total);
    o.I("bytesDone", x.download->bytes_done);
    o.I("bytesTotal", x.download->bytes_total);
    o.Close();
  } else {
    o.Null();
  }
  o.SomeS("setUpFailed", x.set_up_failed);
  o.Close();
}

void WriteReason(Out& o, std::string_view key, const std::optional<FolderWhy>& why) {
  if (!why) return;
  o.Key(key);
  o.Open();
  o.S("code", why->code);
  o.S("text", why->text);
  o.Close();
}

void WriteFolder(Out& o, const SnapshotFolder& x) {
  o.Open();
  o.S("id", x.id);
  o.S("name", x.name);
  o.S("path", x.path);
  o.S("displayPath", x.display_path);
  o.Key("origin"), WriteOrigin(o, x.origin);
  o.SOrNull("parentID", x.parent_id);
  o.B("trusted", x.trusted);
  o.B("served", x.served);
  if (x.mounting) o.B("mounting", true);  // the start is still mounting it
  o.B("synced", x.synced);
  o.S("address", x.address);
  o.S("url", x.url);
  o.S("state", x.state);
  o.I("documentCount", x.document_count);
  o.I("storageBytes", x.storage_bytes);
  o.Key("sync"), WriteFolderSync(o, x.sync);
  const FolderRulesResult& r = x.rules;
  o.Key("can");
  o.Open();
  o.B("serve", r.serve);
  o.B("stopServing", r.stop_serving);
  o.B("sync", r.sync);
  o.B("stopSyncing", r.stop_syncing);
  o.B("stopTrusting", r.stop_trusting);
  o.B("merge", r.merge);
  o.B("openWorkspace", r.open_workspace);
  o.Close();
  o.Key("why");
  o.Open();
  WriteReason(o, "serve", r.serve_why);
  WriteReason(o, "sync", r.sync_why);
  WriteReason(o, "stopTrusting", r.stop_trusting_why);
  WriteReason(o, "merge", r.merge_why);
  o.Close();
  o.Key("shared");
  if (x.shared) {
    o.Open();
    o.S("service", x.shared->service);
    o.B("on", x.shared->on);
    o.Close();
  } else {
    o.Null();
  }
  o.Close();
}

void WriteDocument(Out& o, const SnapshotDocument& d) {
  o.Open();
  o.S("id", d.id);
  o.S("name", d.name);
  o.S("place", d.place);
  o.SOrNull("folderID", d.folder_id);
  o.S("url", d.url);
  o.B("openNow", d.open_now);
  o.Key("openedAt"), o.At(d.opened_at);
  o.B("fileMissing", d.file_missing);
  o.I("versionsKept", d.versions_kept);
  o.SomeS("appID", d.app_id);
  o.Close();
}

void WriteProgram(Out& o, const Program& p) {
  o.Open();
  o.S("id", p.id);
  o.S("name", p.name);
  o.S("path", p.path);
  o.B("fileMissing", p.file_missing);
  o.L("allowedDocuments", p.allowed_documents);
  o.B("allTrustedFolders", p.all_trusted_folders);
  o.L("removedDocuments", p.removed_documents);
  o.B("builtin", p.builtin);
  o.B("on", p.on);
  o.Close();
}

void WriteReadAccess(Out& o, const ReadAccess& r) {
  o.Open();
  o.S("id", r.id);
  o.S("folder", r.folder);
  o.S("place", r.place);
  o.L("pages", r.pages);
  o.Close();
}

// An installed app's code change: every key written, even when empty.
void WriteChange(Out& o, const pageapps::Change& c) {
  o.Open();
  o.L("added", c.added);
  o.L("removed", c.removed);
  o.I("scripts", c.scripts);
  o.I("handlers", c.handlers);
  o.I("other", c.other);
  o.B("valuesOnly", c.values_only);
  o.L("diff", c.diff);
  o.B("diffCut", c.diff_cut);
  o.B("noBefore", c.no_before);
  o.L("held", c.held);
  o.Close();
}

void WriteFix(Out& o, const pageapps::ScriptFix& f) {
  o.Open();
  o.S("src", f.src);
  o.S("action", f.action);
  o.SomeS("why", f.why);
  o.SomeB("noVersion", f.no_version);
  o.Close();
}

void WriteFinding(Out& o, const pageapps::AIFinding& f) {
  o.Open();
  o.S("kind", f.kind);
  o.S("host", f.host);
  o.I("line", f.line);
  o.Close();
}

void WriteAIRead(Out& o, const pageapps::AIRead& r) {
  o.Open();
  o.S("state", r.state);
  o.SomeS("reason", r.reason);
  o.SomeS("engine", r.engine);
  if (!r.findings.empty()) o.Key("findings"), o.Rows(r.findings, WriteFinding);
  o.Close();
}

void WriteRequest(Out& o, const SnapshotRequest& x) {
  const RequestFact& r = x.fact;
  o.Open();
  o.S("id", r.id);
  o.S("kind", r.kind);
  o.Key("revision"), o.UInt(r.revision);
  o.Key("attention"), o.UInt(r.attention);
  o.SOrNull("documentID", r.document_id);
  o.S("document", r.document);
  o.S("program", r.program);
  o.S("folder", r.folder);
  o.S("path", r.path);
  o.S("detail", r.detail);
  o.Key("answers");
  x.answers ? o.List(*x.answers) : o.Null();
  o.SomeS("origin", r.origin);
  o.SomeS("owner", r.owner);
  o.SomeL("mayAskFor", r.may_ask_for);
  o.SomeL("addresses", r.addresses);
  o.SomeB("clipboardBackground", r.clipboard_background);
  o.SomeS("power", r.power);
  o.SomeS("target", r.target);
  o.SomeL("loads", r.loads);
  if (r.code_change) o.Key("codeChange"), WriteChange(o, *r.code_change);
  o.SomeB("typed", r.typed);
  o.SomeS("action", r.action);
  if (!r.fixes.empty()) o.Key("fixes"), o.Rows(r.fixes, WriteFix);
  o.SomeB("service", r.service);
  o.SomeS("serviceName", r.service_name);
  o.SomeS("serviceSummary", r.service_summary);
  o.SomeL("serviceOps", r.service_ops);
  o.SomeS("replaceService", r.replace_service);
  o.SomeB("preferFile", r.prefer_file);
  o.SomeS("serviceWarning", r.service_warning);
  if (r.ai_read) o.Key("aiRead"), WriteAIRead(o, *r.ai_read);
  o.Close();
}

void WriteWaiting(Out& o, const WaitingItem& w) {
  o.Open();
  o.S("id", w.id);
  o.S("kind", w.kind);
  o.S("pane", w.pane);
  o.B("earnsDot", w.earns_dot);
  o.B("seen", w.seen);
  o.S("title", w.title);
  o.S("detail", w.detail);
  o.SOrNull("subjectID", w.subject_id);
  o.Close();
}

// The waiting list, written again only when it changed since the last
// snapshot this thread wrote: while nothing new waits (the common case with
// many folders that sync and files they hold back) the list is compared and
// copied as written. One list per thread is kept.
void WriteWaitingList(Out& o, const std::vector<WaitingItem>& items) {
  struct Last {
    std::vector<WaitingItem> items;
    std::string json;
  };
  thread_local Last last;
  if (items.empty()) return o.Rows(items, WriteWaiting);
  if (items != last.items) {
    std::string json;
    {
      Out w(&json);  // cuts json to what was written when it goes
      w.Rows(items, WriteWaiting);
    }
    last.json = std::move(json);
    last.items = items;
  }
  o.Written(last.json);
}

void WriteHost(Out& o, const HostState& h) {
  o.Open();
  o.S("version", h.version);
  o.S("os", h.os);
  o.I("port", h.port);
  o.S("dashboardURL", h.dashboard_url);
  o.S("service", h.service);
  o.B("stopped", h.stopped);
  o.SomeB("appsAvailable", h.apps_available);
  o.SomeS("appsNeed", h.apps_need);
  o.Key("can");
  o.Open();
  std::span<const std::string_view> types = ActionTypes();
  for (size_t i = 0; i < types.size(); ++i) o.B(types[i], i < h.can.size() && h.can[i]);
  o.Close();
  o.Close();
}

void WriteSync(Out& o, const SyncFacts& s) {
  o.Open();
  o.B("connected", s.connected);
  o.S("username", s.username);
  o.S("keySuffix", s.key_suffix);
  o.B("paused", s.paused);
  o.I("syncingFiles", s.syncing_files);
  o.I("offlineChanges", s.offline_changes);
  o.I("viewOnlyTeams", s.view_only_teams);
  o.Key("lastFinishedAt"), o.At(s.last_finished_at);
  o.S("fullName", s.full_name);
  o.S("keyStore", s.key_store);
  o.B("everOn", s.ever_on);
  o.Close();
}

void WriteUpdate(Out& o, const UpdateState& u) {
  o.Open();
  o.S("current", u.current);
  o.Key("ready");
  u.ready ? o.Str(*u.ready) : o.Null();
  o.Key("checkedAt"), o.At(u.checked_at);
  o.B("automatic", u.automatic);
  o.B("finishing", u.finishing);
  o.B("checking", u.checking);
  o.S("downloadURL", u.download_url);
  o.S("downloading", u.downloading);
  o.Key("lastCheck");
  if (u.last_check) {
    o.Open();
    o.Key("at"), o.At(u.last_check->at);
    o.S("result", u.last_check->result);
    o.Close();
  } else {
    o.Null();
  }
  o.Close();
}

void WriteTool(Out& o, const AIEditTool& t) {
  o.Open();
  o.S("id", t.id);
  o.B("custom", t.custom);
  o.B("found", t.found);
  o.S("model", t.model);
  o.S("defaultModel", t.default_model);
  o.Key("models");
  t.models.empty() ? o.Null() : o.List(t.models);
  o.S("effort", t.effort);
  o.S("defaultEffort", t.default_effort);
  o.L("efforts", t.efforts);
  if (!t.model_efforts.empty()) {
    o.Key("modelEfforts");
    o.Open();
    for (const auto& [model, efforts] : t.model_efforts) o.L(model, efforts);  // std::map: byte order
    o.Close();
  }
  o.S("command", t.command);
  o.Close();
}

void WritePrefs(Out& o, const Preferences& p) {
  o.Open();
  o.B("openAtLogin", p.open_at_login);
  o.B("openAtLoginChosen", p.open_at_login_chosen);
  o.B("aiEditing", p.ai_editing);
  o.S("appearance", p.appearance);
  o.S("yourName", p.your_name);
  o.B("useName", p.use_name);
  o.S("aiEditTool", p.ai_edit_tool);
  o.Key("aiEditTools"), o.Rows(p.ai_edit_tools, WriteTool);
  o.B("pageApps", p.page_apps);
  o.B("offlineCopies", p.offline_copies);
  o.Key("offlinePolicy");
  const OfflinePolicy& x = p.offline_policy;
  o.Open();
  o.S("mode", x.mode);
  o.S("space", x.space);
  o.B("limited", x.limited);
  o.B("images", x.images);
  o.B("video", x.video);
  o.B("audio", x.audio);
  o.I("limitMB", x.limit_mb);
  o.Close();
  o.B("agentSessions", p.agent_sessions);
  o.SomeB("aiReadApps", p.ai_read_apps);
  o.B("dangerApps", p.danger_apps);
  o.Close();
}

void WriteMove(Out& o, const std::optional<Move>& m) {
  if (!m) return o.Null();
  o.Open();
  o.S("state", m->state);
  o.Key("folders");
  o.Rows(m->folders, [](Out& o, const MoveFolder& f) {
    o.Open();
    o.S("id", f.id);
    o.S("name", f.name);
    o.I("port", f.port);
    o.S("address", f.address);
    o.B("synced", f.synced);
    o.SomeS("skip", f.skip);
    o.Close();
  });
  o.B("localRunning", m->local_running);
  o.B("needsKey", m->needs_key);
  o.Close();
}

void WriteActivity(Out& o, const AppActivity& x) {
  o.Open();
  o.S("at", x.at);
  o.S("kind", x.kind);
  o.SomeS("power", x.power);
  o.SomeS("root", x.root);
  o.SomeI("reads", x.reads);
  o.SomeI("writes", x.writes);
  o.SomeI("trashed", x.trashed);
  o.SomeI("files", x.files);
  o.SomeS("engine", x.engine);
  o.SomeS("end", x.end);
  o.SomeB("typed", x.typed);
  o.SomeB("follow", x.follow);
  o.SomeS("run", x.run);
  o.SomeS("phase", x.phase);
  o.SomeL("argv", x.argv);
  if (x.exit && *x.exit) o.I("exit", *x.exit);
  o.SomeI("ms", x.ms);
  o.Close();
}

void WriteApp(Out& o, const InstalledApp& a) {
  o.Open();
  o.S("id", a.id);
  o.S("name", a.name);
  o.S("path", a.path);
  o.B("missing", a.missing);
  o.S("origin", a.origin);
  if (a.folder && !a.folder->empty()) o.S("folder", *a.folder);
  if (a.rel && !a.rel->empty()) o.S("rel", *a.rel);
  o.S("launcher", a.launcher);
  o.Key("kept");
  o.Rows(a.kept, [](Out& o, const KeptRoot& k) {
    o.Open();
    o.S("root", k.root);
    o.S("name", k.name);
    o.S("path", k.path);
    o.S("kind", k.kind);
    o.Close();
  });
  o.L("never", a.never);
  o.Key("activity"), o.Rows(a.activity, WriteActivity);
  o.SomeS("fullAccess", a.full_access);
  o.SomeB("fullAccessTyped", a.full_access_typed);
  o.SomeB("follows", a.follows);
  o.SomeB("claimable", a.claimable);
  if (!a.allowed.empty()) {
    o.Key("allowed");
    o.Rows(a.allowed, [](Out& o, const AllowedPower& p) {
      o.Open();
      o.S("power", p.power);
      if (p.scope && !p.scope->empty()) o.S("scope", *p.scope);
      o.Close();
    });
  }
  o.SomeS("owner", a.owner);
  o.SomeS("codeState", a.code_state);
  o.SomeI("clipboardReads", a.clipboard_reads);
  o.Key("shared");
  if (a.shared) {
    o.Open();
    o.S("service", a.shared->service);
    o.B("on", a.shared->on);
    o.Close();
  } else {
    o.Null();
  }
  o.SomeB("windowless", a.windowless);
  o.SomeS("serviceName", a.service_name);
  o.SomeS("serviceStatus", a.service_status);
  o.SomeS("serviceSummary", a.service_summary);
  o.SomeL("serviceOps", a.service_ops);
  o.SomeB("serviceKeepRunning", a.service_keep_running);
  o.SomeS("serviceError", a.service_error);
  o.Close();
}

void WriteRunning(Out& o, const RunningItem& r) {
  o.Open();
  o.S("id", r.id);
  o.S("appId", r.app_id);
  o.S("appName", r.app_name);
  o.S("kind", r.kind);
  o.SomeS("engine", r.engine);
  o.SomeS("label", r.label);
  o.S("started", r.started);
  if (r.stop_notice && *r.stop_notice) o.B("stopNotice", true);
  o.Close();
}

void WriteLinked(Out& o, const LinkedFile& l) {
  o.Open();
  o.S("id", l.id);
  o.S("path", l.path);
  o.S("name", l.name);
  o.S("kind", l.kind);
  o.S("programLabel", l.program_label);
  o.S("sessionLabel", l.session_label);
  o.S("createdAt", l.created_at);
  o.Close();
}

void WritePageGrant(Out& o, const PageGrant& g) {
  o.Open();
  o.S("id", g.id);
  o.S("name", g.name);
  o.S("path", g.path);
  o.S("answer", g.answer);
  o.S("owner", g.owner);
  o.B("typed", g.typed);
  o.S("at", g.at);
  o.Close();
}

void WriteServiceGrant(Out& o, const ServiceGrant& g) {
  o.Open();
  o.S("id", g.id);
  o.S("serviceId", g.service_id);
  o.S("serviceName", g.service_name);
  o.S("callerOrigin", g.caller_origin);
  o.S("callerLabel", g.caller_label);
  o.S("answer", g.answer);
  o.S("at", g.at);
  o.Close();
}

void WriteSnapshot(Out& o, const Snapshot& s) {
  o.Open();
  o.I("v", 1);
  o.Key("rev"), o.UInt(s.rev);
  o.S("epoch", s.epoch);
  o.Key("host"), WriteHost(o, s.host);
  o.Key("documents"), o.Rows(s.documents, WriteDocument);
  o.Key("folders"), o.Rows(s.folders, WriteFolder);
  o.Key("programs"), o.Rows(s.programs, WriteProgram);
  o.Key("readAccess"), o.Rows(s.read_access, WriteReadAccess);
  o.Key("requests"), o.Rows(s.requests, WriteRequest);
  o.Key("waiting"), WriteWaitingList(o, s.waiting);
  o.Key("counts");
  o.Open();
  o.I("total", s.counts.total);
  o.Key("byPane");
  o.Open();
  for (const auto& [pane, n] : s.counts.by_pane) o.I(pane, n);
  o.Close();
  o.B("dot", s.counts.dot);
  o.Close();
  o.Key("sync"), WriteSync(o, s.sync);
  o.Key("update"), WriteUpdate(o, s.update);
  o.Key("preferences"), WritePrefs(o, s.preferences);
  o.Key("move"), WriteMove(o, s.move);
  o.I("recoveredChanges", s.recovered_changes);
  o.Key("fileTypes");
  o.Open();
  o.B("managed", s.file_types.managed);
  o.S("default", s.file_types.default_app);
  o.B("htmlOpenWith", s.file_types.html_open_with);
  o.B("stopped", s.file_types.stopped);
  o.Close();
  o.Key("offline");
  o.Open();
  o.B("available", s.offline.available);
  o.I("bytes", s.offline.bytes);
  o.I("files", s.offline.files);
  o.Close();
  o.SomeL("deniedDocuments", s.denied_documents);
  o.SomeB("programsRetiredNotice", s.programs_retired_notice);
  o.Key("installedApps"), o.Rows(s.installed_apps, WriteApp);
  o.Key("runningNow"), o.Rows(s.running_now, WriteRunning);
  if (!s.linked_files.empty()) o.Key("linkedFiles"), o.Rows(s.linked_files, WriteLinked);
  o.Key("pageGrants"), o.Rows(s.page_grants, WritePageGrant);
  if (!s.service_grants.empty()) o.Key("serviceGrants"), o.Rows(s.service_grants, WriteServiceGrant);
  if (s.new_app) {
    o.Key("newApp");
    o.Open();
    o.S("sentence", s.new_app->sentence);
    o.S("started", s.new_app->started);
    o.Close();
  }
  o.SomeS("notice", s.notice);
  o.Close();
}

}  // namespace

std::string SnapshotJSON(const Snapshot& s) {
  std::string text;
  text.reserve(4096 + 400 * (s.documents.size() + s.folders.size() + s.installed_apps.size() + s.requests.size()));
  {
    Out o(&text);  // cuts text to what was written when it goes
    WriteSnapshot(o, s);
  }
  return text;
}

}  // namespace fernwick::appcore
