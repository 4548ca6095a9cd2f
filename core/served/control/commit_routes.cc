// POST /v1/commit: the document writes the live-room service coordinates,
// through the folder's commit host.
#include <fmt/format.h>

#include <utility>

#include "core/served/commits/commit_host.h"
#include "core/served/storage/write_kinds.h"
#include "core/served/control/api.h"
#include "core/served/control/commit_answer.h"
#include "lib/base/beside.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {

namespace {

struct Expected {
  std::string type, value;
};
base::Status FromJson(const json::Value& v, Expected* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlExpected", o);
  f("type", &out->type)("value", &out->value);
  return f.Finish();
}

struct CommitBody {
  std::string ifMatch, opId, root, name, kind;
  std::optional<Expected> expected;
  std::optional<ControlBytes> bytes;
  bool edit = false, safety = false;
  std::optional<int64_t> modifiedAt;
  std::optional<PageRecordBody> blockeditorRecord;
  std::string saveId;
  std::optional<bool> userDriven;
  json::Value hooks;
  std::optional<std::string> opHandle;
  std::optional<std::map<std::string, std::string>> headers;
  std::string origin;
  std::optional<std::string> captureId;
};
base::Status FromJson(const json::Value& v, CommitBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlCommitBody", o);
  f("ifMatch", &out->ifMatch)("opId", &out->opId)("root", &out->root)("name", &out->name)("kind", &out->kind)(
      "expected", &out->expected)("bytes", &out->bytes)("edit", &out->edit)("safety", &out->safety)(
      "modifiedAt", &out->modifiedAt)("blockeditorRecord", &out->blockeditorRecord)("saveId", &out->saveId)(
      "userDriven", &out->userDriven)("hooks", &out->hooks)("opHandle", &out->opHandle)("headers", &out->headers)(
      "origin", &out->origin)("captureId", &out->captureId);
  return f.Finish();
}

// The text of the body's byte value ("bytes", then "data"), the member
// decoding picks, or nullptr when it is not text. The page's bytes are the
// body's one long string: they are taken from the read value, not copied.
std::string* ByteData(json::Value& body) {
  json::Fields f(body, "controlCommitBody");
  const json::Value* bytes = f.Get("bytes");
  if (!bytes || !bytes->IsObject()) return nullptr;
  json::Fields g(*bytes, "controlBytesBody");
  const json::Value* data = g.Get("data");
  if (!data || !data->IsString()) return nullptr;
  return &const_cast<json::Value*>(data)->string();  // within body, which is the caller's to change
}

}  // namespace

base::Result<json::Value> RefusalValue(const std::optional<commits::ServiceRefusal>& r) {
  if (!r) return json::Value();
  json::Object o;
  o.Set("status", r->Status);
  o.Set("code", r->Code);
  if (r->Body.empty()) {
    o.Set("body", json::Value());
  } else {
    o.Set("body", TRY(json::Read(r->Body)));
  }
  if (r->Headers.empty()) {
    o.Set("headers", json::Value());
  } else {
    json::Object h;
    for (const auto& [k, v] : r->Headers) h.Set(k, v);
    o.Set("headers", json::Value(std::move(h)));
  }
  return json::Value(std::move(o));
}

void ControlAPI::ServeCommit(http::ResponseWriter& w, http::Request& r) {
  CommitBody b;
  auto body = ReadBody(w, r);
  if (!body) return;
  std::string page;
  std::string* data = ByteData(*body);
  if (data) page = std::exchange(*data, std::string());
  if (!DecodeRead(w, *body, &b)) return;
  if (data && b.bytes) b.bytes->data = std::move(page);
  auto c = Root(w, b.root);
  if (!c) return;
  if (b.kind == "checkpoint") return WriteError(w, 400, "checkpoint needs rooms");
  if (!served::WriteKindOf(b.kind)) return WriteError(w, 400, "Unknown document write kind: " + b.kind);
  if (!b.hooks.IsNull()) return WriteError(w, 400, "hooks ended in M16");
  commits::CommitRequest req;
  req.IfMatch = b.ifMatch;
  req.Name = b.name;
  req.Kind = b.kind;
  if (b.expected) req.Expected = commits::CommitExpectation{b.expected->type, b.expected->value};
  if (b.bytes) {
    auto bytes = DecodeBytes(std::move(*b.bytes));
    if (!bytes) return WriteError(w, 400, bytes.error().message());
    req.Bytes = std::move(bytes->first);
    req.Text = bytes->second;
  }
  req.Edit = b.edit;
  req.Safety = b.safety;
  req.ModifiedAt = b.modifiedAt;
  if (b.blockeditorRecord)
    req.PageRecord = served::PageRecord{b.blockeditorRecord->v, b.blockeditorRecord->rev, b.blockeditorRecord->tag};
  req.SaveID = b.saveId;
  if (b.userDriven) {
    req.UserDriven = *b.userDriven;
    req.UserDrivenSet = true;
  }
  req.OpHandle = b.opHandle;
  if (b.headers)
    for (const auto& [k, v] : *b.headers) req.Headers[base::ToLower(k)] = v;
  req.ConsultOrigin = b.origin;
  req.CaptureID = b.captureId;

  auto id = Claim(w, b.opId);
  if (!id) return;
  req.OpID = *id;
  servedhost::EventRing& ring = host_->events();
  // The byte value of the bytes sent is written while the commit waits on
  // the disk: they are most often the bytes stored. The save lane writes a
  // small page's on its own side task once the page does (before then, the
  // work would hold up the page's own write); otherwise it starts at once.
  KnownBytesValue sent;
  std::optional<base::Beside> writing;
  if (!req.Bytes.empty()) {
    sent.bytes = req.Bytes;
    auto write_value = [&sent] {
      auto text = std::make_shared<std::string>();
      text->reserve(2 * sent.bytes.size() + 64);
      AppendBytesValue(text.get(), sent.bytes);
      sent.text = std::move(text);
    };
    if (served::WriteKindOf(b.kind)->lane == "save" && sent.bytes.size() < commits::kLargePageBytes)
      req.Syncing = write_value;
    else
      writing.emplace(write_value);
  }
  // The request is given up to the commit; what the hooks are told of is
  // kept here.
  const std::string name = req.Name, kind = req.Kind;
  const bool text = req.Text;
  auto res = c->Commit(std::move(req));
  if (writing) writing->Wait();
  if (!res) {
    ring.FinishOp(*id, "refused", "", "");
    return WritePathError(w, res.error());
  }
  // A committed write is news for the folder's hooks before the answer.
  if (res->Outcome == commits::kCommitted && c->registry()) {
    if (auto path = c->registry()->ResolveControlWrite(name)) host_->Heard(kind, *path, res->Stored, text);
  }
  auto made = CommitAnswer(*res, *id, &sent);
  if (!made) {
    w.WriteHeader(500);
    return;
  }
  // The op record keeps the very pieces written.
  auto answer = std::make_shared<const servedhost::OpAnswer>(std::move(*made));
  ring.RecordOpAnswer(*id, answer);
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Content-Length", std::to_string(answer->size()));
  w.WriteHeader(200);
  (void)answer->WriteTo(w);
}

}  // namespace fernwick::servedcontrol
