// POST /v1/restructure: the structure operations the live-room service asks
// for (folders made, documents and folders moved, trashed or duplicated,
// the trash emptied), checked and resolved here and carried out by the
// folder's structure operation (core/served/structure) under the bulk gate. The
// folder's save tokens follow every move and leave with every trashed
// document; then the host's structure hooks are told.
#include <sys/stat.h>

#include <ctime>

#include <fmt/format.h>

#include "core/served/control/api.h"
#include "core/served/structure/error_code.h"
#include "core/served/structure/operation.h"
#include "lib/json/writer.h"
#include "core/served/front/front.h"

namespace fernwick::servedcontrol {

namespace {

struct Step {
  std::string from, to, blockeditorState;
};
base::Status FromJson(const json::Value& v, Step* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlStructureStep", o);
  f("from", &out->from)("to", &out->to)("blockeditorState", &out->blockeditorState);
  return f.Finish();
}

struct StructureBody {
  std::string opId, root, kind;
  std::vector<Step> steps;
  std::optional<std::string> opHandle;
};
base::Status FromJson(const json::Value& v, StructureBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlStructureBody", o);
  f("opId", &out->opId)("root", &out->root)("kind", &out->kind)("steps", &out->steps)("opHandle", &out->opHandle);
  return f.Finish();
}

// The first refusal of a restructure's steps, empty when they are acceptable.
std::string ValidateStructureSteps(const std::string& kind, const std::vector<Step>& steps) {
  if (kind == "folder") {
    for (const Step& s : steps) {
      if (!s.from.empty() || s.to.empty()) return "folder steps carry only a destination";
      if (!s.blockeditorState.empty()) return "folder steps carry no page state";
    }
    return "";
  }
  if (kind == "empty-trash") return steps.empty() ? "" : "empty-trash takes no steps";
  for (const Step& s : steps) {
    if (s.from.empty() || s.to.empty()) return "structure steps need from and to";
    const std::string& st = s.blockeditorState;
    if (st.empty()) continue;
    if (st != "drop" && st != "move") return "Unknown blockeditorState: " + st;
    if (st == "drop" && kind != "trash" && kind != "sync-trash")
      return "blockeditorState drop needs kind trash or sync-trash";
    if (st == "move" && kind != "move" && kind != "sync-move")
      return "blockeditorState move needs kind move or sync-move";
  }
  return "";
}

json::Value TextOrNull(const std::string& s) { return s.empty() ? json::Value() : json::Value(s); }

// The answer's "blockeditorState": null, or the page-state error's code
// (its text when it has none).
json::Value PageStateValue(const std::optional<base::Error>& e) {
  if (!e) return json::Value();
  const std::string code = structure::ErrorCode(*e);
  return json::Value(code == "failed" ? e->message() : code);
}

// The hooks of a folder's structure operations: its save tokens follow,
// then the host's own hooks hear of it.
structure::Hooks FolderHooks(std::shared_ptr<servedfront::RootServer> front, std::shared_ptr<servedhost::Host> host) {
  structure::Hooks h;
  h.onStructure = [front, host](const std::string& root, const std::string& from, const std::string& to, bool dir) {
    if (front) front->tokens().Move(from, to, dir);
    host->NoteStructure(root, from, to, dir);
  };
  h.onRetire = [front, host](const std::string& root, const std::string& from, bool dir) {
    if (front) front->tokens().Retire(from, dir);
    host->NoteRetire(root, from, dir);
  };
  h.onCopy = [host](const std::string& root, const std::string& from, const std::string& to) {
    host->NoteCopy(root, from, to);
  };
  return h;
}

// The operation's line on standard error, stamped as the log package's
// lines are ("2006/01/02 15:04:05 ...").
void StderrLine(const std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  fmt::print(stderr, "{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, line);
}

}  // namespace

void ControlAPI::ServeRestructure(http::ResponseWriter& w, http::Request& r) {
  StructureBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  if (std::string msg = ValidateStructureSteps(b.kind, b.steps); !msg.empty()) return WriteError(w, 400, msg);
  // Every name resolves before anything is claimed or moved.
  std::vector<structure::Entry> entries;
  entries.reserve(b.steps.size());
  for (const Step& s : b.steps) {
    structure::Entry e;
    if (!s.from.empty()) {
      auto from = c->registry()->ResolveControlWrite(s.from);
      if (!from) return WritePathError(w, from.error());
      e.FromPath = std::move(*from);
      struct stat st {};
      e.IsDir = ::stat(e.FromPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    auto to = c->registry()->ResolveControlWrite(s.to);
    if (!to) return WritePathError(w, to.error());
    e.ToPath = std::move(*to);
    e.FromName = s.from;
    e.ToName = s.to;
    e.PageState = s.blockeditorState;
    entries.push_back(std::move(e));
  }
  servedhost::EventRing& ring = host_->events();
  const std::string cursor = ring.CurrentCursor();
  auto id = Claim(w, b.opId);
  if (!id) return;

  structure::Config cfg;
  cfg.base_dir = c->base_dir();
  cfg.root_id = c->root_id();
  cfg.link = host_->Link();
  cfg.hooks = FolderHooks(host_->Front(b.root), host_);
  structure::Restructurer op(std::move(cfg));
  auto res = op.Run(b.kind, std::move(entries), *id, b.opHandle);
  if (!res) {
    ring.FinishOp(*id, "refused", "", cursor);
    return WritePathError(w, res.error());
  }
  if (res->error) {
    StderrLine(fmt::format("structure {}: {} after {} step(s): {}", b.kind, res->outcome, res->completed,
                           res->error->message()));
  }
  ring.FinishOp(*id, res->outcome == "committed" ? "committed" : "refused", "", cursor);
  auto refusal = RefusalValue(res->refusal);
  if (!refusal) {
    w.WriteHeader(500);
    return;
  }
  json::Object o;
  o.Set("outcome", res->outcome);
  o.Set("completed", res->completed);
  o.Set("reason", TextOrNull(res->reason));
  o.Set("refusal", std::move(*refusal));
  o.Set("blockeditorState", PageStateValue(res->page_state_error));
  o.Set("opId", *id);
  o.Set("cursor", cursor);
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

}  // namespace fernwick::servedcontrol
