// POST /v1/checkpoint and POST /v1/artifact: the live-room service has a
// page it renders from a live room written (asking the core, which asks it
// back for the rendering and commits it like a page save unless the file
// changed meanwhile, then tells the folder's helper bus of the saved page),
// and keeps a recovered copy outside a consultation.
#include <fmt/format.h>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/consultation.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/write_kinds.h"
#include "core/served/control/api.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {
namespace {

constexpr std::string_view kTargetChanged = "Checkpoint target changed since it was read";
constexpr std::string_view kTargetChangedCode = "checkpoint_target_changed";

struct CheckpointBody {
  std::string opId, root, name, roomIdentity;
};
base::Status FromJson(const json::Value& v, CheckpointBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlCheckpointBody", o);
  f("opId", &out->opId)("root", &out->root)("name", &out->name)("roomIdentity", &out->roomIdentity);
  return f.Finish();
}

struct ArtifactBody {
  std::string opId, root, name, artifactId, type;
};
base::Status FromJson(const json::Value& v, ArtifactBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlArtifactBody", o);
  f("opId", &out->opId)("root", &out->root)("name", &out->name)("artifactId", &out->artifactId)("type", &out->type);
  return f.Finish();
}

// The service's refusal as its answer: its headers, its body ("{}" when
// empty), its status.
void WriteRefusal(http::ResponseWriter& w, const commits::ServiceRefusal& refusal) {
  for (const auto& [k, v] : refusal.Headers) w.header().Set(k, v);
  const std::string body = refusal.Body.empty() ? std::string("{}") : refusal.Body;
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(refusal.Status);
  (void)w.Write(body);
}

json::Value NotWritten(std::string_view kind, std::string_view reason, const std::string& op) {
  json::Object o;
  o.Set("kind", kind);
  o.Set("reason", reason.empty() ? json::Value() : json::Value(reason));
  o.Set("opId", op);
  o.Set("cursor", json::Value());
  return json::Value(std::move(o));
}

}  // namespace

void ControlAPI::ServeCheckpoint(http::ResponseWriter& w, http::Request& r) {
  auto v = ReadBody(w, r);
  if (!v) return;
  CheckpointBody b;
  if (auto st = json::Decode(*v, &b); !st) return WriteError(w, 400, "invalid JSON body: " + st.error().message());
  std::string generation;
  if (const json::Value* g = v->Find("generation"); g && !g->IsNull())
    generation = json::Write(*g, json::GoOptions()).value_or("");
  auto c = Root(w, b.root);
  if (!c) return;
  servicelink::ServiceLink* link = c->service ? c->service->Active() : nullptr;
  if (!link) return WriteError(w, 404, "checkpoint needs the service");
  if (!commits::IsPageDocument(b.name) || b.roomIdentity.empty())
    return WriteError(w, 400, "checkpoint needs a page document and a room identity");
  auto path = c->registry()->ResolveControlWrite(b.name);
  if (!path) return WritePathError(w, path.error());
  auto id = Claim(w, b.opId);
  if (!id) return;
  servedhost::EventRing& ring = host_->events();
  auto refuse = [&] { ring.FinishOp(*id, "refused", "", ""); };
  served::HeldLock held = served::PackagePathLocks().Lock(*path);
  if (link->unconfirmed().Has(*path)) {
    refuse();
    return WriteRefusal(w, commits::RetryableRefusal("unconfirmed"));
  }
  auto identity = commits::IdentityValue(*path);
  if (!identity) {
    refuse();
    return WriteError(w, 500, identity.error().message());
  }
  std::optional<std::string> last_read;
  if (auto bytes = commits::ReadBytes(*path); bytes && *bytes) {
    auto logical = served::LogicalDocument(c->base_dir(), b.name, **bytes);
    last_read = logical ? std::move(*logical) : std::move(**bytes);
  }
  auto snapshot = commits::DocumentSnapshot(c->base_dir(), b.name, *path);
  if (!snapshot) {
    refuse();
    return WriteError(w, 500, snapshot.error().message());
  }
  commits::Consultation::Head head{*id, *id, b.root, c->base_dir(), b.name, *path, "save", "checkpoint"};
  commits::Consultation render(*link, head);
  auto answer = render.RenderCheckpoint(b.roomIdentity, generation, *snapshot);
  if (!answer) {
    render.End(answer.error());
    refuse();
    return WriteRefusal(w, commits::RetryableRefusal(servicelink::kServiceUnavailable));
  }
  if (answer->kind != "render") {
    refuse();
    return WriteControlJSON(w, 200, NotWritten(answer->kind, answer->reason, *id));
  }
  auto page = commits::DecodeBytesValue(*answer->logical);
  if (!page) {
    render.End(page.error());
    refuse();
    return WriteRefusal(w, commits::RetryableRefusal(servicelink::kServiceUnavailable));
  }

  commits::CommitRequest req;
  req.Kind = "browser-save";
  req.Name = b.name;
  req.Bytes = std::move(*page);
  req.Text = true;
  req.UserDrivenSet = true;
  req.DataLossPrev = std::move(last_read);
  req.OpID = *id;
  req.OpHandle = *id;
  req.ConsultOrigin = "checkpoint";
  req.CaptureID = answer->captureId;
  if (!identity->IsNull()) {
    // Editors outside take no lock: the file must still be the one read.
    req.BeforeRename = [target = *path, before = *identity]() -> base::Status {
      auto now = commits::IdentityValue(target);
      if (!now || !(*now == before)) return base::Fail(std::string(kTargetChanged), kTargetChangedCode);
      return base::Ok();
    };
  }
  const auto kind = served::WriteKindOf(req.Kind);
  auto res = c->CommitLocked(req, kind->lane, kind->origin, *path);
  if (!res) {
    const base::Error& e = res.error();
    if (e.Is(kTargetChangedCode) || e.message().find(kTargetChanged) != std::string::npos) {
      refuse();
      return WriteControlJSON(w, 200, NotWritten("refused", "invalid-identity", *id));
    }
    const std::string code = commits::ErrorCode(e);
    if (!code.empty()) {
      commits::CommitResult out;
      out.Outcome = std::string(commits::kIndeterminate);
      out.Reason = code;
      c->Report(req, out);
      json::Object o;
      o.Set("kind", "indeterminate");
      o.Set("reason", code);
      o.Set("opId", *id);
      o.Set("cursor", out.Cursor);
      return WriteControlJSON(w, 200, json::Value(std::move(o)));
    }
    refuse();
    return WriteError(w, 500, e.message());
  }
  if (res->Refusal) return WriteRefusal(w, *res->Refusal);
  if (res->Outcome == commits::kRefused && res->Reason == "backup-failed") {
    refuse();
    return WriteError(w, 500, "backup-failed: the bytes on disk could not be kept as a version");
  }
  // The rendered page is a saved document for the folder's helper bus,
  // told once the document's lock is let go and before the answer.
  held.Release();
  if (res->Outcome == commits::kCommitted) host_->Heard(req.Kind, *path, res->Stored, true);
  json::Object o;
  o.Set("kind", "ok");
  o.Set("revision", answer->revision);
  o.Set("written", res->Outcome == commits::kCommitted ? commits::TextValue(res->Content.str()) : json::Value());
  o.Set("opId", *id);
  o.Set("cursor", res->Cursor);
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

void ControlAPI::ServeArtifact(http::ResponseWriter& w, http::Request& r) {
  auto v = ReadBody(w, r);
  if (!v) return;
  ArtifactBody b;
  if (auto st = json::Decode(*v, &b); !st) return WriteError(w, 400, "invalid JSON body: " + st.error().message());
  auto c = Root(w, b.root);
  if (!c) return;
  servicelink::ServiceLink* link = c->service ? c->service->Active() : nullptr;
  if (!link) return WriteError(w, 404, "artifacts need the service");
  if (b.type != "recovered-copy") return WriteError(w, 400, "only a recovered-copy is written outside a consultation");
  auto path = c->registry()->ResolveControlWrite(b.name);
  if (!path) return WritePathError(w, path.error());
  auto id = Claim(w, b.opId);
  if (!id) return;
  served::HeldLock held = served::PackagePathLocks().Lock(*path);
  commits::Consultation keep(*link, {*id, std::nullopt, b.root, c->base_dir(), b.name, *path, "artifact", "service"});
  json::Value receipt = keep.WriteArtifact(b.artifactId, b.type, b.root, b.name, (*v)["logical"]);
  host_->events().FinishOp(*id, receipt["error"].IsNull() ? "committed" : "refused", "", "");
  WriteControlJSON(w, 200, receipt);
}

}  // namespace fernwick::servedcontrol
